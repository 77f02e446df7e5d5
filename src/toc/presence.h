// A change in a listed buddy's presence, as the client saw it.
#pragma once

#include "protocol/notification.h"

#include <optional>

#include <QMetaType>
#include <QString>

namespace brindle {

struct PresenceChange {
    enum class Kind { SignedOn, SignedOff, Away, Back, Idle, NoLongerIdle };
    Kind kind = Kind::SignedOn;
    // The name as the server wrote it.
    QString buddy;
    // The group of the stored list the buddy is shown under.
    QString group;
    // Seconds since the epoch; 0 when unknown.
    qint64 signOnTime = 0;
    int idleMinutes = 0;
    // Whether automatic messages were handed to the pacer for it, and how
    // many (one per recipient; only for the events the user chose).
    bool messageQueued = false;
    int messages = 0;
    // The user class as the server reported it.
    QString userClass;
    // When the bot learned of it: milliseconds since the epoch, read once
    // for the change (its message's {time}, the history, the log).
    qint64 atMs = 0;
    bool operator==(const PresenceChange&) const = default;
};

// The event a presence change is, if it is one a message can be sent for
// (going away or idle is none).
inline std::optional<NotifyEvent> NotifyEventOf(PresenceChange::Kind kind)
{
    switch (kind) {
    case PresenceChange::Kind::SignedOn:
        return NotifyEvent::SignOn;
    case PresenceChange::Kind::SignedOff:
        return NotifyEvent::SignOff;
    case PresenceChange::Kind::Back:
        return NotifyEvent::Back;
    case PresenceChange::Kind::NoLongerIdle:
        return NotifyEvent::Unidle;
    case PresenceChange::Kind::Away:
    case PresenceChange::Kind::Idle:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace brindle

Q_DECLARE_METATYPE(brindle::PresenceChange)
