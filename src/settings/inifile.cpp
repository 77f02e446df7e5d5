#include "settings/inifile.h"

#include "settings/inivalue.h"
#include "settings/privatefiles.h"

#include <QFile>
#include <QFileInfo>

namespace brindle {

namespace {

bool sameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

IniFile::Kind IniFile::classify(const QByteArray& text, QString* name, QByteArray* rawValue)
{
    const QByteArray t = text.trimmed();
    if (t.isEmpty() || t.startsWith(';') || t.startsWith('#')) {
        return Kind::Other;
    }
    if (t.startsWith('[')) {
        const qsizetype close = t.indexOf(']');
        if (close < 0) {
            return Kind::Other;
        }
        if (name) {
            *name = QString::fromUtf8(t.mid(1, close - 1).trimmed());
        }
        return Kind::Section;
    }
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
    while (!rest.isEmpty()) {
        const qsizetype nl = rest.indexOf('\n');
        Line line;
        QByteArrayView text = nl < 0 ? rest : rest.first(nl);
        line.ended = nl >= 0;
        if (line.ended && text.endsWith('\r')) {
            line.crlf = true;
            text.chop(1);
        }
        line.text = text.toByteArray();
        ini.lines_.append(line);
        rest = nl < 0 ? QByteArrayView() : rest.sliced(nl + 1);
    }
    return ini;
}

QStringList IniFile::sectionNames() const
{
    QStringList names;
    QString name;
    for (const Line& line : lines_) {
        if (classify(line.text, &name, nullptr) == Kind::Section)
            names.append(name);
    }
    return names;
}

int IniFile::findSection(QStringView section) const
{
    QString name;
    for (int i = 0; i < lines_.size(); ++i) {
        if (classify(lines_[i].text, &name, nullptr) == Kind::Section && sameName(name, section)) {
            return i;
        }
    }
    return -1;
}

int IniFile::sectionEnd(int header) const
{
    for (int i = header + 1; i < lines_.size(); ++i) {
        if (classify(lines_[i].text, nullptr, nullptr) == Kind::Section) {
            return i;
        }
    }
    return int(lines_.size());
}

int IniFile::findKey(int header, QStringView key, QByteArray* rawValue) const
{
    const int end = sectionEnd(header);
    QString name;
    for (int i = header + 1; i < end; ++i) {
        if (classify(lines_[i].text, &name, rawValue) == Kind::Key && sameName(name, key)) {
            return i;
        }
    }
    return -1;
}

QString IniFile::value(QStringView section, QStringView key) const
{
    const int header = findSection(section);
    if (header < 0) {
        return {};
    }
    QByteArray raw;
    if (findKey(header, key, &raw) < 0) {
        return {};
    }
    return DecodeIniValue(QString::fromUtf8(raw));
}

std::optional<QString> IniFile::rawValue(QStringView section, QStringView key) const
{
    const int header = findSection(section);
    QByteArray raw;
    if (header < 0 || findKey(header, key, &raw) < 0)
        return std::nullopt;
    return QString::fromUtf8(raw);
}

bool IniFile::contains(QStringView section, QStringView key) const
{
    const int header = findSection(section);
    return header >= 0 && findKey(header, key, nullptr) >= 0;
}

bool IniFile::usesCrlf() const
{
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
    if (at == lines_.size() && !lines_.isEmpty() && !lines_.last().ended) {
        lines_.last().ended = true;
        lines_.last().crlf = crlf;
    }
    lines_.insert(at, Line { text, crlf, true });
}

bool IniFile::setValue(QStringView section, QStringView key, QStringView value)
{
    return setLine(section, key, EncodeIniValue(value).toUtf8());
}

bool IniFile::setRawValue(QStringView section, QStringView key, QStringView value)
{
    if (value.contains(u'\n') || value.contains(u'\r') || value.trimmed() != value)
        return false;
    return setLine(section, key, value.toUtf8());
}

bool IniFile::setLine(QStringView section, QStringView key, const QByteArray& encoded)
{
    const auto hasLineBreak = [](QStringView s) {
        return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'));
    };
    if (section.isEmpty() || section.trimmed() != section || hasLineBreak(section)
        || section.contains(QLatin1Char(']'))) {
        return false;
    }
    if (key.isEmpty() || key.trimmed() != key || hasLineBreak(key) || key.contains(QLatin1Char('='))
        || key.startsWith(QLatin1Char(';')) || key.startsWith(QLatin1Char('#'))
        || key.startsWith(QLatin1Char('['))) {
        return false;
    }
    const int header = findSection(section);
    if (header < 0) {
        if (!lines_.isEmpty() && !lines_.last().text.trimmed().isEmpty()) {
            insertLine(int(lines_.size()), QByteArray());
        }
        insertLine(int(lines_.size()), '[' + section.toUtf8() + ']');
        insertLine(int(lines_.size()), key.toUtf8() + '=' + encoded);
        return true;
    }
    const int existing = findKey(header, key, nullptr);
    if (existing >= 0) {
        // The key keeps the spelling it has in the file.
        QByteArray& text = lines_[existing].text;
        const QByteArray name = text.left(text.indexOf('=')).trimmed();
        text = name + '=' + encoded;
        return true;
    }
    int after = header;
    const int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        if (classify(lines_[i].text, nullptr, nullptr) == Kind::Key) {
            after = i;
        }
    }
    insertLine(after + 1, key.toUtf8() + '=' + encoded);
    return true;
}

bool IniFile::removeKey(QStringView section, QStringView key)
{
    const int header = findSection(section);
    const int line = header < 0 ? -1 : findKey(header, key, nullptr);
    if (line < 0)
        return false;
    lines_.removeAt(line);
    return true;
}

bool IniFile::hasKeys(QStringView section) const
{
    const int header = findSection(section);
    if (header < 0)
        return false;
    const int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        if (classify(lines_[i].text, nullptr, nullptr) == Kind::Key)
            return true;
    }
    return false;
}

bool IniFile::removeSection(QStringView section)
{
    int first = findSection(section);
    if (first < 0)
        return false;
    const int end = sectionEnd(first);
    if (end == lines_.size() && first > 0 && lines_[first - 1].text.trimmed().isEmpty())
        --first;
    lines_.remove(first, end - first);
    return true;
}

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
