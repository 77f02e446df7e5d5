// One presence event as the history keeps it: a listed buddy's change, or
// the bot's own connection event.
#pragma once

#include "facts/namekey.h"
#include "facts/presenceevent.h"

#include <optional>
#include <variant>

#include <QString>
#include <QStringView>

namespace brindle {

// The bot's own connection events, kept beside the buddies' presence events.
enum class BotEvent { SignOn, Lost, Logout };

// What a history event is: a listed buddy's presence event or one of the
// bot's own. Its code is what the file stores (the presence events' codes
// are theirs, the bot's follow them): never renumber one, only add.
class HistoryEventKind {
public:
    constexpr HistoryEventKind(PresenceEvent event)
        : kind_(event)
    {
    }
    constexpr HistoryEventKind(BotEvent event)
        : kind_(event)
    {
    }

    // The buddy's event; nothing for the bot's own.
    std::optional<PresenceEvent> presence() const;
    // The bot's own event; nothing for a buddy's.
    std::optional<BotEvent> bot() const;
    // The code stored in the file.
    int code() const;

    friend bool operator==(const HistoryEventKind&, const HistoryEventKind&) = default;

private:
    std::variant<PresenceEvent, BotEvent> kind_;
};

// Whether the event is the bot's own (no buddy, no group).
bool IsBotEvent(HistoryEventKind kind);
// Whether the buddy is online after the event.
bool LeavesBuddyOnline(HistoryEventKind kind);
// The word of --json ("signon", "bot_lost"...): a buddy's event's
// PresenceWord.
QString HistoryEventKeyword(HistoryEventKind kind);
// The words of the text listing ("signed on", "bot lost the connection"...):
// a buddy's event's PresenceText.
QString HistoryEventWords(HistoryEventKind kind);
// The kind of a stored code; nothing for a code this version does not know.
std::optional<HistoryEventKind> HistoryEventKindFromCode(int code);

class HistoryEvent {
public:
    HistoryEvent() = default;

    // A listed buddy's presence change. buddy is the name as the server
    // formatted it, key its key (kept as the normalized form). signOnTime is
    // the server's (seconds since the epoch), idleMinutes and userClass as
    // the server reported them, queuedMessages the automatic messages
    // waiting for the buddy.
    static HistoryEvent forBuddy(PresenceEvent kind, qint64 timeMs, const QString& bot,
        const QString& buddy, const NameKey& key, const QString& group, qint64 signOnTime,
        int idleMinutes, const QString& userClass, int queuedMessages);
    // The bot's own connection event.
    static HistoryEvent forBot(BotEvent kind, qint64 timeMs, const QString& bot);
    // Every field as stored; buddy and group are null for the bot's own
    // events, and so are the optional numbers.
    static HistoryEvent fromStored(HistoryEventKind kind, qint64 timeMs, const QString& bot,
        const QString& buddy, const QString& buddyNormalized, const QString& group,
        std::optional<qint64> signOnTime, std::optional<int> idleMinutes, const QString& userClass,
        std::optional<int> queuedMessages);

    HistoryEventKind kind() const { return kind_; }
    // UTC, milliseconds since the epoch.
    qint64 timeMs() const { return timeMs_; }
    QString bot() const { return bot_; }
    QString buddy() const { return buddy_; }
    QString buddyNormalized() const { return buddyNormalized_; }
    QString group() const { return group_; }
    std::optional<qint64> signOnTime() const { return signOnTime_; }
    std::optional<int> idleMinutes() const { return idleMinutes_; }
    QString userClass() const { return userClass_; }
    std::optional<int> queuedMessages() const { return queuedMessages_; }

    friend bool operator==(const HistoryEvent&, const HistoryEvent&) = default;

private:
    HistoryEventKind kind_ = PresenceEvent::SignOn;
    qint64 timeMs_ = 0;
    QString bot_;
    QString buddy_;
    QString buddyNormalized_;
    QString group_;
    std::optional<qint64> signOnTime_;
    std::optional<int> idleMinutes_;
    QString userClass_;
    std::optional<int> queuedMessages_;
};

} // namespace brindle
