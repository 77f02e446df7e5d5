#include "facts/presenceevent.h"

#include <iterator>

#include <QtGlobal>

namespace brindle {

namespace {

struct Words {
    PresenceEvent event;
    QString text;
    QString word;
    int code;
};

// The one table: every word of a presence event is written here and nowhere
// else. The codes are stored in history files.
const Words& Of(PresenceEvent event)
{
    static const Words table[] = {
        { PresenceEvent::SignOn, QStringLiteral("signed on"), QStringLiteral("signon"), 1 },
        { PresenceEvent::SignOff, QStringLiteral("signed off"), QStringLiteral("signoff"), 2 },
        { PresenceEvent::Back, QStringLiteral("is back"), QStringLiteral("back"), 4 },
        { PresenceEvent::Unidle, QStringLiteral("is no longer idle"), QStringLiteral("unidle"), 6 },
        { PresenceEvent::Away, QStringLiteral("went away"), QStringLiteral("away"), 3 },
        { PresenceEvent::Idle, QStringLiteral("went idle"), QStringLiteral("idle"), 5 },
    };
    static_assert(std::size(table) == std::size(AllPresenceEvents));
    const Words& words = table[static_cast<std::size_t>(event)];
    Q_ASSERT(words.event == event);
    return words;
}

// The event whose words match.
template <typename Matches> std::optional<PresenceEvent> Find(Matches matches)
{
    for (const PresenceEvent event : AllPresenceEvents) {
        if (matches(Of(event)))
            return event;
    }
    return std::nullopt;
}

} // namespace

const QString& PresenceText(PresenceEvent event)
{
    return Of(event).text;
}

const QString& PresenceWord(PresenceEvent event)
{
    return Of(event).word;
}

std::optional<PresenceEvent> PresenceOfWord(QStringView word)
{
    return Find([word](const Words& words) { return word == words.word; });
}

int PresenceCode(PresenceEvent event)
{
    return Of(event).code;
}

std::optional<PresenceEvent> PresenceOfCode(int code)
{
    return Find([code](const Words& words) { return code == words.code; });
}

} // namespace brindle
