// A screen name or a group name in the form names are compared in: blanks
// removed, letters lower-cased. Made once where a name comes in (the
// server's message, a section of the settings, a typed label) and carried
// from there: the lists, the rules, the history and the owner check look
// names up by it and never normalize again.
#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>

namespace brindle {

class NameKey {
public:
    // The key of no name.
    NameKey() = default;

    // The one way to make a key: from a name as written.
    static NameKey of(QStringView name);

    // The normalized name ("bobsmith" for "Bob Smith").
    const QString& text() const { return text_; }
    bool isEmpty() const { return text_.isEmpty(); }

    friend bool operator==(const NameKey&, const NameKey&) = default;
    friend bool operator<(const NameKey& a, const NameKey& b) { return a.text_ < b.text_; }
    friend size_t qHash(const NameKey& key, size_t seed = 0) noexcept
    {
        return qHash(key.text_, seed);
    }

private:
    explicit NameKey(QString text)
        : text_(std::move(text))
    {
    }

    QString text_;
};

} // namespace brindle
