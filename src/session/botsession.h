// The bot: one object that owns the connection, both lists, the TOC client,
// the list editor, the message pacer and the upload timer. A front end (the
// window, the headless service, a test) sets its inputs, calls its actions
// and shows what its signals report.
#pragma once

#include "buddylist/buddylists.h"
#include "buddylist/listhost.h"
#include "session/reconnectpolicy.h"
#include "session/timeline.h"
#include "toc/botinputs.h"
#include "transport/connection.h"

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>
#include <QTimer>

namespace brindle {

class BuddyListEditor;
class MessagePacer;
class Socket;
class TocClient;

class BotSession : public QObject, private ListHost {
    Q_OBJECT
public:
    // How long after a label edit (or a loaded list) the list is stored.
    static constexpr int StoreDelayMs = 1000;
    // After this long without a frame sent on a signed-on connection, a
    // keep-alive frame goes out.
    static constexpr qint64 KeepAliveMs = 60'000;
    // How long after a new sign-on a buddy still shown from an earlier
    // connection may be reported before the node is taken out.
    static constexpr qint64 PresenceConfirmMs = 10'000;
    // A connection that ends this soon after signing on, this many times in
    // a row, is worth a word in the status line.
    static constexpr int ShortSignOnsWarning = 3;

    // Runs on socket, which it owns; a real TCP socket when none is given.
    // Keeps time on timeline (not owned, must outlive the session); on the
    // event loop's timers when none is given.
    explicit BotSession(std::unique_ptr<Socket> socket = {}, Timeline* timeline = nullptr,
        QObject* parent = nullptr);
    ~BotSession() override;

    // --- log-in ---
    // "Login Bot": refuses (false, with a status line, no connection) a
    // screen name or password the wire cannot carry and a server text that
    // is not a host; otherwise closes any connection and connects. From then
    // on a connection that ends without the user asking is tried again,
    // each time with a complete fresh log-in, until logout(), shutDown(), a
    // new login() or a refused password.
    bool login(const QString& screenName, const QString& password, const QString& server);
    // "Log out": closes the connection, cancels a pending retry and drops
    // the messages still waiting; lists, counter and inputs stay.
    void logout();
    // The program ends: no upload, no retry, the connection dropped without
    // a word.
    void shutDown();
    ConnectionState state() const;
    // Whether a retry waits for its time.
    bool isRetryPending() const;
    // The back-off; its clock is the session's timeline.
    ReconnectPolicy& reconnectPolicy() { return policy_; }

    // --- inputs, read at the moment they are needed ---
    void setRecipient(const QString& screenName);
    void setMessage(const QString& text);
    void setProfile(const QString& html);
    void setSendOnSignOn(bool on);
    void setPlaySound(bool on);
    const BotInputs& inputs() const { return inputs_; }

    // --- editing the stored list ---
    void addGroup();
    void addBuddy();
    void deleteSelected();
    void finishLabelEdit(BuddyTree::NodeId node, const QString& text);
    // Stores the list on the server now (the upload timer's tick).
    void storeList();
    bool isStoreScheduled() const { return uploadTimer_.isActive(); }

    BuddyTree& storedList();
    BuddyTree& onlineList();
    BuddyLists& lists() { return *lists_; }

    // Automatic messages handed to the server since the program started.
    int messagesSent() const { return messagesSent_; }

    // The parts, for tests and benchmarks.
    BotConnection& connection() { return *connection_; }
    TocClient& client() { return *client_; }
    MessagePacer& pacer() { return *pacer_; }
    Socket& socket() { return *socket_; }

    // What runs when a group deletion lets pending events in between its
    // buddies; the event loop's pending events unless replaced (tests).
    void setPendingEventsRunner(std::function<void()> run);

Q_SIGNALS:
    void stateChanged(brindle::ConnectionState state);
    // A line for the status line, plain text (server text included).
    void statusChanged(const QString& text);
    void messagesSentChanged(int count);
    // An information box that never holds the bot.
    void notice(const QString& title, const QString& text);
    // The error box; a modal one must hold the caller until dismissed.
    void errorRaised(const QString& text, bool modal);
    void soundRequested();
    void signedOn();
    void serverError(const QString& text);
    // The server refused the screen name or the password (error 980).
    void signOnRefused();
    void buddySignedOn(const QString& name, bool messageQueued);

private:
    // ListHost
    void showError(const QString& text, bool modal) override;
    void processPendingEvents() override;
    void scheduleStore() override;
    void cancelScheduledStore() override;
    void sendCommand(const QByteArray& command) override;

    void onOversize(qsizetype size);
    void onSignedOn();
    void onConnectionEnded(const QString& reason);
    void onServerErrorCode(const QString& code);
    void onSignedOffByServer();
    void retry();
    // Stops retrying and forgets the log-in values kept for it.
    void stopRetrying();
    ListHost& host() { return *this; }

    // What a retry logs in with, kept only while retries may come. The plain
    // password lives here (besides the front end's box) because every retry
    // is a complete log-in; it is never written anywhere and is dropped by
    // "Log out", the end of the program and a refused password.
    struct LoginValues {
        QString screenName;
        QString password;
        QString server;
    };

    std::unique_ptr<Timeline> ownTimeline_;
    Timeline& timeline_;
    ReconnectPolicy policy_;
    std::optional<LoginValues> loginValues_;
    // A log-in is closing the old connection: its end is no loss.
    bool loggingIn_ = false;
    // The server refused the sign-on as too frequent.
    bool tooOften_ = false;
    // The connection in hand reached the server / completed its sign-on.
    bool reachedServer_ = false;
    bool signedOnHere_ = false;
    std::unique_ptr<Alarm> retryAlarm_;
    std::unique_ptr<Alarm> keepAliveAlarm_;
    std::unique_ptr<Alarm> presenceAlarm_;
    std::unique_ptr<Alarm> pacerAlarm_;

    BotInputs inputs_;
    int messagesSent_ = 0;
    QTimer uploadTimer_;
    std::function<void()> runPendingEvents_;
    // Destroyed in reverse order: the client and the editor hold the lists,
    // the pacer and the connection; the connection holds the socket.
    std::unique_ptr<Socket> socket_;
    std::unique_ptr<BotConnection> connection_;
    std::unique_ptr<BuddyLists> lists_;
    std::unique_ptr<MessagePacer> pacer_;
    std::unique_ptr<TocClient> client_;
    std::unique_ptr<BuddyListEditor> editor_;
};

} // namespace brindle
