// The owner's commands over IM: who may ask (IsOwner), what a message asks
// (ReadCommand), the answer made of the facts the session hands over
// (AnswerCommand) and the instant messages that carry it (ReplyIms). Pure:
// no connection, no clock of its own, no front end.
#pragma once

#include "facts/namekey.h"

#include <functional>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace brindle {

// A message read as a command: its first word, lower-cased, and the rest.
struct OwnerCommand {
    QString word;
    QString argument;
    bool operator==(const OwnerCommand&) const = default;
};

// The tags of the message's HTML stripped (a <BR> is a blank), the entities
// &amp; &lt; &gt; &quot; &#39; &nbsp; and &#NNN; decoded, blanks collapsed
// and trimmed; an empty word when nothing is left.
OwnerCommand ReadCommand(const QString& html);

// Whether the sender is one of the screen names of the general "Person To
// Msg", by their keys (ParseRecipients': {buddy} has none), so compared
// without regard to letter case and blanks.
bool IsOwner(const NameKey& sender, const QList<NameKey>& owners);

// A buddy of the online tree.
struct OnlineBuddy {
    // As the server wrote the name, and the group shown.
    QString name;
    QString group;
    // Milliseconds since the epoch; none when the server sent no sign-on
    // time.
    std::optional<qint64> signOnMs;
    bool away = false;
    int idleMinutes = 0;
    // The name's key.
    NameKey key {};
};

// The presence history's last sighting of a buddy.
struct Sighting {
    // The name as the history keeps it.
    QString name;
    qint64 atMs = 0;
};

// What the answers are made of.
struct CommandFacts {
    // Now, milliseconds since the epoch (times are shown in local time, with
    // the date when not today's).
    qint64 nowMs = 0;
    // In the online tree's order.
    QList<OnlineBuddy> online;
    bool historyOn = false;
    // Asked only while the history is on, with the key of the name asked
    // for; none: never seen.
    std::function<std::optional<Sighting>(const NameKey& name)> lastSeen;
    // A buddy of the stored list by key: the name as listed; none when the
    // name is not on it (its presence is never heard of).
    std::function<std::optional<QString>(const NameKey& name)> listedName;
    // The end of the pause; a time gone by is no pause.
    std::optional<qint64> pausedUntilMs;
    // The end of the general quiet hours, while they hold now.
    std::optional<qint64> quietUntilMs;
    QString botName;
    qint64 signedOnMs = 0;
    int messagesSent = 0;
    QString version;
};

// A change of the pause, which the caller applies.
struct PauseChange {
    // Paused until then; none: resumed.
    std::optional<qint64> untilMs;
    bool operator==(const PauseChange&) const = default;
};

struct CommandAnswer {
    // The reply, one line each; none for a message that holds no word.
    QStringList lines;
    std::optional<PauseChange> pause;
};

inline constexpr int DefaultPauseMinutes = 60;
inline constexpr int MaxPauseMinutes = 1440;
// How much of an unknown command word the reply repeats.
inline constexpr int MaxQuotedWord = 32;

CommandAnswer AnswerCommand(const OwnerCommand& command, const CommandFacts& facts);

// "HH:MM" in local time; "YYYY-MM-DD HH:MM" for a time on another day than
// now (yesterday evening as well as tomorrow morning).
QString CommandTime(qint64 atMs, qint64 nowMs);

// The end of the pause once a pause until askedMs is asked for: a pause
// still running that ends later holds (resume ends it), so no one shortens
// another's pause by asking for a shorter one.
qint64 PauseEnd(std::optional<qint64> pausedUntilMs, qint64 nowMs, qint64 askedMs);

// A line as IM text: "&", "<" and ">" escaped; a NUL, which the sender's
// message may hold and which would end the command line, left out.
QString HtmlEscaped(const QString& text);

// The reply as toc_send_im commands to the sender's compact name, each an
// auto-response (which a bot among the owners never answers back): each line
// HTML-escaped, the lines joined with <BR>, as many whole lines in each IM
// as a frame takes (a line too long for one alone is cut).
QList<QByteArray> ReplyIms(const QString& sender, const QStringList& lines);

} // namespace brindle
