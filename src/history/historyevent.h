// One presence event as the history keeps it: a listed buddy's change, or
// the bot's own connection event.
#pragma once

#include <optional>

#include <QString>
#include <QStringView>

namespace brindle {

// The codes are stored in the file: never renumber one, only add.
enum class HistoryEventKind {
    SignOn = 1,
    SignOff = 2,
    Away = 3,
    Back = 4,
    Idle = 5,
    Unidle = 6,
    BotSignOn = 7,
    BotLost = 8,
    BotLogout = 9,
};

// Whether the event is the bot's own (no buddy, no group).
bool IsBotEvent(HistoryEventKind kind);
// Whether the buddy is online after the event.
bool LeavesBuddyOnline(HistoryEventKind kind);
// The word of --json ("signon", "bot_lost"...).
QString HistoryEventKeyword(HistoryEventKind kind);
// The words of the text listing ("signed on", "bot lost the connection"...).
QString HistoryEventWords(HistoryEventKind kind);
// The kind of a stored code; nothing for a code this version does not know.
std::optional<HistoryEventKind> HistoryEventKindFromCode(int code);

class HistoryEvent {
public:
    HistoryEvent() = default;

    // A listed buddy's presence change. buddy is the name as the server
    // formatted it; the normalized form is taken from it. signOnTime is the
    // server's (seconds since the epoch), idleMinutes and userClass as the
    // server reported them, queuedMessages the automatic messages waiting
    // for the buddy.
    static HistoryEvent forBuddy(HistoryEventKind kind, qint64 timeMs, const QString& bot,
        const QString& buddy, const QString& group, qint64 signOnTime, int idleMinutes,
        const QString& userClass, int queuedMessages);
    // The bot's own connection event.
    static HistoryEvent forBot(HistoryEventKind kind, qint64 timeMs, const QString& bot);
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
    HistoryEventKind kind_ = HistoryEventKind::SignOn;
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

// The form buddy names are compared in: lower-case, blanks removed.
QString HistoryName(const QString& name);

} // namespace brindle
