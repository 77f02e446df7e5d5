#include "protocol/toccommands.h"

#include "protocol/toctext.h"

#include <algorithm>

namespace brindle::TocCommand {

namespace {

QByteArray Line(const QString& text)
{
    QByteArray bytes = ToWire(text);
    bytes.append('\0');
    return bytes;
}

QString Quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

bool EndsServerArgument(const QString& text, qsizetype at)
{
    // The server reads a quoted argument like CSV with the blank as the
    // separator, and a backslash does not protect a quote from it: a quote
    // followed by a blank ends the argument there, one followed by a line
    // end ends the whole command.
    if (at + 1 >= text.size())
        return false;
    const QChar next = text.at(at + 1);
    return next == QLatin1Char(' ') || next == QLatin1Char('\n') || next == QLatin1Char('\r');
}

// The length of the character reference ("&amp;", "&#8364;") at `at`, or 0.
qsizetype ReferenceLength(const QString& text, qsizetype at)
{
    static constexpr qsizetype Longest = 10;
    if (text.at(at) != QLatin1Char('&'))
        return 0;
    for (qsizetype i = at + 1; i < text.size() && i - at <= Longest; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char(';'))
            return i - at > 1 ? i - at + 1 : 0;
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80)
            && !(c == QLatin1Char('#') && i == at + 1))
            return 0;
    }
    return 0;
}

// The wire text of each character of HTML free text (a surrogate pair and a
// character reference are one), so that a cut can fall between any two. Every character
// is escaped, and what the server cannot carry becomes a character
// reference. A double quote the server would end the argument at changes
// form where a TOC client shows the same: in text it becomes "&quot;"; an
// attribute value in a tag is written between single quotes instead (a
// single quote inside it as "&#39;"). Every other quote keeps its escaped
// form.
QStringList FreeTextPieces(const QString& text)
{
    static const QString Quot = QStringLiteral("&quot;");
    static const QString Apos = QStringLiteral("&#39;");
    static const QString Single = QStringLiteral("'");
    enum class In { Text, Tag, Value, SingleValue, KeptValue };
    In in = In::Text;
    QStringList pieces;
    pieces.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        qsizetype length
            = c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        if (in == In::Text)
            length = std::max(length, ReferenceLength(text, i));
        QString piece;
        switch (in) {
        case In::Text:
            if (c == QLatin1Char('<') && i + 1 < n
                && (text.at(i + 1).isLetter() || text.at(i + 1) == QLatin1Char('/')
                    || text.at(i + 1) == QLatin1Char('!')))
                in = In::Tag;
            else if (c == QLatin1Char('"') && EndsServerArgument(text, i))
                piece = Quot;
            break;
        case In::Tag:
            if (c == QLatin1Char('>')) {
                in = In::Text;
            } else if (c == QLatin1Char('\'')) {
                in = In::SingleValue;
            } else if (c == QLatin1Char('"')) {
                const qsizetype close = text.indexOf(QLatin1Char('"'), i + 1);
                if (close < 0 || EndsServerArgument(text, close)) {
                    in = In::Value;
                    piece = Single;
                } else {
                    in = In::KeptValue;
                }
            }
            break;
        case In::Value:
            if (c == QLatin1Char('"')) {
                in = In::Tag;
                piece = Single;
            } else if (c == QLatin1Char('\'')) {
                piece = Apos;
            }
            break;
        case In::SingleValue:
            if (c == QLatin1Char('\''))
                in = In::Tag;
            else if (c == QLatin1Char('"') && EndsServerArgument(text, i))
                piece = Quot;
            break;
        case In::KeptValue:
            if (c == QLatin1Char('"'))
                in = In::Tag;
            break;
        }
        if (piece.isNull())
            piece = EscapeTocArg(EncodeFreeText(text.mid(i, length)));
        pieces.append(piece);
        i += length - 1;
    }
    return pieces;
}

// Free text goes out readable whatever it holds, escaped, between double
// quotes.
QString FreeTextArgument(const QString& text)
{
    return Quoted(FreeTextPieces(text).join(QString()));
}

} // namespace

QByteArray SignOnFrame(const QString& botName)
{
    const QByteArray name = ToWire(botName);
    QByteArray record("\x00\x00\x00\x01\x00\x01", 6);
    record.append(static_cast<char>((name.size() >> 8) & 0xff));
    record.append(static_cast<char>(name.size() & 0xff));
    record.append(name);
    return record;
}

QByteArray SignOn(const QString& authorizerHost, int portDigit, const QString& botName,
    const QString& roastedPassword)
{
    return Line(QStringLiteral("toc_signon ") + authorizerHost + QLatin1Char(' ')
        + QString::number(portDigit) + QStringLiteral("234  ") + botName + QLatin1Char(' ')
        + roastedPassword + QStringLiteral(" english \"AOLInstantMessenger\""));
}

QByteArray AddBuddies(const QStringList& names)
{
    QString line = QStringLiteral("toc_add_buddy");
    for (const QString& name : names)
        line += QLatin1Char(' ') + Quoted(BuddyCommandName(name));
    return Line(line);
}

QByteArray AddBuddy(const QString& name)
{
    return Line(QStringLiteral("toc_add_buddy ") + BuddyCommandName(name));
}

QByteArray RemoveBuddy(const QString& name)
{
    return Line(QStringLiteral("toc_remove_buddy ") + Quoted(BuddyCommandName(name)));
}

QByteArray SetCaps()
{
    // No capability offered: servers that take only capability UUIDs answer
    // "0x003" with an error at every sign-on.
    return Line(QStringLiteral("toc_set_caps"));
}

QByteArray InitDone()
{
    return Line(QStringLiteral("toc_init_done"));
}

QByteArray SetInfo(const QString& profile)
{
    return Line(QStringLiteral("toc_set_info ") + FreeTextArgument(profile));
}

namespace {

// toc_send_im with tail after the quoted message.
QByteArray SendImWith(
    const QString& recipient, const QString& message, const QString& tail, bool* cut)
{
    static const QString Open = QStringLiteral("<HTML>");
    static const QString Close = QStringLiteral("</HTML>");
    static const QString Ellipsis = QStringLiteral("...");
    if (cut)
        *cut = false;
    // The server reads a backslash escape in a bare argument as in a quoted
    // one, so a name holding a quote or a backslash cannot change how the
    // command is split.
    const QString head = QStringLiteral("toc_send_im ") + EscapeTocArg(RecipientName(recipient))
        + QLatin1Char(' ');
    QByteArray line = Line(head + FreeTextArgument(Open + message + Close) + tail);
    if (line.size() <= MaxCommandSize)
        return line;
    // What the message may take on the wire: the command without it, the
    // quotes, the HTML tags, the tail and the "..." that ends a cut message
    // counted.
    const qsizetype room
        = MaxCommandSize - Line(head + FreeTextArgument(Open + Ellipsis + Close) + tail).size();
    if (room < 0)
        return line;
    // Whole characters only: a surrogate pair, a character reference or an
    // escape is never split. Each character costs what it becomes on the
    // wire.
    const QStringList pieces = FreeTextPieces(message);
    QString kept;
    for (const QString& piece : pieces) {
        if (kept.size() + piece.size() > room)
            break;
        kept += piece;
    }
    if (cut)
        *cut = true;
    return Line(head + Quoted(EscapeTocArg(Open) + kept + Ellipsis + EscapeTocArg(Close)) + tail);
}

} // namespace

QByteArray SendIm(const QString& recipient, const QString& message, bool* cut)
{
    return SendImWith(recipient, message, QString(), cut);
}

QByteArray SendAutoResponse(const QString& recipient, const QString& message, bool* cut)
{
    return SendImWith(recipient, message, QStringLiteral(" auto"), cut);
}

QList<QByteArray> LinesAsIms(
    const QString& recipient, const QStringList& lines, bool autoResponse, bool* cut)
{
    static const QString Break = QStringLiteral("<BR>");
    const auto build = autoResponse ? &SendAutoResponse : &SendIm;
    if (cut)
        *cut = false;
    QList<QByteArray> ims;
    QString message;
    QByteArray command;
    bool holdsLines = false;
    for (const QString& line : lines) {
        if (holdsLines) {
            bool longerCut = false;
            QByteArray longer = build(recipient, message + Break + line, &longerCut);
            if (!longerCut && longer.size() <= MaxCommandSize) {
                message += Break + line;
                command = std::move(longer);
                continue;
            }
            ims.append(command);
        }
        // A line alone goes whole, or cut when not even it fits.
        bool lineCut = false;
        message = line;
        command = build(recipient, message, &lineCut);
        if (cut && lineCut)
            *cut = true;
        holdsLines = true;
    }
    if (holdsLines)
        ims.append(command);
    return ims;
}

QByteArray SetConfig(const QString& configText)
{
    return Line(QStringLiteral("toc_set_config ") + configText);
}

} // namespace brindle::TocCommand
