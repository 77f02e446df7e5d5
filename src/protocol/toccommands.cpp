#include "protocol/toccommands.h"

#include "protocol/toctext.h"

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

// Free text goes out readable whatever it holds (character references for
// what the wire cannot carry), escaped, between double quotes.
QString FreeTextArgument(const QString& text)
{
    return Quoted(EscapeTocArg(EncodeFreeText(text)));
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
    return Line(QStringLiteral("toc_set_caps 0x003"));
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
    qsizetype used = 0;
    qsizetype end = 0;
    while (end < message.size()) {
        const bool pair = message.at(end).isHighSurrogate() && end + 1 < message.size()
            && message.at(end + 1).isLowSurrogate();
        const qsizetype length = pair ? 2 : 1;
        const qsizetype size = EscapeTocArg(EncodeFreeText(message.mid(end, length))).size();
        if (used + size > room)
            break;
        used += size;
        end += length;
    }
    if (cut)
        *cut = true;
    return Line(head + FreeTextArgument(Open + message.left(end) + Ellipsis + Close) + tail);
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

QByteArray SetConfig(const QString& configText)
{
    return Line(QStringLiteral("toc_set_config ") + configText);
}

} // namespace brindle::TocCommand
