/*
 * Translates event kinds to the codes the file stores and the words the listings print, and stored
 * codes back to kinds. A kind holds either a presence event, whose code and words come from the
 * presence functions, or a bot event, looked up in BotTable. HistoryEvent's two factories for new
 * events both go through fromStored(), so new events and those read back are built alike.
 */
#include "history/historyevent.h"

namespace brindle {

namespace {

// The bot's own events: their codes follow the presence events', and their
// words are the history's alone.
struct BotWords {
    BotEvent event;
    int code;
    const char* keyword;
    const char* words;
};

// The rows stand in the order of the enumerators, since Of() uses the enum's value as the index:
// Lost is 1, so it finds the second row and code 8. A new event needs its row at the matching
// place; the assertion checks this in debug builds only.
constexpr BotWords BotTable[] = {
    { BotEvent::SignOn, 7, "bot_signon", "bot signed on" },
    { BotEvent::Lost, 8, "bot_lost", "bot lost the connection" },
    { BotEvent::Logout, 9, "bot_logout", "bot logged out" },
};

const BotWords& Of(BotEvent event)
{
    const BotWords& words = BotTable[static_cast<std::size_t>(event)];
    Q_ASSERT(words.event == event);
    return words;
}

} // namespace

std::optional<PresenceEvent> HistoryEventKind::presence() const
{
    if (const auto* event = std::get_if<PresenceEvent>(&kind_))
        return *event;
    return std::nullopt;
}

std::optional<BotEvent> HistoryEventKind::bot() const
{
    if (const auto* event = std::get_if<BotEvent>(&kind_))
        return *event;
    return std::nullopt;
}

int HistoryEventKind::code() const
{
    if (const std::optional<PresenceEvent> event = presence())
        return PresenceCode(*event);
    // The variant holds one of two types, so without a presence event bot() has a value.
    return Of(*bot()).code;
}

bool IsBotEvent(HistoryEventKind kind)
{
    return kind.bot().has_value();
}

// False for the bot's own events as well, as they name no buddy.
bool LeavesBuddyOnline(HistoryEventKind kind)
{
    return kind.presence() && *kind.presence() != PresenceEvent::SignOff;
}

QString HistoryEventKeyword(HistoryEventKind kind)
{
    if (const std::optional<PresenceEvent> event = kind.presence())
        return PresenceWord(*event);
    return QString::fromLatin1(Of(*kind.bot()).keyword);
}

QString HistoryEventWords(HistoryEventKind kind)
{
    if (const std::optional<PresenceEvent> event = kind.presence())
        return PresenceText(*event);
    return QString::fromLatin1(Of(*kind.bot()).words);
}

// The presence codes are asked first, so a bot code must not repeat one of them. A code found in
// neither place gives nothing, and the store's readRows() then skips that row.
std::optional<HistoryEventKind> HistoryEventKindFromCode(int code)
{
    if (const std::optional<PresenceEvent> event = PresenceOfCode(code))
        return *event;
    for (const BotWords& words : BotTable) {
        if (words.code == code)
            return words.event;
    }
    return std::nullopt;
}

HistoryEvent HistoryEvent::forBuddy(PresenceEvent kind, qint64 timeMs, const QString& bot,
    const QString& buddy, const NameKey& key, const QString& group, qint64 signOnTime,
    int idleMinutes, const QString& userClass, int queuedMessages)
{
    // The numbers become optionals that hold a value: an idle time of 0 is kept as 0, not as null.
    return fromStored(kind, timeMs, bot, buddy, key.text(), group, signOnTime, idleMinutes,
        userClass, queuedMessages);
}

HistoryEvent HistoryEvent::forBot(BotEvent kind, qint64 timeMs, const QString& bot)
{
    // The empty braces make null strings, not just empty ones; the store writes a null class as
    // NULL.
    return fromStored(kind, timeMs, bot, {}, {}, {}, std::nullopt, std::nullopt, {}, std::nullopt);
}

HistoryEvent HistoryEvent::fromStored(HistoryEventKind kind, qint64 timeMs, const QString& bot,
    const QString& buddy, const QString& buddyNormalized, const QString& group,
    std::optional<qint64> signOnTime, std::optional<int> idleMinutes, const QString& userClass,
    std::optional<int> queuedMessages)
{
    HistoryEvent event;
    event.kind_ = kind;
    event.timeMs_ = timeMs;
    event.bot_ = bot;
    // The bot's own events carry no buddy, whatever was passed.
    if (!IsBotEvent(kind)) {
        event.buddy_ = buddy;
        event.buddyNormalized_ = buddyNormalized;
        event.group_ = group;
    }
    // Unlike the buddy's names, these are kept as passed for a bot event too; forBot() leaves them
    // out itself.
    event.signOnTime_ = signOnTime;
    event.idleMinutes_ = idleMinutes;
    event.userClass_ = userClass;
    event.queuedMessages_ = queuedMessages;
    return event;
}

} // namespace brindle
