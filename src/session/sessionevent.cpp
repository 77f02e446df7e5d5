#include "session/sessionevent.h"

#include "commands/commandlimits.h"
#include "commands/ownercommands.h"
#include "protocol/servermessage.h"
#include "runner/programrunner.h"
#include "session/serverstatus.h"

#include <algorithm>

namespace brindle {

namespace {

// "8 s" below two minutes, "5 min" from there.
QString Delay(qint64 ms)
{
    // Rounds to the nearest second first and picks the unit from that: 119499 ms is "119 s", while
    // 119500 ms rounds to 120 and becomes "2 min". Minutes round to the nearest as well, so 300000
    // ms is "5 min".
    const qint64 seconds = (ms + 500) / 1000;
    if (seconds < 120)
        return QString::number(seconds) + QStringLiteral(" s");
    return QString::number((seconds + 30) / 60) + QStringLiteral(" min");
}

// "1 program", "2 programs".
QString Counted(qint64 count, const char* one, const char* many)
{
    return QString::number(count) + QLatin1Char(' ') + QLatin1StringView(count == 1 ? one : many);
}

QString LowerFirst(const QString& text)
{
    // at(0) needs at least one character, so empty text leaves before it.
    if (text.isEmpty())
        return text;
    return text.at(0).toLower() + text.mid(1);
}

// Why a connection ended, as a sentence's start; the system's words for a
// failure follow its cause. Empty for an end that needs no word.
QString Words(const ConnectionEnd& end)
{
    using Cause = ConnectionEnd::Cause;
    QString words;
    switch (end.cause) {
    case Cause::Replaced:
        return {};
    case Cause::ClosedByServer:
        words = QStringLiteral("Closed by the server");
        break;
    case Cause::Refused:
        words = QStringLiteral("Connection refused");
        break;
    case Cause::HostNotFound:
        words = QStringLiteral("Host not found");
        break;
    case Cause::TimedOut:
        words = QStringLiteral("Connection timed out");
        break;
    case Cause::NetworkError:
        words = QStringLiteral("Network error");
        break;
    case Cause::Failed:
        words = QStringLiteral("Connection failed");
        break;
    case Cause::LoggedOut:
        words = QStringLiteral("Logged out");
        break;
    case Cause::NoAnswer:
        words = QStringLiteral("No answer from the server during sign-on");
        break;
    case Cause::WrongPassword:
        words = QStringLiteral("Wrong screen name or password");
        break;
    case Cause::SignOnTooOften:
        words = QStringLiteral("Signing on too often");
        break;
    case Cause::SignedOffByServer:
        words = QStringLiteral("signed off by the server");
        break;
    case Cause::ProtocolViolation:
        words = QStringLiteral("The server sent data that is not TOC");
        break;
    }
    if (!end.detail.isEmpty())
        words += QStringLiteral(": ") + end.detail;
    return words;
}

// Escapes each argument on its own, so a trailing NUL is dropped from every one of them and not
// just from the last.
QStringList Visible(const QStringList& parts)
{
    QStringList shown;
    shown.reserve(parts.size());
    for (const QString& part : parts)
        shown.append(VisibleText(part));
    return shown;
}

struct Sentence {
    QString operator()(const event::StateChanged& e) const
    {
        switch (e.state) {
        case ConnectionState::Connecting:
            return QStringLiteral("Connecting to ") + e.server + QStringLiteral("...");
        case ConnectionState::Connected:
            return QStringLiteral("Connected to ") + e.server;
        case ConnectionState::Closed:
            break;
        }
        return {};
    }
    QString operator()(const event::SigningOn& e) const
    {
        return QStringLiteral("Signing on to ") + e.server + QStringLiteral("...");
    }
    QString operator()(const event::LoginRefused& e) const
    {
        return LoginRefusalText(e.why, e.server)
            + (e.running ? QStringLiteral("; not used (the bot goes on as it was).")
                         : QStringLiteral("; not connecting."));
    }
    QString operator()(const event::LoggedOut&) const { return QStringLiteral("Logged out"); }
    QString operator()(const event::SignedOn&) const { return QStringLiteral("Signed on"); }
    QString operator()(const event::ConnectionLost& e) const
    {
        const QString when = QStringLiteral("trying again in ") + Delay(e.retryDelayMs)
            + QStringLiteral(" (attempt ") + QString::number(e.attempt) + QLatin1Char(')');
        QString text;
        switch (e.cause) {
        case event::ConnectionLost::Cause::SignOnTooOften:
            text = QStringLiteral("The server says the bot signs on too often; ") + when;
            break;
        case event::ConnectionLost::Cause::NoAnswer:
            text = QStringLiteral("No answer from the server during sign-on; ") + when;
            break;
        case event::ConnectionLost::Cause::TakenOver:
            // The server keeps the newest session of a name: the user's
            // other client and the bot's reconnect would take turns.
            return QStringLiteral("Signed on elsewhere? The server closed the connection right "
                                  "after sign-on; trying again in ")
                + Delay(e.retryDelayMs);
        case event::ConnectionLost::Cause::Ended: {
            const QString said = Words(e.end);
            const QString why = said.isEmpty() ? QStringLiteral("closed") : LowerFirst(said);
            text = (e.reachedServer ? QStringLiteral("Connection lost (")
                                    : QStringLiteral("Could not connect ("))
                + why + QStringLiteral("); ") + when;
            break;
        }
        }
        if (e.shortInARow >= ShortSignOnsWarning) {
            text += QStringLiteral(". The connection ended within a minute of signing on ")
                + QString::number(e.shortInARow)
                + QStringLiteral(" times in a row: is this screen name signed on elsewhere?");
        }
        return text;
    }
    QString operator()(const event::ConnectionEnded& e) const { return Words(e.end); }
    QString operator()(const event::ServerError& e) const
    {
        // Before the sign-on is in, an older server answers a name it still
        // holds a session of (one taken over) with 989, and keeps doing so.
        if (e.code == int(server::ErrorCode::UnknownSignOn))
            return QStringLiteral("The server refused the sign-on (error 989); it may still hold "
                                  "an older session of this name");
        const QString text = ServerErrorText(e.code, Visible(e.args));
        if (e.code == 0)
            return QStringLiteral("Error: ") + text;
        return QStringLiteral("Error ") + QString::number(e.code) + QStringLiteral(": ") + text;
    }
    QString operator()(const event::CommandNotUnderstood& e) const
    {
        const QString detail = VisibleText(e.args.join(QLatin1Char(':')));
        return QStringLiteral("The server did not understand a command (") + QString::number(e.code)
            + (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail) + QLatin1Char(')');
    }
    QString operator()(const event::SignOnRefused& e) const
    {
        if (!e.retriesStopped)
            return {};
        return QStringLiteral("Wrong screen name or password; not trying again");
    }
    // Presence is shown in the lists, not in the status line.
    QString operator()(const event::Presence&) const { return {}; }
    QString operator()(const event::MessagesGivenUp& e) const
    {
        const qint64 minutes = (e.afterMs + 30'000) / 60'000;
        return Counted(e.count, "automatic message", "automatic messages")
            + QStringLiteral(" given up after ") + Counted(minutes, "minute", "minutes")
            + QStringLiteral(" offline");
    }
    QString operator()(const event::DigestQueued& e) const
    {
        return QStringLiteral("Queued a digest of %1 events to ").arg(e.events) + e.recipient;
    }
    QString operator()(const event::CommandTooLarge& e) const
    {
        return QStringLiteral("Not sent: a command of %1 bytes is over the server's limit of %2 "
                              "(a buddy list this large cannot be stored on the server)")
            .arg(e.size)
            .arg(e.limit);
    }
    QString operator()(const event::ListNotStored& e) const
    {
        return QStringLiteral("Buddy list not stored on the server: at %1 bytes it is over the "
                              "server's limit of %2, so the changes made here are kept only "
                              "while the bot runs")
            .arg(e.size)
            .arg(e.limit);
    }
    QString operator()(const event::MessagesCut&) const
    {
        return QStringLiteral("Messages longer than the server takes are cut to fit");
    }
    QString operator()(const event::RunFailed& e) const
    {
        return QStringLiteral("Run: ") + WarningText(e.outcome);
    }
    QString operator()(const event::RunsGivenUp& e) const
    {
        return QStringLiteral("Run: ") + Counted(e.count, "program", "programs")
            + QStringLiteral(" not run, %1 already waiting").arg(ProgramRunner::MaxWaiting);
    }
    QString operator()(const event::NotificationsPaused& e) const
    {
        const QString until = CommandTime(e.untilMs, e.askedAtMs);
        const QString dropped = e.dropped > 0 ? QStringLiteral("; ")
                + Counted(e.dropped, "message", "messages") + QStringLiteral(" waiting dropped")
                                              : QString();
        if (e.longerHeld)
            return QStringLiteral("Notifications stay paused until ") + until
                + QStringLiteral(", longer than asked") + By(e.by) + dropped;
        return QStringLiteral("Notifications paused until ") + until + By(e.by) + dropped;
    }
    QString operator()(const event::NotificationsResumed& e) const
    {
        return QStringLiteral("Notifications resumed") + By(e.by);
    }
    QString operator()(const event::StrangerIgnored& e) const
    {
        return StrangerIgnoredLine(e.sender);
    }
    QString operator()(const event::CommandsDropped& e) const
    {
        return CommandsDroppedLine(e.owner);
    }
    QString operator()(const event::HistoryUnavailable& e) const
    {
        return QStringLiteral("No presence history (") + e.reason
            + QStringLiteral("); the bot goes on without it");
    }
    // An error box says it (NoticeOf).
    QString operator()(const event::ListProblemMet&) const { return {}; }
    QString operator()(const event::HistoryReopened& e) const
    {
        return QStringLiteral("Presence history: ") + e.text;
    }
    QString operator()(const event::ErrandTold& e) const
    {
        if (!e.failure.isEmpty())
            return (e.message ? QStringLiteral("A message from %1 to %2 not passed on now (")
                              : QStringLiteral("A watch of %1 on %2 not told now ("))
                       .arg(e.owner, e.buddy)
                + e.failure + QStringLiteral("); it waits for a later sign-on");
        if (e.message)
            return QStringLiteral("Passed a message from %1 to %2").arg(e.owner, e.buddy);
        return QStringLiteral("Told %1 that %2 is online").arg(e.owner, e.buddy);
    }
    QString operator()(const event::QuietSummarySent& e) const
    {
        return QStringLiteral("Quiet hours %1 over: summary of %2 to %3")
            .arg(e.hours, Counted(e.events, "event", "events"), e.recipient);
    }

private:
    static QString By(const QString& who)
    {
        // The leading space belongs to the part that may be missing, so an empty name leaves no
        // stray space behind.
        return who.isEmpty() ? QString() : QStringLiteral(" by ") + who;
    }
};

} // namespace

// The server text is used only for NotAServer, and None gives an empty string.
QString LoginRefusalText(LoginRefusal why, const QString& server)
{
    switch (why) {
    case LoginRefusal::ScreenNameNotLatin1:
        return QStringLiteral("The screen name holds characters the server cannot take "
                              "(only ISO-8859-1 is possible)");
    case LoginRefusal::PasswordNotLatin1:
        return QStringLiteral("The password holds characters the server cannot take "
                              "(only ISO-8859-1 is possible)");
    case LoginRefusal::NotAServer:
        return QLatin1Char('"') + server + QStringLiteral("\" is not a server (host or host:port)");
    case LoginRefusal::None:
        break;
    }
    return {};
}

EventKind KindOf(const SessionEvent& event)
{
    if (std::holds_alternative<event::ServerError>(event)
        || std::holds_alternative<event::CommandNotUnderstood>(event))
        return EventKind::Server;
    if (std::holds_alternative<event::Presence>(event)
        || std::holds_alternative<event::DigestQueued>(event))
        return EventKind::Presence;
    if (std::holds_alternative<event::RunFailed>(event)
        || std::holds_alternative<event::RunsGivenUp>(event))
        return EventKind::Run;
    if (std::holds_alternative<event::NotificationsPaused>(event)
        || std::holds_alternative<event::NotificationsResumed>(event)
        || std::holds_alternative<event::StrangerIgnored>(event)
        || std::holds_alternative<event::CommandsDropped>(event)
        || std::holds_alternative<event::ErrandTold>(event))
        return EventKind::Commands;
    if (std::holds_alternative<event::HistoryUnavailable>(event)
        || std::holds_alternative<event::HistoryReopened>(event))
        return EventKind::History;
    return EventKind::Connection;
}

std::optional<Notice> NoticeOf(const SessionEvent& event)
{
    if (const auto* problem = std::get_if<event::ListProblemMet>(&event)) {
        return Notice { QStringLiteral("Error"), ListProblemText(problem->problem),
            Notice::Kind::Error };
    }
    const auto* signedOn = std::get_if<event::SignedOn>(&event);
    if (!signedOn || signedOn->retry)
        return std::nullopt;
    return Notice { QStringLiteral("Brindle"), QStringLiteral("Brindle Bot Logged In") };
}

QString StatusLine(const SessionEvent& event)
{
    return std::visit(Sentence {}, event);
}

QString StatusLine(const SessionEvent& event, qint64 nowMs)
{
    const auto* lost = std::get_if<event::ConnectionLost>(&event);
    if (!lost)
        return StatusLine(event);
    event::ConnectionLost left = *lost;
    // Whole seconds up: "1 s" until the attempt is due, never "0 s" before.
    const qint64 ms = std::max<qint64>(0, lost->retryDueMs - nowMs);
    left.retryDelayMs = (ms + 999) / 1000 * 1000;
    return StatusLine(left);
}

} // namespace brindle
