// A change in a listed buddy's presence, as the client saw it.
#pragma once

#include "facts/namekey.h"
#include "facts/presenceevent.h"

#include <QMetaType>
#include <QString>

namespace brindle {

struct PresenceChange {
    PresenceEvent kind = PresenceEvent::SignOn;
    // The name as the server wrote it (a departing buddy: as shown).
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
    // The keys of buddy and group, made where the names came in: the rules
    // and the history look them up by these.
    NameKey buddyKey {};
    NameKey groupKey {};
    bool operator==(const PresenceChange&) const = default;
};

} // namespace brindle

Q_DECLARE_METATYPE(brindle::PresenceChange)
