// The settings file in the profile (INI) format, read and written by our own
// small reader so that comments, unknown keys, other sections and the order of
// lines survive every save.
#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

namespace brindle {

// One value on one line. A value that reads as itself is written bare. A value
// that would not survive that (line breaks, tabs and other control characters,
// backslashes, double quotes, blanks at either end, or nothing but blanks) is
// written in double quotes, with a backslash before \ and ", and \n \r \t for
// those controls and \xHH for any other control character. On reading, the
// trimmed text between a pair of double quotes is unescaped; a value without
// the quotes is taken literally, so a hand-written value means what it says.
// Non-ASCII text is kept as UTF-8 as it is.
QString EncodeIniValue(QStringView value);
QString DecodeIniValue(QStringView text);

class IniFile {
public:
    IniFile() = default;

    // Files larger than this are refused rather than read into memory.
    static constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

    // The file's lines. A missing file gives an empty IniFile; a file that
    // exists but cannot be read gives nothing, so nobody overwrites it.
    static std::optional<IniFile> load(const QString& path);
    static IniFile parse(const QByteArray& data);

    // The decoded value of the first matching key in the first matching
    // section (names without regard to case); empty when missing.
    QString value(QStringView section, QStringView key) const;
    bool contains(QStringView section, QStringView key) const;

    // Replaces the key's value or adds the key after the last key line of its
    // section, adding the section at the end when missing. False for a name
    // that could not be written back (empty, line breaks, '=' in a key, ']' in
    // a section name).
    bool setValue(QStringView section, QStringView key, QStringView value);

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

    int findSection(QStringView section) const;
    int sectionEnd(int header) const;
    int findKey(int header, QStringView key, QByteArray* rawValue) const;
    void insertLine(int at, const QByteArray& text);
    bool usesCrlf() const;

    QList<Line> m_lines;
    bool m_bom = false;
};

// Creates the folder and any missing parents with mode 0700; an existing
// folder is left as it is. True when the folder exists afterwards.
bool MakePrivateFolder(const QString& path);

// Writes data to path through a temporary file in the same folder, synced and
// renamed over the old file; mode 0600.
bool WriteFileAtomically(const QString& path, const QByteArray& data);

// One value of a settings file: empty when the file, the section or the key is
// missing. Values are read whole, of any length.
QString ReadIni(const QString& section, const QString& key, const QString& path);
// Writes one value, creating the file, the section or the key as needed.
// Returns false when nothing was written; the old file then stays as it was.
bool WriteIni(
    const QString& section, const QString& key, const QString& value, const QString& path);

} // namespace brindle
