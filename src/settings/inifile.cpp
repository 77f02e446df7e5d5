/*
 * Holds an INI file as a list of lines and answers look-ups from an index over them. parse()
 * splits the bytes into lines and index() finds the sections and keys; classify() is the single
 * judge of what a line means, for the index and the look-ups alike. Values are not cached: value()
 * and rawValue() find the line and classify it again. Changes edit lines_ and must bring the
 * sections' line numbers, their keys and firstSection_ along in the same call, since look-ups
 * trust these without checking. toBytes() joins the lines again for save().
 */
#include "settings/inifile.h"

#include "settings/inivalue.h"
#include "settings/privatefiles.h"

#include <QFile>
#include <QFileInfo>

namespace brindle {

// Judges one line without its line end. Either output may be null, and both are left as they were
// when the line is Other, so a caller must look at the kind before using them.
IniFile::Kind IniFile::classify(const QByteArray& text, QString* name, QByteArray* rawValue)
{
    const QByteArray t = text.trimmed();
    if (t.isEmpty() || t.startsWith(';') || t.startsWith('#')) {
        return Kind::Other;
    }
    if (t.startsWith('[')) {
        // The name ends at the first ']' and whatever follows is ignored: "[ a ] x" is the section
        // "a". Without a ']' the line is Other and opens no section.
        const qsizetype close = t.indexOf(']');
        if (close < 0) {
            return Kind::Other;
        }
        if (name) {
            *name = QString::fromUtf8(t.mid(1, close - 1).trimmed());
        }
        return Kind::Section;
    }
    // The first '=' divides the line, so "a=b=c" is the key "a" with the value "b=c". A line that
    // starts with '=' has no name and counts as Other.
    const qsizetype eq = t.indexOf('=');
    if (eq <= 0) {
        return Kind::Other;
    }
    const QByteArray key = t.left(eq).trimmed();
    if (key.isEmpty()) {
        return Kind::Other;
    }
    if (name) {
        *name = QString::fromUtf8(key);
    }
    if (rawValue) {
        *rawValue = t.mid(eq + 1).trimmed();
    }
    return Kind::Key;
}

std::optional<IniFile> IniFile::load(const QString& path, QString* othersCanChange)
{
    if (othersCanChange)
        othersCanChange->clear();
    const QFileInfo info(path);
    // exists() follows links, so a link whose target is gone looks missing. It is sent on to fail
    // the isFile() test instead of passing for an empty file.
    if (!info.exists() && !info.isSymLink()) {
        return IniFile {};
    }
    if (!info.isFile() || info.size() > MaxFileSize) {
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    if (othersCanChange)
        *othersCanChange = OthersCanChange(file.handle(), path);
    // The file may have grown since its size was asked. Asking for one byte more than the limit
    // shows that, where a read of just the limit would silently cut the text.
    QByteArray data = file.read(MaxFileSize + 1);
    if (file.error() != QFileDevice::NoError || data.size() > MaxFileSize) {
        return std::nullopt;
    }
    return parse(data);
}

IniFile IniFile::parse(const QByteArray& data)
{
    IniFile ini;
    QByteArrayView rest(data);
    if (rest.startsWith("\xEF\xBB\xBF")) {
        ini.bom_ = true;
        rest = rest.sliced(3);
    }
    // "a=1\r\nb=2" gives two lines: "a=1" with crlf set, and "b=2" with ended false. A final line
    // end adds no empty line after it.
    while (!rest.isEmpty()) {
        const qsizetype nl = rest.indexOf('\n');
        Line line;
        QByteArrayView text = nl < 0 ? rest : rest.first(nl);
        line.ended = nl >= 0;
        // A CR is taken off only before an LF. Any other CR stays in the text, so toBytes() gives
        // it back.
        if (line.ended && text.endsWith('\r')) {
            line.crlf = true;
            text.chop(1);
        }
        line.text = text.toByteArray();
        ini.lines_.append(line);
        rest = nl < 0 ? QByteArrayView() : rest.sliced(nl + 1);
    }
    ini.index();
    return ini;
}

QString IniFile::folded(QStringView name)
{
    // Character by character, as a comparison without regard to case folds
    // them (a pair of surrogates is one character).
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            const char32_t f = QChar::toCaseFolded(QChar::surrogateToUcs4(c, name.at(i + 1)));
            // The folded character is tested again, as the fold decides whether one or two code
            // units are needed. A surrogate without its partner goes through the other branch by
            // itself.
            if (QChar::requiresSurrogates(f)) {
                out += QChar(QChar::highSurrogate(f));
                out += QChar(QChar::lowSurrogate(f));
            } else {
                out += QChar(f);
            }
            ++i;
        } else {
            out += QChar(QChar::toCaseFolded(c.unicode()));
        }
    }
    return out;
}

// One pass over the lines. Each header closes the section before it, and the last section ends
// with the file. Key lines above the first header are kept as lines but not indexed, so no look-up
// finds them.
void IniFile::index()
{
    sections_.clear();
    QString name;
    for (int i = 0; i < lines_.size(); ++i) {
        const Kind kind = classify(lines_[i].text, &name, nullptr);
        if (kind == Kind::Section) {
            if (!sections_.isEmpty())
                sections_.last().end = i;
            Section section;
            section.foldedName = folded(name);
            section.name = std::move(name);
            section.header = i;
            sections_.append(std::move(section));
        } else if (kind == Kind::Key && !sections_.isEmpty()) {
            addKey(sections_.last(), name, i);
        }
    }
    if (!sections_.isEmpty())
        sections_.last().end = int(lines_.size());
    indexNames();
}

void IniFile::indexKeys(Section& section) const
{
    // Reads the lines between header and end, so both must already be right for the present
    // lines_.
    section.keys.clear();
    section.lastKey = 0;
    QString name;
    for (int i = section.header + 1; i < section.end; ++i) {
        if (classify(lines_[i].text, &name, nullptr) == Kind::Key)
            addKey(section, name, i);
    }
}

QString IniFile::keyOf(int line) const
{
    QString name;
    classify(lines_[line].text, &name, nullptr);
    return name;
}

void IniFile::addKey(Section& section, const QString& name, int line)
{
    // Only the first line of a name is looked up.
    const QString key = folded(name);
    if (!section.keys.contains(key))
        section.keys.insert(key, line - section.header);
    section.lastKey = line - section.header;
}

void IniFile::indexNames()
{
    firstSection_.clear();
    for (int i = 0; i < sections_.size(); ++i) {
        if (!firstSection_.contains(sections_[i].foldedName))
            firstSection_.insert(sections_[i].foldedName, i);
    }
}

QStringList IniFile::sectionNames() const
{
    // A name with several headers is listed once for each of them.
    QStringList names;
    names.reserve(sections_.size());
    for (const Section& section : sections_)
        names.append(section.name);
    return names;
}

int IniFile::findSection(QStringView section) const
{
    return firstSection_.value(folded(section), -1);
}

int IniFile::findKey(int section, QStringView key) const
{
    const Section& found = sections_[section];
    const auto it = found.keys.constFind(folded(key));
    // The stored distance is at least 1, as a key stands below its header, so the result cannot be
    // mistaken for the header's line.
    return it == found.keys.cend() ? -1 : found.header + *it;
}

QString IniFile::value(QStringView section, QStringView key) const
{
    const int found = findSection(section);
    const int line = found < 0 ? -1 : findKey(found, key);
    if (line < 0) {
        // A key with an empty value also gives an empty string; contains() or rawValue() tells the
        // two apart.
        return {};
    }
    QByteArray raw;
    classify(lines_[line].text, nullptr, &raw);
    return DecodeIniValue(QString::fromUtf8(raw));
}

std::optional<QString> IniFile::rawValue(QStringView section, QStringView key) const
{
    const int found = findSection(section);
    const int line = found < 0 ? -1 : findKey(found, key);
    if (line < 0)
        return std::nullopt;
    QByteArray raw;
    classify(lines_[line].text, nullptr, &raw);
    return QString::fromUtf8(raw);
}

bool IniFile::contains(QStringView section, QStringView key) const
{
    const int found = findSection(section);
    return found >= 0 && findKey(found, key) >= 0;
}

bool IniFile::usesCrlf() const
{
    // The first line that has an end decides for the lines added later. With no such line, as in
    // an empty file, they get a plain LF.
    for (const Line& line : lines_) {
        if (line.ended) {
            return line.crlf;
        }
    }
    return false;
}

void IniFile::insertLine(int at, const QByteArray& text)
{
    const bool crlf = usesCrlf();
    // A last line without a line end gets one first; otherwise the new text would run on from it
    // in the file.
    if (at == lines_.size() && !lines_.isEmpty() && !lines_.last().ended) {
        lines_.last().ended = true;
        lines_.last().crlf = crlf;
    }
    lines_.insert(at, Line { text, crlf, true });
    // The section the line joins grows by one, those after it move down by
    // one: walked from the end, as a line is mostly added to the last
    // section. A line is only ever added after the last key line of its
    // section, so no key moves within its section.
    for (qsizetype i = sections_.size() - 1; i >= 0 && sections_[i].end >= at; --i) {
        // A section that ends at the insertion point takes the line in, even if the next header
        // stood there; that next section has header >= at and moves down whole.
        Section& section = sections_[i];
        ++section.end;
        if (section.header >= at)
            ++section.header;
        else
            Q_ASSERT(section.lastKey < at - section.header);
    }
}

bool IniFile::setValue(QStringView section, QStringView key, QStringView value)
{
    return setLine(section, key, EncodeIniValue(value).toUtf8());
}

bool IniFile::setRawValue(QStringView section, QStringView key, QStringView value)
{
    // classify() trims what follows the '=', so blanks at the ends would be lost on reading. An
    // empty value passes and is written as "key=".
    if (value.contains(u'\n') || value.contains(u'\r') || value.trimmed() != value)
        return false;
    return setLine(section, key, value.toUtf8());
}

bool IniFile::setLine(QStringView section, QStringView key, const QByteArray& encoded)
{
    const auto hasLineBreak = [](QStringView s) {
        return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'));
    };
    // These names would read back differently: classify() trims the name and ends it at the first
    // ']'.
    if (section.isEmpty() || section.trimmed() != section || hasLineBreak(section)
        || section.contains(QLatin1Char(']'))) {
        return false;
    }
    // A key with '=' would be cut there, and one starting with ';', '#' or '[' would turn its line
    // into a comment or a header.
    if (key.isEmpty() || key.trimmed() != key || hasLineBreak(key) || key.contains(QLatin1Char('='))
        || key.startsWith(QLatin1Char(';')) || key.startsWith(QLatin1Char('#'))
        || key.startsWith(QLatin1Char('['))) {
        return false;
    }
    const int found = findSection(section);
    if (found < 0) {
        // Sets the new section off with a blank line, unless the file is empty or already ends in
        // one. Adding y to a new section b after "x=1" gives "x=1", "", "[b]", "y=...".
        if (!lines_.isEmpty() && !lines_.last().text.trimmed().isEmpty()) {
            insertLine(int(lines_.size()), QByteArray());
        }
        const int header = int(lines_.size());
        insertLine(header, '[' + section.toUtf8() + ']');
        // The header starts a section of its own.
        if (!sections_.isEmpty())
            sections_.last().end = header;
        Section added;
        // The name as a read of the line gives it (text the file's UTF-8
        // cannot hold comes back replaced).
        classify(lines_[header].text, &added.name, nullptr);
        added.foldedName = folded(added.name);
        added.header = header;
        // Covers the header alone for now. The section must be in sections_ before the key's line
        // goes in, so that insertLine() moves this end past the key.
        added.end = header + 1;
        firstSection_.insert(added.foldedName, int(sections_.size()));
        sections_.append(std::move(added));
        insertLine(header + 1, key.toUtf8() + '=' + encoded);
        addKey(sections_.last(), keyOf(header + 1), header + 1);
        return true;
    }
    const int existing = findKey(found, key);
    if (existing >= 0) {
        // The key keeps the spelling it has in the file, so the index stays.
        QByteArray& text = lines_[existing].text;
        // Only the text changes, so the line keeps its own line end. Blanks around the '=' are not
        // kept: "Key = 1" becomes "Key=2".
        const QByteArray name = text.left(text.indexOf('=')).trimmed();
        text = name + '=' + encoded;
        return true;
    }
    // After the section's last key line (or its header).
    const int at = sections_[found].header + sections_[found].lastKey + 1;
    insertLine(at, key.toUtf8() + '=' + encoded);
    addKey(sections_[found], keyOf(at), at);
    return true;
}

bool IniFile::removeKey(QStringView section, QStringView key)
{
    const int found = findSection(section);
    const int line = found < 0 ? -1 : findKey(found, key);
    if (line < 0)
        return false;
    lines_.removeAt(line);
    // Later sections move up by one line; their keys, counted from the header, need no change.
    for (qsizetype i = found + 1; i < sections_.size(); ++i) {
        --sections_[i].header;
        --sections_[i].end;
    }
    Section& changed = sections_[found];
    // Shortened before indexKeys() runs, which would otherwise read one line too far. The keys
    // below the removed line are now one closer to the header, so they are counted afresh.
    --changed.end;
    // A later line of the same name, if any, is now the first.
    indexKeys(changed);
    return true;
}

bool IniFile::hasKeys(QStringView section) const
{
    const int found = findSection(section);
    return found >= 0 && !sections_[found].keys.isEmpty();
}

bool IniFile::removeSection(QStringView section)
{
    const int found = findSection(section);
    if (found < 0)
        return false;
    int first = sections_[found].header;
    const int end = sections_[found].end;
    if (end == lines_.size() && first > 0 && lines_[first - 1].text.trimmed().isEmpty())
        --first;
    const int count = end - first;
    lines_.remove(first, count);
    sections_.removeAt(found);
    // The blank line before it belonged to the section before.
    if (found > 0 && sections_[found - 1].end > first)
        sections_[found - 1].end = first;
    // After removeAt() the next section stands at found. Where the blank line was counted in,
    // there is no later section to move.
    for (qsizetype i = found; i < sections_.size(); ++i) {
        sections_[i].header -= count;
        sections_[i].end -= count;
    }
    // A later section of the same name, if any, is now the first.
    indexNames();
    return true;
}

// Gives back the bytes parse() was given when nothing was changed, including a byte order mark,
// mixed line ends and a last line without one.
QByteArray IniFile::toBytes() const
{
    QByteArray out;
    if (bom_) {
        out += "\xEF\xBB\xBF";
    }
    for (const Line& line : lines_) {
        out += line.text;
        if (line.ended) {
            out += line.crlf ? "\r\n" : "\n";
        }
    }
    return out;
}

bool IniFile::save(const QString& path) const
{
    return WriteFileAtomically(path, toBytes());
}

} // namespace brindle
