#include "protocol/servermessage.h"

#include "protocol/toctext.h"

#include <array>
#include <utility>

namespace brindle {

namespace {

bool IsPresenceLetter(QChar c)
{
    return c == QLatin1Char('A') || c == QLatin1Char('O') || c == QLatin1Char('U');
}

// Some servers end a payload (or a field) with NULs; they belong to no
// value, so a user class "OU\0" reads as "OU".
QStringView WithoutTrailingNuls(QStringView text)
{
    while (!text.isEmpty() && text.back().unicode() == 0)
        text.chop(1);
    return text;
}

// The last second a sign-on time may name: 9999-12-31 23:59:59 UTC, the
// end of what a four-digit year shows. A time past it, or before the
// epoch, is none any clock can show (and its milliseconds would overflow).
constexpr qint64 LatestSignOnTime = 253'402'300'799;

qint64 SignOnTime(QStringView field)
{
    const qint64 seconds = field.toLongLong();
    return seconds > 0 && seconds <= LatestSignOnTime ? seconds : 0;
}

// The fields are read in place: a burst of thousands of updates makes no
// list of field strings for each.
server::BuddyUpdate ReadBuddyUpdate(QStringView text)
{
    // The class is the sixth field; a colon after it starts fields no
    // server defines.
    std::array<QStringView, 6> fields;
    qsizetype count = 0;
    qsizetype start = 0;
    while (count < qsizetype(fields.size())) {
        const qsizetype colon = text.indexOf(QLatin1Char(':'), start);
        fields[size_t(count++)]
            = WithoutTrailingNuls(text.mid(start, colon < 0 ? -1 : colon - start));
        if (colon < 0)
            break;
        start = colon + 1;
    }
    server::BuddyUpdate update;
    update.name = fields[0].toString();
    update.key = NameKey::of(update.name);
    update.online = count < 2 || fields[1] == QLatin1StringView("T");
    update.evil = fields[2].toInt();
    update.signOnTime = SignOnTime(fields[3]);
    update.idleMinutes = fields[4].toInt();
    update.userClass = fields[5].toString();
    return update;
}

server::Error ReadError(QStringView text)
{
    server::Error error;
    bool first = true;
    for (const QStringView part : text.tokenize(QLatin1Char(':'))) {
        // True for the first part alone. Empty arguments keep their place: "901::x" gives code 901
        // and the arguments "" and "x".
        if (std::exchange(first, false))
            error.code = WithoutTrailingNuls(part).toInt();
        else
            error.args.append(WithoutTrailingNuls(part).toString());
    }
    return error;
}

server::InstantMessage ReadInstantMessage(QStringView text)
{
    const qsizetype first = text.indexOf(QLatin1Char(':'));
    const qsizetype second = first < 0 ? -1 : text.indexOf(QLatin1Char(':'), first + 1);
    const QStringView flag = first < 0
        ? QStringView()
        : WithoutTrailingNuls(text.mid(first + 1, second < 0 ? -1 : second - first - 1));
    server::InstantMessage message;
    message.sender = WithoutTrailingNuls(text.left(first)).toString();
    message.senderKey = NameKey::of(message.sender);
    message.autoResponse = flag.compare(QLatin1StringView("T"), Qt::CaseInsensitive) == 0;
    if (second >= 0)
        message.text = WithoutTrailingNuls(text.mid(second + 1)).toString();
    return message;
}

} // namespace

ServerMessage ParseServerMessage(const QByteArray& payload)
{
    // Held in a named variable because the views below point into it; a temporary would leave them
    // dangling.
    const QString text = FromWire(payload);
    const QStringView message = WithoutTrailingNuls(text);
    const qsizetype colon = message.indexOf(QLatin1Char(':'));
    const QStringView word = colon < 0 ? message : message.left(colon);
    const QStringView rest = colon < 0 ? QStringView() : message.mid(colon + 1);
    const auto is
        = [word](QLatin1StringView name) { return word.compare(name, Qt::CaseInsensitive) == 0; };

    if (is(QLatin1StringView("UPDATE_BUDDY")))
        return ReadBuddyUpdate(rest);
    if (is(QLatin1StringView("CONFIG")))
        return server::Config { rest.toString() };
    if (is(QLatin1StringView("SIGN_ON")))
        return server::SignOn { rest.toString() };
    if (is(QLatin1StringView("ERROR")))
        return ReadError(rest);
    if (is(QLatin1StringView("IM_IN")))
        return ReadInstantMessage(rest);
    return server::Other { word.toString().toUpper() };
}

ClassPresence PresenceOfClass(const QString& userClass)
{
    // Tested before spaces are removed, since the blank itself is the mark: "AU " is present, but
    // squeezed to "AU" it would read as away.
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
    // The away mark needs a letter before it: "OU" is away, while a lone "U" is present.
    if (letters.size() >= 2 && letters.endsWith(QLatin1Char('U')))
        return ClassPresence::Away;
    return ClassPresence::Present;
}

} // namespace brindle
