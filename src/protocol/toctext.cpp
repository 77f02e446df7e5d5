// The text form of TOC commands: escaping, roasting, names, wire bytes.
// Nothing here keeps state; log-in (transport), the list editor and the
// client all build on it.
#include "protocol/toctext.h"

#include <algorithm>
#include <array>

#include <QStringView>

namespace brindle {

namespace {

// The roasting string the protocol fixes, kept as decimal character codes and
// assembled only when a password is roasted.
constexpr std::array<const char*, 7> RoastCodes = { "84", "105", "99", "47", "84", "111", "99" };

std::array<uchar, 7> RoastKey()
{
    std::array<uchar, 7> key {};
    for (std::size_t i = 0; i < RoastCodes.size(); ++i) {
        key[i] = static_cast<uchar>(QByteArray(RoastCodes[i]).toUInt());
    }
    return key;
}

QString WithoutBlanks(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c != QLatin1Char(' ')) {
            out.append(c);
        }
    }
    return out;
}

} // namespace

QString EscapeTocArg(const QString& text)
{
    // One pass: each special character gets one backslash in front, the
    // backslash itself included.
    const auto special = [](QChar c) {
        switch (c.unicode()) {
        case u'\\':
        case u'$':
        case u'"':
        case u'(':
        case u')':
        case u'[':
        case u']':
        case u'{':
        case u'}':
            return true;
        default:
            return false;
        }
    };
    const auto specials = std::count_if(text.cbegin(), text.cend(), special);
    if (specials == 0) {
        return text;
    }
    QString out;
    out.reserve(text.size() + specials);
    for (const QChar c : text) {
        if (special(c)) {
            out.append(QLatin1Char('\\'));
        }
        out.append(c);
    }
    return out;
}

QString RoastPassword(const QString& password)
{
    static constexpr char Hex[] = "0123456789abcdef";
    const std::array<uchar, 7> key = RoastKey();
    QString out;
    out.reserve(2 + 2 * password.size());
    out.append(QLatin1StringView("0x"));
    for (qsizetype i = 0; i < password.size(); ++i) {
        // Only the low 8 bits of a character count: log-in refuses passwords
        // outside ISO-8859-1 before they get here.
        const uint value = (password.at(i).unicode() & 0xFFu) ^ key[std::size_t(i % 7)];
        out.append(QLatin1Char(Hex[value >> 4]));
        out.append(QLatin1Char(Hex[value & 0xFu]));
    }
    return out;
}

QString CompactName(const QString& name)
{
    return WithoutBlanks(name);
}

QString BuddyCommandName(const QString& name)
{
    QString out = WithoutBlanks(name);
    out.removeIf([](QChar c) {
        return c == QLatin1Char('"') || c == QLatin1Char('\\') || c.unicode() == 0;
    });
    return out;
}

QString RecipientName(const QString& name)
{
    QString out = WithoutBlanks(name);
    out.removeIf([](QChar c) { return c.unicode() == 0; });
    return out;
}

bool IsLatin1(const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() > 0xFF) {
            return false;
        }
    }
    return true;
}

QString EncodeFreeText(const QString& text)
{
    if (IsLatin1(text)) {
        return text;
    }
    QString out;
    out.reserve(text.size() + 16);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c.unicode() <= 0xFF) {
            out.append(c);
            continue;
        }
        char32_t code = c.unicode();
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, text.at(i + 1));
            ++i;
        }
        out.append(QLatin1StringView("&#") % QString::number(uint(code)) % QLatin1StringView(";"));
    }
    return out;
}

QByteArray ToWire(const QString& text)
{
    // Text the wire carries as it stands is converted in one go.
    if (IsLatin1(text)) {
        return text.toLatin1();
    }
    QByteArray out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c.unicode() <= 0xFF) {
            out.append(static_cast<char>(c.unicode()));
            continue;
        }
        // One character the wire cannot carry is one "?", even when it takes
        // two UTF-16 units.
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            ++i;
        }
        out.append('?');
    }
    return out;
}

QString FromWire(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes);
}

} // namespace brindle
