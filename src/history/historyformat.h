// The lines of "--history" and "--last-seen": text for people, JSON Lines
// for programs. Each function gives one line without its line break.
#pragma once

#include "history/historyevent.h"
#include "history/historystore.h"

#include <QString>

namespace brindle {

// "2026-12-16T20:30:05.123Z": UTC, milliseconds.
QString IsoUtcTime(qint64 timeMs);
// "2026-12-16 21:30:05" in the local time zone.
QString LocalTimeText(qint64 timeMs);
// text as a JSON string, quotes included; a null string is null.
QString JsonString(const QString& text);

// "2026-12-16 21:30:05  Alice  signed on  Friends"; the bot's own events
// name the bot: "2026-12-16 21:30:05  MyBot  bot lost the connection".
QString HistoryTextLine(const HistoryEvent& event);
// {"time":…,"bot":…,"buddy":…,"group":…,"event":…,"signon_time":…,
// "idle":…,"class":…,"messages":…}
QString HistoryJsonLine(const HistoryEvent& event);

// "Alice  online now" or "Bob  last seen 2026-12-16 21:30:05".
QString LastSeenTextLine(const BuddyLastSeen& seen);
// {"buddy":…,"online":…,"last_seen":…} (null while online).
QString LastSeenJsonLine(const BuddyLastSeen& seen);

} // namespace brindle
