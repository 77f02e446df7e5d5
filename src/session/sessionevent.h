// What the session reports, as values: a front end shows them (the status
// line, a log line) and decides by their kind, never by their text.
#pragma once

#include "buddylist/listhost.h"
#include "facts/connectionend.h"
#include "facts/presencechange.h"
#include "facts/runoutcome.h"
#include "notify/plan.h"

#include <optional>
#include <variant>

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace brindle {

// A connection that ends this soon after signing on, this many times in a
// row, is worth a word in the status line.
inline constexpr int ShortSignOnsWarning = 3;
// Connections in a row that the server closed right after their sign-on:
// from the second, the name is likely signed on elsewhere.
inline constexpr int TakenOverWarning = 2;

namespace event {

// The connection changed state, to any state (the status line says nothing of
// a close); server is the host (and port) in use.
struct StateChanged {
    ConnectionState state = ConnectionState::Closed;
    QString server;
    bool operator==(const StateChanged&) const = default;
};

// The connection is up and the greeting sent: the server's sign-on answer
// is awaited (the status line says so until the sign-on or the end).
struct SigningOn {
    QString server;
    bool operator==(const SigningOn&) const = default;
};

// A log-in with values that cannot be used was refused; running says
// whether a bot goes on as it was.
struct LoginRefused {
    LoginRefusal why = LoginRefusal::None;
    // The server text as given (named when it is no host).
    QString server;
    bool running = false;
    bool operator==(const LoginRefused&) const = default;
};

struct LoggedOut {
    bool operator==(const LoggedOut&) const = default;
};

// The server accepted the log-in (its list follows). retry: the sign-on
// of an attempt the bot made again by itself, not of a log-in the user
// started.
struct SignedOn {
    bool retry = false;
    bool operator==(const SignedOn&) const = default;
};

// A connection ended with the next attempt planned.
struct ConnectionLost {
    // TakenOver: the server closed it right after its sign-on, again.
    enum class Cause { Ended, SignOnTooOften, NoAnswer, TakenOver };
    Cause cause = Cause::Ended;
    // What ended it; Ended only.
    ConnectionEnd end;
    // Whether the connection had reached the server.
    bool reachedServer = false;
    qint64 retryDelayMs = 0;
    int attempt = 0;
    // Connections in a row that ended within a minute of signing on.
    int shortInARow = 0;
    // When the next attempt is due, on the session's monotonic clock: a
    // front end that shows the wait counts down to it.
    qint64 retryDueMs = 0;
    bool operator==(const ConnectionLost&) const = default;
};

// A connection ended and nothing follows.
struct ConnectionEnded {
    ConnectionEnd end;
    bool operator==(const ConnectionEnded&) const = default;
};

// The server reported an error (code and arguments as it sent them).
struct ServerError {
    // 0 when the server sent no code or one that is no number.
    int code = 0;
    QStringList args;
    bool operator==(const ServerError&) const = default;
};

// A signed-on server did not understand a command; it goes on.
struct CommandNotUnderstood {
    int code = 0;
    QStringList args;
    bool operator==(const CommandNotUnderstood&) const = default;
};

// The server refused the screen name or the password; retriesStopped
// says whether a running log-in ended with it.
struct SignOnRefused {
    bool retriesStopped = false;
    bool operator==(const SignOnRefused&) const = default;
};

// A listed buddy's presence changed, and what the bot did about it: the
// front ends show the plan, they never decide again.
struct Presence {
    PresenceChange change;
    NotifyPlan plan;
    bool operator==(const Presence&) const = default;
};

// Automatic messages held for a sign-on that did not come in time.
struct MessagesGivenUp {
    int count = 0;
    qint64 afterMs = 0;
    bool operator==(const MessagesGivenUp&) const = default;
};

// A command over the server's size limit was not sent.
struct CommandTooLarge {
    qsizetype size = 0;
    qsizetype limit = 0;
    bool operator==(const CommandTooLarge&) const = default;
};

// The buddy list with the user's changes is over the server's size limit:
// not stored there, so the changes live only in the bot.
struct ListNotStored {
    qsizetype size = 0;
    qsizetype limit = 0;
    bool operator==(const ListNotStored&) const = default;
};

// Automatic messages longer than the server takes are cut to fit; said
// once.
struct MessagesCut {
    bool operator==(const MessagesCut&) const = default;
};

// The messages of several events to one recipient were queued as one
// digest, in ims instant messages.
struct DigestQueued {
    QString recipient;
    int events = 0;
    int ims = 0;
    bool operator==(const DigestQueued&) const = default;
};

// A program run for an event failed (it could not start, exited with
// another status than 0, or was ended after its time): the warning names it,
// its status and its first line of output.
struct RunFailed {
    RunOutcome outcome;
    bool operator==(const RunFailed&) const = default;
};

// More programs were asked for at once than wait their turn: these were not
// run.
struct RunsGivenUp {
    int count = 0;
    bool operator==(const RunsGivenUp&) const = default;
};

// Notifications are paused until then (wall clock); by: the owner who
// asked over IM, empty when asked at the bot.
struct NotificationsPaused {
    qint64 untilMs = 0;
    QString by;
    // When it was asked (wall clock): an end on another day is said with
    // its date.
    qint64 askedAtMs = 0;
    // A pause already running ends later and holds: the one asked for was
    // shorter.
    bool longerHeld = false;
    // The automatic messages waiting to be sent when it began, dropped.
    int dropped = 0;
    bool operator==(const NotificationsPaused&) const = default;
};

// Notifications go on again; by: the owner who asked over IM, empty when
// asked at the bot or when the pause's time ran out.
struct NotificationsResumed {
    QString by;
    bool operator==(const NotificationsResumed&) const = default;
};

// A message from someone not in "Person To Msg" was not answered (said once
// an hour per sender; its text is never kept).
struct StrangerIgnored {
    QString sender;
    bool operator==(const StrangerIgnored&) const = default;
};

// An owner sent more commands in a minute than are answered (said once a
// minute).
struct CommandsDropped {
    QString owner;
    bool operator==(const CommandsDropped&) const = default;
};

// The presence history stopped working (or could not start): said once,
// until it works again; the bot goes on without it. The history's own log
// says it as well.
struct HistoryUnavailable {
    QString reason;
    bool operator==(const HistoryUnavailable&) const = default;
};

// The history's file was removed or replaced while open: the history goes on
// in the file now at the path; text says which.
struct HistoryReopened {
    QString text;
    bool operator==(const HistoryReopened&) const = default;
};

// An owner's watch was told, or a message left was passed on to its buddy
// (its text is never in the event); failure: not now, the history would not
// let it go, and it waits for a later sign-on (it is never told twice).
struct ErrandTold {
    // A message left, else a watch.
    bool message = false;
    QString owner;
    QString buddy;
    QString failure;
    bool operator==(const ErrandTold&) const = default;
};

// The quiet hours that held messages for recipient ended: a summary of them
// went to the send path.
struct QuietSummarySent {
    QString recipient;
    int events = 0;
    // "23:00-07:00"
    QString hours;
    bool operator==(const QuietSummarySent&) const = default;
};

// A problem met in the buddy list while the server's frames were handled
// (the user's own edits say theirs in what the edit returns): shown in an
// error box that never holds the bot.
struct ListProblemMet {
    ListProblem problem = ListProblem::NoGroupForBuddy;
    bool operator==(const ListProblemMet&) const = default;
};

} // namespace event

using SessionEvent = std::variant<event::StateChanged, event::SigningOn, event::LoginRefused,
    event::LoggedOut, event::SignedOn, event::ConnectionLost, event::ConnectionEnded,
    event::ServerError, event::CommandNotUnderstood, event::SignOnRefused, event::Presence,
    event::MessagesGivenUp, event::CommandTooLarge, event::ListNotStored, event::MessagesCut,
    event::DigestQueued, event::RunFailed, event::RunsGivenUp, event::NotificationsPaused,
    event::NotificationsResumed, event::StrangerIgnored, event::CommandsDropped,
    event::HistoryUnavailable, event::HistoryReopened, event::ErrandTold, event::QuietSummarySent,
    event::ListProblemMet>;

// Why a log-in's values cannot be used, as the start of a sentence.
QString LoginRefusalText(LoginRefusal why, const QString& server);

// A box that never holds the bot, as the window shows it and the service
// logs it: an information (one at a time) or an error.
struct Notice {
    enum class Kind { Information, Error };
    QString title;
    QString text;
    Kind kind = Kind::Information;
    bool operator==(const Notice&) const = default;
};
// "Brindle Bot Logged In" once per log-in the user started: a retry signs on
// without a word (a weekend of drops must not leave a pile of boxes). An
// error box, titled "Error", for a problem met in the buddy list. Nothing
// for every other event.
std::optional<Notice> NoticeOf(const SessionEvent& event);

// What an event is about, for a log's category.
enum class EventKind { Connection, Server, Presence, Run, Commands, History };
EventKind KindOf(const SessionEvent& event);

// The status-line sentence of an event, plain text (server text made
// visible); empty for an event the status line does not show.
QString StatusLine(const SessionEvent& event);
// The same sentence said at nowMs (the session's monotonic clock): a retry's
// wait is what is left of it until its due time, never below 0.
QString StatusLine(const SessionEvent& event, qint64 nowMs);

} // namespace brindle

Q_DECLARE_METATYPE(brindle::SessionEvent)
