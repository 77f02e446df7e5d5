// The settings file in the profile (INI) format as lines: our own small model
// so that comments, unknown keys, other sections and the order of lines
// survive every save. The lines are read once into an index of sections and
// keys, kept up to date by every change, so a look-up never reads the file
// again.
#pragma once

#include <optional>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace brindle {

class IniFile {
public:
    IniFile() = default;

    // Files larger than this are refused rather than read into memory.
    static constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

    // The file's lines. A missing file gives an empty IniFile; a file that
    // exists but cannot be read gives nothing, so nobody overwrites it.
    // othersCanChange, when given, is set before the file is read to whether
    // anyone but the user and root could change it (OthersCanChange on the
    // open file; empty for no file).
    static std::optional<IniFile> load(const QString& path, QString* othersCanChange = nullptr);
    static IniFile parse(const QByteArray& data);

    // The decoded value of the first matching key in the first matching
    // section (names without regard to case); empty when missing.
    QString value(QStringView section, QStringView key) const;
    // The same key's text as the file holds it, trimmed, quotes and
    // backslashes as written; nothing when missing.
    std::optional<QString> rawValue(QStringView section, QStringView key) const;
    bool contains(QStringView section, QStringView key) const;
    // The names of the sections, in the order of the file, as written.
    QStringList sectionNames() const;

    // Replaces the key's value or adds the key after the last key line of its
    // section, adding the section at the end when missing. False for a name
    // that could not be written back (empty, line breaks, '=' in a key, ']' in
    // a section name).
    bool setValue(QStringView section, QStringView key, QStringView value);
    // The same with the value written as it is, for rawValue to read back;
    // false as well for a value with a line break, or blanks at either end.
    bool setRawValue(QStringView section, QStringView key, QStringView value);
    // Removes the key's line from the first matching section; false when
    // there was none.
    bool removeKey(QStringView section, QStringView key);
    // Whether the first matching section holds a key line.
    bool hasKeys(QStringView section) const;
    // Removes the first matching section: its header and every line up to
    // the next header, and the blank line before it when it was the last
    // section (the one setValue adds with a new section). False when there
    // was none.
    bool removeSection(QStringView section);

    QByteArray toBytes() const;

    // Writes the whole file to a temporary file beside it and renames that over
    // the old one, mode 0600. A failure leaves the old file untouched.
    bool save(const QString& path) const;

private:
    struct Line {
        QByteArray text; // as read, without the line end
        bool crlf = false; // ended with CR LF
        bool ended = true; // had a line end (only the last line may not)
    };
    enum class Kind { Other, Section, Key };
    static Kind classify(const QByteArray& text, QString* name, QByteArray* rawValue);
    // A name as the look-ups compare it: each character case-folded.
    static QString folded(QStringView name);
    // setValue with the value's text as the line is to hold it.
    bool setLine(QStringView section, QStringView key, const QByteArray& text);

    // One section header and the lines up to the next one.
    struct Section {
        QString name; // as written
        QString foldedName;
        int header = 0; // the header's line
        int end = 0; // the line after its last one
        // The first key line of each name, counted from the header.
        QHash<QString, int> keys;
        // The last key line of any name, counted from the header; 0 for none.
        int lastKey = 0;
    };

    // Builds the whole index from the lines.
    void index();
    // The keys of one section, from its lines.
    void indexKeys(Section& section) const;
    // The name of the key on a key line, as a read of the line gives it.
    QString keyOf(int line) const;
    // A key line of the section, at line of the file, after its others.
    static void addKey(Section& section, const QString& name, int line);
    // Which section is the first of each name.
    void indexNames();

    // The first section of the name, as an index into sections_; -1 when none.
    int findSection(QStringView section) const;
    // The key's line in the section; -1 when none.
    int findKey(int section, QStringView key) const;
    // Adds a line at at, which is after the last key line of the section it
    // joins, if any.
    void insertLine(int at, const QByteArray& text);
    bool usesCrlf() const;

    QList<Line> lines_;
    bool bom_ = false;
    // Every section, in the order of the file.
    QList<Section> sections_;
    // The first section of each folded name.
    QHash<QString, int> firstSection_;
};

} // namespace brindle
