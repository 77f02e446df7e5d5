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

QByteArray SendIm(const QString& recipient, const QString& text)
{
    return Line(QStringLiteral("toc_send_im ") + CompactName(recipient) + QLatin1Char(' ')
        + FreeTextArgument(text));
}

QByteArray SetConfig(const QString& configText)
{
    return Line(QStringLiteral("toc_set_config ") + configText);
}

} // namespace brindle::TocCommand
