/*
 * Builds history events and gives their kinds a keyword, a phrase and a check of their numeric
 * code. forBuddy() and forBot() both go through fromStored(), so the rule that the bot's own
 * events name no buddy is kept in one place.
 */
#include "history/historyevent.h"

#include "protocol/toctext.h"

namespace brindle {

bool IsBotEvent(HistoryEventKind kind)
{
    return kind == HistoryEventKind::BotSignOn || kind == HistoryEventKind::BotLost
        || kind == HistoryEventKind::BotLogout;
}

// Going away or idle still means signed on, so SignOff is the one buddy event that gives false.
// The bot's events give false as well, since they tell nothing about a buddy.
bool LeavesBuddyOnline(HistoryEventKind kind)
{
    return !IsBotEvent(kind) && kind != HistoryEventKind::SignOff;
}

QString HistoryEventKeyword(HistoryEventKind kind)
{
    switch (kind) {
    case HistoryEventKind::SignOn:
        return QStringLiteral("signon");
    case HistoryEventKind::SignOff:
        return QStringLiteral("signoff");
    case HistoryEventKind::Away:
        return QStringLiteral("away");
    case HistoryEventKind::Back:
        return QStringLiteral("back");
    case HistoryEventKind::Idle:
        return QStringLiteral("idle");
    case HistoryEventKind::Unidle:
        return QStringLiteral("unidle");
    case HistoryEventKind::BotSignOn:
        return QStringLiteral("bot_signon");
    case HistoryEventKind::BotLost:
        return QStringLiteral("bot_lost");
    case HistoryEventKind::BotLogout:
        return QStringLiteral("bot_logout");
    }
    // Reached only by a value outside the enumerators. The switch has no default, which lets a
    // compiler warn when a new kind has no keyword.
    return {};
}

QString HistoryEventWords(HistoryEventKind kind)
{
    switch (kind) {
    case HistoryEventKind::SignOn:
        return QStringLiteral("signed on");
    case HistoryEventKind::SignOff:
        return QStringLiteral("signed off");
    case HistoryEventKind::Away:
        return QStringLiteral("went away");
    case HistoryEventKind::Back:
        return QStringLiteral("is back");
    case HistoryEventKind::Idle:
        return QStringLiteral("went idle");
    case HistoryEventKind::Unidle:
        return QStringLiteral("is no longer idle");
    case HistoryEventKind::BotSignOn:
        return QStringLiteral("bot signed on");
    case HistoryEventKind::BotLost:
        return QStringLiteral("bot lost the connection");
    case HistoryEventKind::BotLogout:
        return QStringLiteral("bot logged out");
    }
    return {};
}

std::optional<HistoryEventKind> HistoryEventKindFromCode(int code)
{
    // The range check holds only while the codes run without gaps from SignOn to BotLogout; a kind
    // added outside these two would be refused here.
    if (code < int(HistoryEventKind::SignOn) || code > int(HistoryEventKind::BotLogout)) {
        return std::nullopt;
    }
    return HistoryEventKind(code);
}

HistoryEvent HistoryEvent::forBuddy(HistoryEventKind kind, qint64 timeMs, const QString& bot,
    const QString& buddy, const QString& group, qint64 signOnTime, int idleMinutes,
    const QString& userClass, int queuedMessages)
{
    return fromStored(kind, timeMs, bot, buddy, HistoryName(buddy), group, signOnTime, idleMinutes,
        userClass, queuedMessages);
}

HistoryEvent HistoryEvent::forBot(HistoryEventKind kind, qint64 timeMs, const QString& bot)
{
    // The numbers are left unset rather than 0, so that "not known" stays different from zero idle
    // minutes or an empty queue.
    return fromStored(kind, timeMs, bot, {}, {}, {}, std::nullopt, std::nullopt, {}, std::nullopt);
}

// Takes the normalized name as given and does not work it out again from buddy; a caller with only
// the shown name goes through forBuddy().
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
    event.signOnTime_ = signOnTime;
    event.idleMinutes_ = idleMinutes;
    event.userClass_ = userClass;
    event.queuedMessages_ = queuedMessages;
    return event;
}

// New events and the buddy filter of RunHistoryCommand() both get their name from here. They have
// to agree, or a search would miss events recorded under another spelling.
QString HistoryName(const QString& name)
{
    return NormalizedName(name);
}

} // namespace brindle
