// Who hears about a presence change, and how: the user's choices as one
// value (NotifyRules) and the plan a change makes of them (PlanNotification).
// Pure: no connection, no clock of its own, no front end.
#pragma once

#include "notify/notification.h"

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

namespace brindle {

// The choices the plan is made from. The text values are read once when
// they change, not at every presence change.
class NotifyRules {
public:
    // The presence changes that notify (signon alone by default).
    void setEvents(const QList<NotifyEvent>& events) { events_ = events; }
    const QList<NotifyEvent>& events() const { return events_; }
    bool chose(NotifyEvent event) const { return events_.contains(event); }

    // "Person To Msg": screen names separated by commas (ParseRecipients).
    void setRecipients(const QString& text);
    const QString& recipientsText() const { return recipientsText_; }
    // The names as ParseRecipients gave them, {buddy} included.
    const QStringList& recipients() const { return recipients_.names; }
    // Why the value cannot be used as written; empty when it can.
    const QString& recipientsError() const { return recipients_.error; }

    // The automatic message, line ends as CR LF; a template (ExpandTemplate).
    void setMessage(const QString& text);
    const QString& message() const { return message_; }
    // Whether the message holds no brace: it goes as it stands, no clock
    // read, no template expanded.
    bool messageIsPlain() const { return messagePlain_; }

    // Messages are sent for the chosen events ("Start Brindle").
    void setSending(bool on) { sending_ = on; }
    bool sending() const { return sending_; }
    // The sound plays once with every chosen event.
    void setSound(bool on) { sound_ = on; }
    bool sound() const { return sound_; }
    // A desktop pop-up shows every chosen event.
    void setPopup(bool on) { popup_ = on; }
    bool popup() const { return popup_; }

private:
    QList<NotifyEvent> events_ { NotifyEvent::SignOn };
    QString recipientsText_;
    Recipients recipients_ = ParseRecipients(QString());
    QString message_;
    bool messagePlain_ = true;
    bool sending_ = false;
    bool sound_ = false;
    bool popup_ = false;
};

// What happened, as the plan needs it.
struct PresenceFacts {
    // The event the change is; none for a change no notification is made
    // for (going away, going idle).
    std::optional<NotifyEvent> event;
    // The buddy as the server wrote the name, and the group shown.
    QString buddy;
    QString group;
    // When the bot learned of it, milliseconds since the epoch ({time}).
    qint64 atMs = 0;
};

// One automatic message: to whom, and its text.
struct Delivery {
    QString recipient;
    QString text;
    bool operator==(const Delivery&) const = default;
};

// What one presence change makes the bot do.
struct NotifyPlan {
    // The event, when the user chose it; nothing else is planned otherwise.
    std::optional<NotifyEvent> event;
    // One message per recipient, in the order written; none when sending is
    // off.
    QList<Delivery> messages;
    bool popup = false;
    bool sound = false;

    bool chosen() const { return event.has_value(); }
    bool operator==(const NotifyPlan&) const = default;
};

NotifyPlan PlanNotification(const NotifyRules& rules, const PresenceFacts& facts);

// What is wrong with a Notify value, naming the key and the known words;
// empty when every word names an event.
QString NotifyError(const NotifyChoice& choice);

} // namespace brindle
