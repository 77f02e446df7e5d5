// The headless service's log: one plain line per event on stderr, through
// Qt's logging categories.
#pragma once

#include <QLoggingCategory>

namespace brindle {

Q_DECLARE_LOGGING_CATEGORY(lcConnection) // brindle.connection
Q_DECLARE_LOGGING_CATEGORY(lcPresence) // brindle.presence
Q_DECLARE_LOGGING_CATEGORY(lcServer) // brindle.server
Q_DECLARE_LOGGING_CATEGORY(lcSettings) // brindle.settings
Q_DECLARE_LOGGING_CATEGORY(lcRun) // brindle.run: the programs run for events
// brindle.commands: the owner's commands, the pause, messages not answered
Q_DECLARE_LOGGING_CATEGORY(lcCommands)

// Sends Qt's messages to stderr as "<category>: <text>", one line each, with
// the time in front when stderr is a terminal (the journal adds its own).
// verbose turns the debug lines of the brindle categories on.
void InstallLogHandler(bool verbose);

// One information line of category for an event that carries its own time
// (milliseconds since the epoch): the line shows that time, the one its
// message and the history show. Nothing when the category's information
// lines are off.
void LogInfoAt(const QLoggingCategory& category, const QString& text, qint64 atMs);

} // namespace brindle
