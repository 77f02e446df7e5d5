#include "session/connectionsupervisor.h"

#include <utility>

#include <QObject>

namespace brindle {

ConnectionSupervisor::ConnectionSupervisor(
    BotConnection& connection, Timeline& timeline, std::function<void(const SessionEvent&)> report)
    : connection_(connection)
    , timeline_(timeline)
    , report_(std::move(report))
    , retryAlarm_(timeline.alarm([this] { retry(); }))
    , keepAliveAlarm_(timeline.alarm([this] { connection_.sendKeepAlive(); }))
    , signOnAlarm_(timeline.alarm([this] { onSignOnDeadline(); }))
{
    policy_.setClock([&timeline] { return timeline.now(); });
    QObject::connect(&connection_, &BotConnection::stateChanged, [this](ConnectionState state) {
        if (state == ConnectionState::Connected)
            reachedServer_ = true;
    });
    // Any frame sent on a signed-on connection puts the keep-alive off.
    QObject::connect(&connection_, &BotConnection::frameSent, [this] {
        if (signedOn_)
            keepAliveAlarm_->start(KeepAliveMs);
    });
}

ConnectionSupervisor::~ConnectionSupervisor() = default;

void ConnectionSupervisor::start(const LoginValues& values)
{
    retryAlarm_->stop();
    policy_.restart();
    values_ = values;
    attemptIsRetry_ = false;
    startAttempt();
}

void ConnectionSupervisor::stop()
{
    retryAlarm_->stop();
    signOnAlarm_->stop();
    keepAliveAlarm_->stop();
    values_.reset();
}

bool ConnectionSupervisor::isRetryPending() const
{
    return retryAlarm_->isActive();
}

bool ConnectionSupervisor::isSignOnDeadlineRunning() const
{
    return signOnAlarm_->isActive();
}

void ConnectionSupervisor::retry()
{
    if (!values_)
        return;
    attemptIsRetry_ = true;
    startAttempt();
}

void ConnectionSupervisor::startAttempt()
{
    // The end of the old connection is no loss (its cause says so);
    // everything the new attempt reports from here on (a failure inside the
    // connect call included) is.
    connection_.drop(ConnectionEnd { ConnectionEnd::Cause::Replaced, {} });
    signOnAlarm_->start(SignOnDeadlineMs);
    // A complete log-in: new greeting, new sequence seed, full sign-on. The
    // values were checked when the user gave them.
    if (!connection_.login(values_->screenName, values_->password, values_->server))
        stop();
}

void ConnectionSupervisor::onSignOnDeadline()
{
    if (!values_ || signedOn_)
        return;
    connection_.drop(ConnectionEnd { ConnectionEnd::Cause::NoAnswer, {} });
}

bool ConnectionSupervisor::signedOn()
{
    signOnAlarm_->stop();
    if (signedOn_)
        return false;
    signedOn_ = true;
    policy_.signedOn();
    keepAliveAlarm_->start(KeepAliveMs);
    return true;
}

void ConnectionSupervisor::connectionEnded(const ConnectionEnd& end)
{
    keepAliveAlarm_->stop();
    signOnAlarm_->stop();
    const bool reached = std::exchange(reachedServer_, false);
    signedOn_ = false;
    using Cause = ConnectionEnd::Cause;
    // The bot's own side: a new attempt closed it (nothing to tell), or a
    // line of its own says why (log-out, a refused password).
    if (end.cause == Cause::Replaced)
        return;
    if (!values_) {
        // Nothing follows: the end is the whole story.
        if (end.cause != Cause::LoggedOut && end.cause != Cause::WrongPassword)
            report_(event::ConnectionEnded { end });
        return;
    }

    const bool tooOften = end.cause == Cause::SignOnTooOften;
    const bool byServer
        = end.cause == Cause::ClosedByServer || end.cause == Cause::SignedOffByServer;
    const ReconnectPolicy::Retry next = policy_.connectionEnded(tooOften, byServer);
    event::ConnectionLost lost;
    if (tooOften)
        lost.cause = event::ConnectionLost::Cause::SignOnTooOften;
    else if (end.cause == Cause::NoAnswer)
        lost.cause = event::ConnectionLost::Cause::NoAnswer;
    else if (next.takenOverInARow >= TakenOverWarning)
        lost.cause = event::ConnectionLost::Cause::TakenOver;
    lost.end = end;
    lost.reachedServer = reached;
    lost.retryDelayMs = next.delayMs;
    lost.retryDueMs = timeline_.now() + next.delayMs;
    lost.attempt = next.attempt;
    lost.shortInARow = next.shortInARow;
    report_(lost);
    retryAlarm_->start(next.delayMs);
}

bool ConnectionSupervisor::passwordRefused()
{
    // Frames of an ended connection never get here, so the refusal is this
    // connection's.
    if (!values_ || connection_.state() == ConnectionState::Closed)
        return false;
    stop();
    connection_.drop(ConnectionEnd { ConnectionEnd::Cause::WrongPassword, {} });
    return true;
}

void ConnectionSupervisor::signOnTooOften()
{
    if (values_ && connection_.state() != ConnectionState::Closed)
        connection_.drop(ConnectionEnd { ConnectionEnd::Cause::SignOnTooOften, {} });
}

void ConnectionSupervisor::signedOffByServer()
{
    // One line either way: the loss with its retry, or the sign-off alone.
    const ConnectionEnd end { ConnectionEnd::Cause::SignedOffByServer, {} };
    if (values_)
        connection_.drop(end);
    else
        report_(event::ConnectionEnded { end });
}

} // namespace brindle
