// The bot without a window: reads the settings once, logs in at once and
// runs until a signal ends it, writing what happens to the log.
#pragma once

#include "session/botsession.h"

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

namespace brindle {

class BotSession;

// Exit statuses of the headless service.
inline constexpr int ExitStopped = 0; // SIGTERM or SIGINT
inline constexpr int ExitUsage = 2; // a usage or settings error: nothing was tried
inline constexpr int ExitRefused = 3; // the server refused the name or password

struct HeadlessOptions {
    QString settingsFile; // --settings; the usual places when empty
    QString server; // --server; the Server key when empty
    QString passwordFile; // --password-file; the PW key when empty
    // $CREDENTIALS_DIRECTORY: its credential "password" comes before the
    // password file; none when empty.
    QString credentialsDirectory;
    QString programFolder; // where the usual search starts
    QString configFolder; // the user's config folder; the default when empty
    QString historyFile; // --history-file; the state folder's when empty
};

class HeadlessBot : public QObject {
    Q_OBJECT
public:
    // Runs on the socket that socket makes (a real TCP socket when there is
    // no factory).
    explicit HeadlessBot(
        HeadlessOptions options, SocketFactory socket = {}, QObject* parent = nullptr);
    ~HeadlessBot() override;

    // Reads the settings and logs in. An exit status when the bot cannot run
    // (ExitUsage, with the reason logged); nothing once it is running.
    std::optional<int> start();
    // A signal asked the program to end: the connection is closed and
    // finished(ExitStopped) follows.
    void stop();

    BotSession& session() { return *session_; }

Q_SIGNALS:
    // The bot is done; the program ends with this status.
    void finished(int exitStatus);

private:
    void bindLog();
    void logEvent(const SessionEvent& event);
    void logPresence(const event::Presence& presence);

    HeadlessOptions options_;
    std::unique_ptr<BotSession> session_;
    bool finished_ = false;
};

// SIGTERM and SIGINT are taken as events of the event loop rather than by a
// handler: block them first thing in main(), before any thread exists (threads
// inherit the mask), then watch them once the application exists; onSignal
// runs on the event loop. False when the signals cannot be watched.
bool BlockTerminationSignals();
bool WatchTerminationSignals(QObject* context, std::function<void()> onSignal);

} // namespace brindle
