// Who hears about a presence change, and how: the user's choices as one
// value (NotifyRules: [General], and rules per group and per buddy) and the
// plan a change makes of them (PlanNotification). Pure: no connection, no
// clock of its own, no front end.
#pragma once

#include "facts/presencechange.h"
#include "notify/notification.h"
#include "notify/quiethours.h"

#include <optional>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

namespace brindle {

// The choices of one group or one buddy. A key it does not hold is decided
// further out: a buddy's rule wins over its group's, which wins over the
// general choices.
struct NotifyRule {
    std::optional<QList<PresenceEvent>> events; // Notify; empty: quiet
    std::optional<QString> recipients; // User
    std::optional<QString> message; // Msg
    std::optional<bool> popup; // Popup
    std::optional<QString> run; // Run
    // QuietHours as written (ParseQuietHours); empty: none, whatever the
    // rules further out say.
    std::optional<QString> quietHours = std::nullopt;
    std::optional<int> digest = std::nullopt; // Digest, seconds
    bool operator==(const NotifyRule&) const = default;
};

// A rule section of the settings: [Group NAME] or [Buddy NAME].
struct SectionRule {
    enum class Scope { Group, Buddy };
    Scope scope = Scope::Buddy;
    // The name as the section writes it.
    QString name;
    NotifyRule rule;
    bool operator==(const SectionRule&) const = default;
};

// Where a key of the rule that applies comes from.
enum class RuleSource { General, Group, Buddy };

// The rule that applies, every key held, and where each key comes from.
struct EffectiveRule {
    NotifyRule rule;
    RuleSource events = RuleSource::General;
    RuleSource recipients = RuleSource::General;
    RuleSource message = RuleSource::General;
    RuleSource popup = RuleSource::General;
    RuleSource run = RuleSource::General;
    RuleSource quietHours = RuleSource::General;
    bool operator==(const EffectiveRule&) const = default;
};

// The choices the plan is made from. The text values are read once when
// they change, not at every presence change.
class NotifyRules {
public:
    NotifyRules();

    // The presence changes that notify (signon alone by default).
    void setEvents(const QList<PresenceEvent>& events);
    const QList<PresenceEvent>& events() const { return *general_.events; }
    bool chose(PresenceEvent event) const { return events().contains(event); }

    // "Person To Msg": screen names separated by commas (ParseRecipients).
    void setRecipients(const QString& text);
    const QString& recipientsText() const { return *general_.recipientsText; }
    // The names as ParseRecipients gave them, {buddy} included.
    const QStringList& recipients() const { return general_.recipients->names; }
    // Their keys (the owners' of the commands over IM).
    const QList<NameKey>& recipientKeys() const { return general_.recipients->keys; }
    // Why the value cannot be used as written; empty when it can.
    const QString& recipientsError() const { return general_.recipients->error; }

    // The automatic message, line ends as CR LF; a template (ExpandTemplate).
    void setMessage(const QString& text);
    const QString& message() const { return *general_.message; }
    // Whether the message holds no brace: it goes as it stands, no clock
    // read, no template expanded.
    bool messageIsPlain() const { return general_.messagePlain; }

    // Messages are sent for the chosen events ("Start Brindle").
    void setSending(bool on) { sending_ = on; }
    bool sending() const { return sending_; }
    // The sound plays once with every chosen event.
    void setSound(bool on) { sound_ = on; }
    bool sound() const { return sound_; }
    // A desktop pop-up shows every chosen event.
    void setPopup(bool on) { general_.popup = on; }
    bool popup() const { return *general_.popup; }
    // A program run on every chosen event, as written (shell words).
    void setRun(const QString& command) { general_.run = command; }
    const QString& run() const { return *general_.run; }
    // The digest window, in seconds: the messages of the events for a
    // recipient within that much of the first go as one (0: each its own).
    void setDigest(int seconds) { general_.digest = seconds; }
    int digest() const { return *general_.digest; }

    // Until then (wall clock, milliseconds since the epoch) no event sends a
    // message, shows a pop-up, plays the sound or runs a program; none: not
    // paused.
    void setPausedUntil(std::optional<qint64> untilMs) { pausedUntil_ = untilMs; }
    const std::optional<qint64>& pausedUntil() const { return pausedUntil_; }
    bool pausedAt(qint64 atMs) const { return pausedUntil_ && atMs < *pausedUntil_; }

    // The general quiet hours; none by default. During the quiet hours of
    // the rule that applies, an event sends nothing, shows no pop-up, plays
    // no sound and runs no program: its messages are held for a summary.
    void setQuietHours(const std::optional<QuietHours>& hours);
    const std::optional<QuietHours>& quietHours() const { return *general_.quietHours; }
    // The local time quiet hours are read in: the system's by default.
    void setTimeZone(const QTimeZone& zone) { zone_ = zone; }
    const QTimeZone& timeZone() const { return zone_; }
    // The end of the general quiet hours that hold atMs; none when they do
    // not.
    std::optional<qint64> quietUntil(qint64 atMs) const;

    // The rules of groups and buddies, by the key of the name (matched
    // without regard to letter case and blanks). Setting a name's rule again
    // replaces it.
    void setGroupRule(const NameKey& name, const NotifyRule& rule);
    void setBuddyRule(const NameKey& name, const NotifyRule& rule);
    void removeGroupRule(const NameKey& name);
    void removeBuddyRule(const NameKey& name);
    void clearRules();
    // Every rule of sections, replacing those held; a later section for the
    // same name (without regard to letter case and blanks) is ignored.
    void setSectionRules(const QList<SectionRule>& sections);
    // The rule of that name, if any, as it was set.
    std::optional<NotifyRule> groupRule(const NameKey& name) const;
    std::optional<NotifyRule> buddyRule(const NameKey& name) const;
    // A group's or a buddy's rule as the user sets it, in place of the one
    // held (whichever section of the name it came from); none, or a rule
    // holding no key, removes it. The name, as written, is among the changed
    // sections from then on.
    void setRule(
        SectionRule::Scope scope, const QString& name, const std::optional<NotifyRule>& rule);
    // The groups and buddies whose rule was set since the sections were
    // read (setSectionRules), in the order first set and named as then, each
    // with the rule it holds now (one holding no key: it has none).
    QList<SectionRule> changedSections() const;
    // What applies to the buddy shown under group, key by key: the buddy's
    // own rule, its group's, the general choices. No buddy (an empty key) is
    // no buddy's rule (what a buddy of the group without one gets), no group
    // none either (what a group without a rule gets).
    EffectiveRule effectiveRule(const NameKey& buddy, const NameKey& group) const;
    bool hasRules() const { return !groups_.isEmpty() || !buddies_.isEmpty(); }

    // Whether no event of the buddy (shown under group) notifies at all.
    bool isQuiet(const NameKey& buddy, const NameKey& group) const;

private:
    friend struct PlanAccess;
    // One scope's choices with the texts read.
    struct Scope {
        NotifyRule rule;
        std::optional<QList<PresenceEvent>> events;
        std::optional<QString> recipientsText;
        std::optional<Recipients> recipients;
        std::optional<QString> message;
        bool messagePlain = true;
        std::optional<bool> popup;
        std::optional<QString> run;
        // Held: QuietHours was given, as written and as read (none when
        // empty or unusable).
        std::optional<QString> quietHoursText;
        std::optional<std::optional<QuietHours>> quietHours;
        std::optional<int> digest;
    };
    static Scope compile(const NotifyRule& rule);
    const Scope* groupScope(const NameKey& group) const;
    const Scope* buddyScope(const NameKey& buddy) const;

    Scope general_;
    bool sending_ = false;
    bool sound_ = false;
    std::optional<qint64> pausedUntil_;
    QTimeZone zone_ = QTimeZone::systemTimeZone();
    QHash<NameKey, Scope> groups_;
    QHash<NameKey, Scope> buddies_;
    // The names setRule was given, their rules left empty.
    QList<SectionRule> changed_;
};

// One automatic message: to whom, and its text.
struct Delivery {
    QString recipient;
    QString text;
    bool operator==(const Delivery&) const = default;
};

// What one presence change makes the bot do.
struct NotifyPlan {
    // The event, when the rules that apply chose it; nothing else is
    // planned otherwise.
    std::optional<PresenceEvent> event;
    // One message per recipient, in the order written; none when sending is
    // off.
    QList<Delivery> messages;
    // The "Person To Msg" they go to, as written (its own rule's, its
    // group's or the general one), for a log line; empty when no message is
    // planned.
    QString recipientsText;
    bool popup = false;
    bool sound = false;
    // The program to run, as written (shell words); empty for none.
    QString run;
    // The event was chosen while notifications were paused: nothing is done.
    bool paused = false;
    // The event was chosen during these quiet hours (of the rule that
    // applies): nothing is done now, and the messages it would have sent
    // (held, one per recipient) wait for the recipients' summaries.
    std::optional<QuietHours> quietHours;
    QList<Delivery> held;
    // The digest window of its rule, in seconds (0: the messages go each on
    // its own unless a window is open for their recipient).
    int digestSeconds = 0;

    bool chosen() const { return event.has_value(); }
    bool operator==(const NotifyPlan&) const = default;
};

// The plan of a change: its kind, the buddy and the group (as written, and
// their keys the rules are looked up by) and when the bot learned of it
// ({time}).
NotifyPlan PlanNotification(const NotifyRules& rules, const PresenceChange& change);

// What is wrong with a Notify value, naming the key and the known words;
// empty when every word names an event.
QString NotifyError(const NotifyChoice& choice);

} // namespace brindle
