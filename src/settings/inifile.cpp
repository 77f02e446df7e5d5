#include "settings/inifile.h"

#include <cerrno>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brindle {

namespace {

bool isControl(char16_t c)
{
    return c < 0x20 || c == 0x7f;
}

bool needsQuotes(QStringView value)
{
    if (value.isEmpty()) {
        return false;
    }
    if (value.front().isSpace() || value.back().isSpace()) {
        return true;
    }
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        if (isControl(u) || u == u'\\' || u == u'"' || c.isSurrogate()) {
            return true;
        }
    }
    return false;
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return u - u'0';
    }
    if (u >= u'a' && u <= u'f') {
        return u - u'a' + 10;
    }
    if (u >= u'A' && u <= u'F') {
        return u - u'A' + 10;
    }
    return -1;
}

// Reads `digits` hex digits at text[pos]; -1 when they are not all there.
int readHex(QStringView text, qsizetype pos, int digits)
{
    if (pos + digits > text.size()) {
        return -1;
    }
    int result = 0;
    for (int i = 0; i < digits; ++i) {
        const int v = hexValue(text[pos + i]);
        if (v < 0) {
            return -1;
        }
        result = result * 16 + v;
    }
    return result;
}

QString hex(unsigned value, int digits)
{
    return QString::number(value, 16).rightJustified(digits, QLatin1Char('0'));
}

bool sameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

QString EncodeIniValue(QStringView value)
{
    if (!needsQuotes(value)) {
        return value.toString();
    }
    QString out;
    out.reserve(value.size() + 8);
    out += QLatin1Char('"');
    const qsizetype n = value.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = value[i];
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < n && value[i + 1].isLowSurrogate()) {
            out += c;
            out += value[++i];
        } else if (c.isSurrogate()) {
            // A lone surrogate has no UTF-8 form of its own.
            out += QLatin1StringView("\\u") + hex(u, 4);
        } else if (u == u'\\') {
            out += QLatin1StringView("\\\\");
        } else if (u == u'"') {
            out += QLatin1StringView("\\\"");
        } else if (u == u'\n') {
            out += QLatin1StringView("\\n");
        } else if (u == u'\r') {
            out += QLatin1StringView("\\r");
        } else if (u == u'\t') {
            out += QLatin1StringView("\\t");
        } else if (isControl(u)) {
            out += QLatin1StringView("\\x") + hex(u, 2);
        } else {
            out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString DecodeIniValue(QStringView text)
{
    const QStringView t = text.trimmed();
    if (t.size() < 2 || t.front() != QLatin1Char('"') || t.back() != QLatin1Char('"')) {
        return t.toString();
    }
    const QStringView inner = t.sliced(1, t.size() - 2);
    QString out;
    out.reserve(inner.size());
    const qsizetype n = inner.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = inner[i];
        if (c != QLatin1Char('\\') || i + 1 == n) {
            out += c;
            continue;
        }
        const char16_t next = inner[i + 1].unicode();
        int code = -1;
        int skip = 1;
        switch (next) {
        case u'\\':
        case u'"':
            code = next;
            break;
        case u'n':
            code = u'\n';
            break;
        case u'r':
            code = u'\r';
            break;
        case u't':
            code = u'\t';
            break;
        case u'x':
            code = readHex(inner, i + 2, 2);
            skip = 3;
            break;
        case u'u':
            code = readHex(inner, i + 2, 4);
            skip = 5;
            break;
        default:
            break;
        }
        if (code < 0) {
            // Not one of ours: the backslash stands for itself.
            out += c;
            continue;
        }
        out += QChar(char16_t(code));
        i += skip;
    }
    return out;
}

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

std::optional<IniFile> IniFile::load(const QString& path)
{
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
        ini.m_bom = true;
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
        ini.m_lines.append(line);
        rest = nl < 0 ? QByteArrayView() : rest.sliced(nl + 1);
    }
    return ini;
}

int IniFile::findSection(QStringView section) const
{
    QString name;
    for (int i = 0; i < m_lines.size(); ++i) {
        if (classify(m_lines[i].text, &name, nullptr) == Kind::Section && sameName(name, section)) {
            return i;
        }
    }
    return -1;
}

int IniFile::sectionEnd(int header) const
{
    for (int i = header + 1; i < m_lines.size(); ++i) {
        if (classify(m_lines[i].text, nullptr, nullptr) == Kind::Section) {
            return i;
        }
    }
    return int(m_lines.size());
}

int IniFile::findKey(int header, QStringView key, QByteArray* rawValue) const
{
    const int end = sectionEnd(header);
    QString name;
    for (int i = header + 1; i < end; ++i) {
        if (classify(m_lines[i].text, &name, rawValue) == Kind::Key && sameName(name, key)) {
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

bool IniFile::contains(QStringView section, QStringView key) const
{
    const int header = findSection(section);
    return header >= 0 && findKey(header, key, nullptr) >= 0;
}

bool IniFile::usesCrlf() const
{
    for (const Line& line : m_lines) {
        if (line.ended) {
            return line.crlf;
        }
    }
    return false;
}

void IniFile::insertLine(int at, const QByteArray& text)
{
    const bool crlf = usesCrlf();
    if (at == m_lines.size() && !m_lines.isEmpty() && !m_lines.last().ended) {
        m_lines.last().ended = true;
        m_lines.last().crlf = crlf;
    }
    m_lines.insert(at, Line { text, crlf, true });
}

bool IniFile::setValue(QStringView section, QStringView key, QStringView value)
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
    const QByteArray encoded = EncodeIniValue(value).toUtf8();

    const int header = findSection(section);
    if (header < 0) {
        if (!m_lines.isEmpty() && !m_lines.last().text.trimmed().isEmpty()) {
            insertLine(int(m_lines.size()), QByteArray());
        }
        insertLine(int(m_lines.size()), '[' + section.toUtf8() + ']');
        insertLine(int(m_lines.size()), key.toUtf8() + '=' + encoded);
        return true;
    }
    const int existing = findKey(header, key, nullptr);
    if (existing >= 0) {
        // The key keeps the spelling it has in the file.
        QByteArray& text = m_lines[existing].text;
        const QByteArray name = text.left(text.indexOf('=')).trimmed();
        text = name + '=' + encoded;
        return true;
    }
    int after = header;
    const int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        if (classify(m_lines[i].text, nullptr, nullptr) == Kind::Key) {
            after = i;
        }
    }
    insertLine(after + 1, key.toUtf8() + '=' + encoded);
    return true;
}

QByteArray IniFile::toBytes() const
{
    QByteArray out;
    if (m_bom) {
        out += "\xEF\xBB\xBF";
    }
    for (const Line& line : m_lines) {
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

bool WriteFileAtomically(const QString& path, const QByteArray& data)
{
    QSaveFile file(path);
    // Never fall back to writing the old file in place: that is what leaves a
    // half-written file behind after a crash or a full disk.
    file.setDirectWriteFallback(false);
    // Unbuffered, so a short write (a full disk, a file size limit) shows in
    // the count write() returns instead of vanishing in a later flush.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return false;
    }
    // The file holds the protected password: owner only, whatever the umask or
    // the old file's mode.
    if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
        file.cancelWriting();
        return false;
    }
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        return false;
    }
    // Make the rename itself last across a power cut.
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return true;
}

bool MakePrivateFolder(const QString& path)
{
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(absolute).isDir()) {
        return true;
    }
    const QString parent = QFileInfo(absolute).path();
    if (parent != absolute && !MakePrivateFolder(parent)) {
        return false;
    }
    if (::mkdir(QFile::encodeName(absolute).constData(), S_IRWXU) != 0 && errno != EEXIST) {
        return false;
    }
    return QFileInfo(absolute).isDir();
}

QString ReadIni(const QString& section, const QString& key, const QString& path)
{
    const std::optional<IniFile> ini = IniFile::load(path);
    return ini ? ini->value(section, key) : QString();
}

bool WriteIni(const QString& section, const QString& key, const QString& value, const QString& path)
{
    std::optional<IniFile> ini = IniFile::load(path);
    if (!ini || !ini->setValue(section, key, value)) {
        return false;
    }
    return ini->save(path);
}

} // namespace brindle
