// A change in a listed buddy's presence, as the client saw it.
#pragma once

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
    // The user class as the server reported it.
    QString userClass;
    // When the bot learned of it: milliseconds since the epoch, read once
    // for the change (its message's {time}, the history, the log).
    qint64 atMs = 0;
    bool operator==(const PresenceChange&) const = default;
};

} // namespace brindle

Q_DECLARE_METATYPE(brindle::PresenceChange)
