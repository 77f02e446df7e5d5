/*
 * Reads a client command the way the server does, turns it into the message the other side would
 * get, and reduces HTML to one comparable form. DeliveredMessage builds on ReadLikeLivingServer,
 * which splits off the command word, passes the rest through ReadRecord, then trims and un-escapes
 * each field. RenderedHtml walks the markup once, collecting text up to the next tag and sending
 * the tag itself through CanonicalTag; both text and attribute values go through DecodeReferences.
 * The functions share no state and work on their arguments alone, so they can be called in any
 * order.
 */
#include "support/livingpeer.h"

#include <QStringList>

namespace brindle::test {

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The second scan stops where the first ended, so input of nothing but white space gives an empty
// result.
QByteArray Trimmed(const QByteArray& bytes)
{
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end && IsSpace(bytes.at(begin)))
        ++begin;
    while (end > begin && IsSpace(bytes.at(end - 1)))
        --end;
    return bytes.mid(begin, end - begin);
}

// A single pass: the byte after a backslash is copied without being looked at, so two backslashes
// in a row give one.
QByteArray Unescaped(const QByteArray& bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes.at(i) == '\\') {
            // A backslash that ends the input has nothing to keep and is dropped.
            if (++i >= bytes.size())
                break;
        }
        out.append(bytes.at(i));
    }
    return out;
}

// The text as the CSV reader sees it, line by line: each line keeps its
// line feed, and a CR LF at a line's end reads as a line feed.
QList<QByteArray> Lines(const QByteArray& text)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        // One past the line feed, so that the line keeps it; text without a final line feed gives
        // a last line without one.
        end = end < 0 ? text.size() : end + 1;
        QByteArray line = text.mid(start, end - start);
        if (line.endsWith("\r\n")) {
            line.chop(2);
            line.append('\n');
        }
        lines.append(line);
        start = end;
    }
    return lines;
}

// Counts the line feed still ahead of from, 1 or 0. A closing quote ends the record when exactly
// this many bytes follow it.
qsizetype LineEndLength(const QByteArray& line, qsizetype from)
{
    return from < line.size() && line.endsWith('\n') ? 1 : 0;
}

// One record of CSV with ' ' as the separator, lazy quotes and leading
// white space trimmed.
QList<QByteArray> ReadRecord(const QByteArray& text)
{
    QList<QByteArray> fields;
    QList<QByteArray> lines = Lines(text);
    // Empty lines before the record are skipped.
    while (!lines.isEmpty() && (lines.first().isEmpty() || lines.first() == "\n"))
        lines.removeFirst();
    if (lines.isEmpty())
        return fields;
    qsizetype lineIndex = 0;
    QByteArray line = lines.at(0);
    qsizetype pos = 0;
    while (true) {
        // Runs before each field, so two separators in a row do not make an empty field: "a  b"
        // gives a and b. A separator at the very end does leave an empty last field.
        while (pos < line.size() && IsSpace(line.at(pos)))
            ++pos;
        // A field that does not start with a quote runs to the next blank; quotes further inside
        // it are plain bytes.
        if (pos >= line.size() || line.at(pos) != '"') {
            const qsizetype blank = line.indexOf(' ', pos);
            if (blank >= 0) {
                fields.append(line.mid(pos, blank - pos));
                pos = blank + 1;
                continue;
            }
            // With no blank left this is the last field. The record ends with its line, and later
            // lines are not read.
            QByteArray field = line.mid(pos);
            if (field.endsWith('\n'))
                field.chop(1);
            fields.append(field);
            return fields;
        }
        // A quoted field.
        ++pos;
        QByteArray field;
        while (true) {
            const qsizetype quote = line.indexOf('"', pos);
            if (quote >= 0) {
                field.append(line.mid(pos, quote - pos));
                pos = quote + 1;
                // A doubled quote inside a quoted field stands for one quote.
                if (pos < line.size() && line.at(pos) == '"') {
                    field.append('"');
                    ++pos;
                } else if (pos < line.size() && line.at(pos) == ' ') {
                    ++pos;
                    fields.append(field);
                    break;
                } else if (line.size() - pos == LineEndLength(line, pos)) {
                    fields.append(field);
                    return fields;
                } else {
                    // The lazy case: a quote followed by anything else is text, and the field goes
                    // on. The quoted input "a\"b" thus reads as a\"b, which un-escaping then turns
                    // into a"b.
                    field.append('"');
                }
            } else if (pos < line.size()) {
                // No quote on the rest of this line: the field takes it, line feed included, and
                // continues on the next line. When the lines run out, the field ends there without
                // a closing quote.
                field.append(line.mid(pos));
                if (++lineIndex >= lines.size()) {
                    fields.append(field);
                    return fields;
                }
                line = lines.at(lineIndex);
                pos = 0;
            } else {
                // Reached when the text ends right after an opening or a doubled quote.
                fields.append(field);
                return fields;
            }
        }
    }
}

QString DecodeReferences(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const qsizetype semicolon = c == QLatin1Char('&') ? text.indexOf(QLatin1Char(';'), i) : -1;
        // The semicolon must follow within ten characters, which leaves at most nine for the name;
        // otherwise the "&" is ordinary text.
        if (semicolon < 0 || semicolon - i > 10) {
            out.append(c);
            continue;
        }
        const QString name = text.mid(i + 1, semicolon - i - 1);
        QString decoded;
        if (name == QLatin1StringView("quot"))
            decoded = QStringLiteral("\"");
        else if (name == QLatin1StringView("amp"))
            decoded = QStringLiteral("&");
        else if (name == QLatin1StringView("lt"))
            decoded = QStringLiteral("<");
        else if (name == QLatin1StringView("gt"))
            decoded = QStringLiteral(">");
        else if (name == QLatin1StringView("apos"))
            decoded = QStringLiteral("'");
        else if (name == QLatin1StringView("nbsp"))
            decoded = QString(QChar(0xA0));
        else if (name.startsWith(QLatin1Char('#'))) {
            // Stays false when the digits do not parse, which leaves decoded null. "#x41" and
            // "#65" both give "A".
            bool ok = false;
            const uint code = name.startsWith(QLatin1StringView("#x"), Qt::CaseInsensitive)
                ? name.mid(2).toUInt(&ok, 16)
                : name.mid(1).toUInt(&ok, 10);
            if (ok) {
                const char32_t unit = code;
                decoded = QString::fromUcs4(&unit, 1);
            }
        }
        // Null means the reference was not recognised: only the "&" is copied, and the characters
        // after it follow as ordinary text.
        if (decoded.isNull()) {
            out.append(c);
            continue;
        }
        out.append(decoded);
        // Jumps past the reference, so decoded text is not decoded again: "&amp;lt;" becomes
        // "&lt;" and not "<".
        i = semicolon;
    }
    return out;
}

// Each run of blanks becomes one blank, also at the ends, because the text may lie between two
// tags where that blank shows. A no-break space is not in the set and is kept.
QString CollapsedBlanks(const QString& text)
{
    QString out;
    bool blank = false;
    for (const QChar c : text) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')
            || c == QLatin1Char('\r')) {
            // The blank is only noted here and written when the next visible character or the end
            // comes, so a run of any length counts once.
            blank = true;
            continue;
        }
        if (blank)
            out.append(QLatin1Char(' '));
        blank = false;
        out.append(c);
    }
    if (blank)
        out.append(QLatin1Char(' '));
    return out;
}

// A tag's text between "<" and ">": its name and attributes, one spelling.
QString CanonicalTag(const QString& tag)
{
    // Comments and declarations have no attributes to put in order and are kept as written.
    if (tag.startsWith(QLatin1Char('!')))
        return QLatin1Char('<') + tag + QLatin1Char('>');
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < tag.size() && tag.at(i).isSpace())
            ++i;
    };
    // Reads a lower-case name from i on. The result is empty when i already stands on "=" or ">".
    const auto word = [&] {
        const qsizetype start = i;
        while (i < tag.size() && !tag.at(i).isSpace() && tag.at(i) != QLatin1Char('=')
            && tag.at(i) != QLatin1Char('>'))
            ++i;
        return tag.mid(start, i - start).toLower();
    };
    QString out = QLatin1Char('<') + word();
    while (true) {
        skipBlanks();
        if (i >= tag.size())
            break;
        const QString name = word();
        if (name.isEmpty()) {
            // Steps over a stray "=" or ">"; without this the loop would stay on the same
            // character for ever.
            ++i;
            continue;
        }
        skipBlanks();
        QString value;
        if (i < tag.size() && tag.at(i) == QLatin1Char('=')) {
            ++i;
            skipBlanks();
            if (i < tag.size()
                && (tag.at(i) == QLatin1Char('"') || tag.at(i) == QLatin1Char('\''))) {
                const QChar quote = tag.at(i);
                const qsizetype close = tag.indexOf(quote, i + 1);
                // An unclosed quote takes the rest of the tag. i may then end up past the size,
                // which the checks against tag.size() allow for.
                const qsizetype end = close < 0 ? tag.size() : close;
                value = tag.mid(i + 1, end - i - 1);
                i = end + 1;
            } else {
                // An unquoted value ends only at white space, so it may contain "=" or "/".
                const qsizetype start = i;
                while (i < tag.size() && !tag.at(i).isSpace())
                    ++i;
                value = tag.mid(start, i - start);
            }
        }
        // An attribute without a value is written with an empty one. Attributes keep their order,
        // so A HREF='x' and a href=x both give a href="x", while two attributes swapped still
        // differ.
        out += QLatin1Char(' ') + name + QStringLiteral("=\"") + DecodeReferences(value)
            + QLatin1Char('"');
    }
    return out + QLatin1Char('>');
}

} // namespace

ServerReading ReadLikeLivingServer(const QByteArray& payload)
{
    QByteArray line = payload;
    while (line.endsWith('\0'))
        line.chop(1);
    ServerReading reading;
    const qsizetype blank = line.indexOf(' ');
    reading.word = blank < 0 ? line : line.left(blank);
    if (blank < 0)
        return reading;
    for (const QByteArray& field : ReadRecord(line.mid(blank + 1)))
        reading.args.append(Unescaped(Trimmed(field)));
    return reading;
}

DeliveredIm DeliveredMessage(const QByteArray& payload)
{
    const ServerReading reading = ReadLikeLivingServer(payload);
    DeliveredIm im;
    if (reading.word != "toc_send_im" || reading.args.size() < 2)
        return im;
    // Latin-1 maps each byte to one character, so bytes above 127 stay distinct in a comparison.
    im.to = QString::fromLatin1(reading.args.at(0));
    im.text = QString::fromLatin1(reading.args.at(1));
    im.autoResponse = reading.args.size() > 2 && reading.args.at(2) == "auto";
    return im;
}

QString RenderedHtml(const QString& html)
{
    QString out;
    QString text;
    // Text is decoded and collapsed only when a tag or the end is reached, so a reference or a run
    // of blanks is handled whole.
    const auto flush = [&] {
        out += CollapsedBlanks(DecodeReferences(text));
        text.clear();
    };
    for (qsizetype i = 0; i < html.size(); ++i) {
        const QChar c = html.at(i);
        // A "<" opens a tag only before a letter, "/" or "!", so "a < b" stays text.
        const bool opens = c == QLatin1Char('<') && i + 1 < html.size()
            && (html.at(i + 1).isLetter() || html.at(i + 1) == QLatin1Char('/')
                || html.at(i + 1) == QLatin1Char('!'));
        if (!opens) {
            text.append(c);
            continue;
        }
        // The tag runs to the first ">" outside a quoted value.
        qsizetype end = i + 1;
        QChar quote;
        for (; end < html.size(); ++end) {
            const QChar d = html.at(end);
            if (!quote.isNull()) {
                if (d == quote)
                    quote = QChar();
            } else if (d == QLatin1Char('"') || d == QLatin1Char('\'')) {
                // A quote counts as opening a value only after "=" or white space. An apostrophe
                // inside a word does not hide the ">" that ends the tag.
                if (end > 0 && html.at(end - 1) == QLatin1Char('='))
                    quote = d;
                else if (end > 1 && html.at(end - 1).isSpace())
                    quote = d;
            } else if (d == QLatin1Char('>')) {
                break;
            }
        }
        flush();
        out += CanonicalTag(html.mid(i + 1, end - i - 1));
        // For a tag that is never closed, end is the size of the text: the tag took everything
        // left and the loop ends.
        i = end;
    }
    flush();
    // White space at either end of a text shows nothing.
    return out.trimmed();
}

} // namespace brindle::test
