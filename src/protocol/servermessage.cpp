#include "protocol/servermessage.h"

#include "protocol/toctext.h"

namespace brindle {

namespace {

bool IsPresenceLetter(QChar c)
{
    return c == QLatin1Char('A') || c == QLatin1Char('O') || c == QLatin1Char('U');
}

server::BuddyUpdate ReadBuddyUpdate(const QString& text)
{
    // The class is the sixth field; a colon after it starts fields no
    // server defines.
    const QStringList fields = text.split(QLatin1Char(':'));
    server::BuddyUpdate update;
    update.name = fields.value(0);
    update.online = fields.size() < 2 || fields.at(1) == QLatin1StringView("T");
    update.evil = fields.value(2).toInt();
    update.signOnTime = fields.value(3).toLongLong();
    update.idleMinutes = fields.value(4).toInt();
    update.userClass = fields.value(5);
    return update;
}

server::Error ReadError(QString text)
{
    // A NUL that ends the payload would otherwise stick to the code or the
    // last argument.
    while (!text.isEmpty() && text.back().unicode() == 0)
        text.chop(1);
    QStringList parts = text.split(QLatin1Char(':'));
    server::Error error;
    error.code = parts.takeFirst();
    error.args = parts;
    return error;
}

} // namespace

ServerMessage ParseServerMessage(const QByteArray& payload)
{
    const QString message = FromWire(payload);
    const qsizetype colon = message.indexOf(QLatin1Char(':'));
    const QString word = (colon < 0 ? message : message.left(colon)).toUpper();
    const QString rest = colon < 0 ? QString() : message.mid(colon + 1);

    if (word == QLatin1StringView("CONFIG"))
        return server::Config { rest };
    if (word == QLatin1StringView("SIGN_ON"))
        return server::SignOn { rest };
    if (word == QLatin1StringView("UPDATE_BUDDY"))
        return ReadBuddyUpdate(rest);
    if (word == QLatin1StringView("ERROR"))
        return ReadError(rest);
    return server::Other { word };
}

ClassPresence PresenceOfClass(const QString& userClass)
{
    if (userClass.size() == 3) {
        if (userClass[2] == QLatin1Char('U'))
            return ClassPresence::Away;
        if (userClass[2] == QLatin1Char(' '))
            return ClassPresence::Present;
        return ClassPresence::Unknown;
    }
    const QString letters = CompactName(userClass);
    if (letters.isEmpty())
        return ClassPresence::Unknown;
    for (const QChar c : letters) {
        if (!IsPresenceLetter(c))
            return ClassPresence::Unknown;
    }
    if (letters.size() >= 2 && letters.endsWith(QLatin1Char('U')))
        return ClassPresence::Away;
    return ClassPresence::Present;
}

} // namespace brindle
