/*
 * Turns a setting's value into text that fits on one line of the file, and back. Plain values stay
 * bare; the others go between double quotes with backslash escapes, which are undone only inside
 * such quotes. The two directions must change together: each escape the encoder writes needs its
 * case in the decoder, and needsQuotes must catch each value that would not survive bare.
 */
#include "settings/inivalue.h"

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
    // Blanks at either end would be trimmed away when the line is read, so only quotes can keep
    // them.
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
    // Padding to a fixed width matters because the decoder reads exactly that many digits: 7 with
    // two digits is "07".
    return QString::number(value, 16).rightJustified(digits, QLatin1Char('0'));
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
        // A full pair is one character and is copied whole; the extra step of i keeps its second
        // half from being taken for a lone surrogate.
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
    // Bare text is returned without looking at backslashes, so a path such as C:\new typed by hand
    // keeps its "\n" as two characters. A single quote mark alone is not a quoted value.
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
        // How many characters after the backslash belong to the escape: the letter, plus two
        // digits for "x" or four for "u". In "\x41" that is 3, and the loop's own step passes the
        // backslash.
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
        // Bad or cut-off hex digits end here too. Only the backslash is copied, and the next round
        // takes the character after it as ordinary text, so "\q" comes out unchanged.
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

} // namespace brindle
