// Keeps the bot signed on: each attempt with its sign-on deadline, the
// back-off between attempts, the keep-alive of a signed-on connection, and
// why a connection ended as the session tells it.
#pragma once

#include "session/reconnectpolicy.h"
#include "session/sessionevent.h"
#include "session/timeline.h"
#include "transport/connection.h"

#include <functional>
#include <memory>
#include <optional>

#include <QString>

namespace brindle {

class ConnectionSupervisor {
public:
    // After this long without a frame sent on a signed-on connection, a
    // keep-alive frame goes out.
    static constexpr qint64 KeepAliveMs = 60'000;
    // From the start of an attempt to the end of its sign-on
    // (toc_init_done); a server that takes longer is dropped and tried
    // again like any lost connection.
    static constexpr qint64 SignOnDeadlineMs = 30'000;

    // What a retry logs in with, kept only while retries may come. The plain
    // password lives here (besides the front end's box) because every retry
    // is a complete log-in; it is never written anywhere and is dropped by
    // "Log out", the end of the program and a refused password.
    struct LoginValues {
        QString screenName;
        QString password;
        QString server;
    };

    // Supervises connection (not owned) on timeline's clock and alarms;
    // tells what happened through report.
    ConnectionSupervisor(BotConnection& connection, Timeline& timeline,
        std::function<void(const SessionEvent&)> report);
    ~ConnectionSupervisor();
    ConnectionSupervisor(const ConnectionSupervisor&) = delete;
    ConnectionSupervisor& operator=(const ConnectionSupervisor&) = delete;

    // A log-in the user started: the back-off starts over and the first
    // attempt begins now.
    void start(const LoginValues& values);
    // No retry from now on; the log-in values are forgotten.
    void stop();

    // The connection completed its sign-on. True the first time on this
    // connection (a later CONFIG signs nothing on again).
    bool signedOn();
    // The connection ended: a retry is planned while the log-in is kept,
    // and the end is told unless the bot's own side says it otherwise.
    void connectionEnded(const ConnectionEnd& end);
    // The server refused the password: no retry, the connection closed.
    // True when a running log-in ended with it.
    bool passwordRefused();
    // The server refused the sign-on as too frequent: dropped, and the next
    // attempt waits the longer back-off.
    void signOnTooOften();
    // The server's sign-off frame: dropped and tried again while the log-in
    // is kept, else said.
    void signedOffByServer();

    // Whether retries may still come: logged in, not logged out, not
    // refused.
    bool keepsSignedOn() const { return values_.has_value(); }
    // The screen name of the log-in kept, as typed; empty when none is.
    QString screenName() const { return values_ ? values_->screenName : QString(); }
    // Whether the attempt under way is a retry, not a log-in the user
    // started.
    bool attemptIsRetry() const { return attemptIsRetry_; }
    bool isSignedOn() const { return signedOn_; }
    bool isRetryPending() const;
    bool isSignOnDeadlineRunning() const;
    // The back-off; its clock is the timeline.
    ReconnectPolicy& policy() { return policy_; }

private:
    // Closes what is open (no loss) and starts a new attempt with the
    // log-in values, its deadline running.
    void startAttempt();
    void retry();
    void onSignOnDeadline();

    BotConnection& connection_;
    Timeline& timeline_;
    std::function<void(const SessionEvent&)> report_;
    ReconnectPolicy policy_;
    std::optional<LoginValues> values_;
    bool attemptIsRetry_ = false;
    // The connection in hand reached the server / completed its sign-on.
    bool reachedServer_ = false;
    bool signedOn_ = false;
    std::unique_ptr<Alarm> retryAlarm_;
    std::unique_ptr<Alarm> keepAliveAlarm_;
    std::unique_ptr<Alarm> signOnAlarm_;
};

} // namespace brindle
