// What a program run for an event learns of it: the BRINDLE_ variables added
// to the environment it inherits.
#pragma once

#include "notify/notification.h"

#include <QProcessEnvironment>
#include <QString>

namespace brindle {

// BRINDLE_EVENT, BRINDLE_EVENT_TEXT, BRINDLE_BUDDY (as the server wrote it),
// BRINDLE_GROUP, BRINDLE_TIME (atMs as local ISO 8601 with the offset from
// UTC, to the second: 2026-12-17T21:47:30+01:00) and BRINDLE_BOT.
QProcessEnvironment RunEnvironment(PresenceEvent event, const QString& buddy, const QString& group,
    qint64 atMs, const QString& bot);

} // namespace brindle
