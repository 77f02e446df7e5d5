// The bot: one object that owns the connection, both lists, the TOC client,
// the list editor, the message pacer and the upload timer. A front end (the
// window, the headless service, a test) sets its inputs, calls its actions
// and shows what its signals report.
#pragma once

#include "buddylist/buddylists.h"
#include "buddylist/editor.h"
#include "buddylist/listhost.h"
#include "notify/plan.h"
#include "session/reconnectpolicy.h"
#include "session/sessionevent.h"
#include "session/timeline.h"
#include "toc/tocclient.h"
#include "transport/connection.h"

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

namespace brindle {

class MessagePacer;
class Socket;

class BotSession : public QObject, private ListHost, private LocalList {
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
    // From the start of an attempt to the end of its sign-on
    // (toc_init_done); a server that takes longer is dropped and tried
    // again like any lost connection.
    static constexpr qint64 SignOnDeadlineMs = 30'000;

    // Runs on socket, which it owns; a real TCP socket when none is given.
    // Keeps time on timeline (not owned, must outlive the session); on the
    // event loop's timers when none is given.
    explicit BotSession(std::unique_ptr<Socket> socket = {}, Timeline* timeline = nullptr,
        QObject* parent = nullptr);
    ~BotSession() override;

    // --- log-in ---
    // "Login Bot": refuses (false, with a status line, nothing else
    // changed: a running bot goes on as it was) a screen name or password
    // the wire cannot carry and a server text that is not a host; otherwise
    // closes any connection and connects. From then on every end of every
    // attempt (a connection that failed at once or later, a lost one, a
    // sign-on past its deadline) is tried again, each time with a complete
    // fresh log-in, until logout(), shutDown(), a new login() or a refused
    // password.
    bool login(const QString& screenName, const QString& password, const QString& server);
    // Whether text names a server login() can connect to ("host",
    // "host:port", an IPv6 address bare or in brackets).
    static bool isServer(const QString& text);
    // "Log out": closes the connection, cancels a pending retry and drops
    // the messages still waiting; lists, counter and inputs stay.
    void logout();
    // The program ends: no upload, no retry, the connection dropped without
    // a word; a signed-on bot reports LoggedOut.
    void shutDown();
    ConnectionState state() const;
    // The screen name of the last log-in, normalized.
    QString botName() const;
    // The wall clock of the session's timeline, for an event that carries
    // no time of its own (milliseconds since the epoch).
    qint64 wallClockMs() const;
    // Whether a retry waits for its time.
    bool isRetryPending() const;
    // Whether an attempt is under way with its sign-on deadline running.
    bool isSignOnDeadlineRunning() const;
    // Whether the connection in hand completed its sign-on.
    bool isSignedOn() const { return signedOnHere_; }
    // Whether retries may still come: logged in, not logged out, not
    // refused.
    bool keepsSignedOn() const { return loginValues_.has_value(); }
    // Whether the list held has changes the server has not received.
    bool hasUnsentListChanges() const { return listUnsent_; }
    // The back-off; its clock is the session's timeline.
    ReconnectPolicy& reconnectPolicy() { return policy_; }

    // --- inputs, read at the moment they are needed ---
    void setRecipient(const QString& screenName);
    void setMessage(const QString& text);
    void setProfile(const QString& html);
    void setSendOnSignOn(bool on);
    void setPlaySound(bool on);
    // The presence changes that notify (signon alone by default).
    void setNotify(const QList<NotifyEvent>& events);
    // A desktop pop-up for every chosen presence change (a front end that
    // shows none leaves it off).
    void setPopup(bool on);
    // The choices every presence change is planned with.
    const NotifyRules& rules() const { return rules_; }
    const QString& profile() const { return profile_; }

    // --- editing the stored list ---
    // A rejected edit carries the reason the user is to be told; the front
    // end shows it.
    void addGroup();
    EditResult addBuddy();
    void deleteSelected();
    EditResult finishLabelEdit(BuddyTree::NodeId node, const QString& text);
    // Stores the list on the server now (the upload timer's tick).
    void storeList();
    bool isStoreScheduled() const { return uploadAlarm_->isActive(); }

    BuddyTree& storedList();
    BuddyTree& onlineList();
    BuddyLists& lists() { return *lists_; }

    // Automatic messages written to the server since the program started.
    int messagesSent() const { return messagesSent_; }
    // Automatic messages waiting for their turn (or for a sign-on), not yet
    // written to the connection.
    int queuedMessages() const;
    // Automatic messages given up after waiting too long for a sign-on.
    int messagesGivenUp() const { return messagesGivenUp_; }

    // The parts, for tests and benchmarks.
    BotConnection& connection() { return *connection_; }
    TocClient& client() { return *client_; }
    MessagePacer& pacer() { return *pacer_; }
    Socket& socket() { return *socket_; }

    // Runs the next step of a group deletion; by default a queued call, so
    // the events pending now come first (tests run it at once).
    using ContinuationRunner = std::function<void(std::function<void()> step)>;
    void setContinuationRunner(ContinuationRunner run);

Q_SIGNALS:
    // What happened, as a value: StatusLine() says it in a sentence.
    void eventOccurred(const brindle::SessionEvent& event);
    void stateChanged(brindle::ConnectionState state);
    void messagesSentChanged(int count);
    // An information box that never holds the bot: "Brindle Bot Logged In"
    // once per log-in the user started, never for a retry.
    void notice(const QString& title, const QString& text);
    // An error met while the server's frames are handled; showing it must
    // not hold the caller.
    void errorRaised(const QString& text);
    void soundRequested();
    // The sign-on completed: the list is loaded.
    void signedOn();
    // Messages held for a sign-on that did not come in time were dropped.
    void heldMessagesGivenUp(int count);

private:
    // ListHost
    void showError(const QString& text) override;
    void continueLater(std::function<void()> step) override;
    void scheduleStore() override;
    void cancelScheduledStore() override;
    void sendCommand(const QByteArray& command) override;
    void sendUpload(const QByteArray& command) override;
    // LocalList
    AtSignOn atSignOn() const override;
    void loadedServers() override;
    void upload() override;

    // Why the session itself ended a connection: Quiet when it says why in
    // a line of its own (log-out, a refused password).
    enum class DropCause { None, Quiet, NoAnswer };

    // Closes what is open (no loss) and starts a new attempt with the
    // log-in values, its deadline running.
    void startAttempt();
    void onSignOnDeadline();
    void onHoldExpired();
    void onOversize(qsizetype size);
    void onSignedOn();
    void onConnectionEnded(const ConnectionEnd& end);
    void onServerError(const server::Error& error);
    void report(const SessionEvent& event);
    void onSignedOffByServer();
    // Plans what a presence change makes the bot do, does it, and reports
    // the change with its plan.
    void onPresenceChanged(const PresenceChange& change);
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
    // An attempt is closing the old connection: its end is no loss.
    bool replacing_ = false;
    // The server refused the sign-on as too frequent, on this connection.
    bool tooOften_ = false;
    DropCause dropCause_ = DropCause::None;
    // The attempt under way is a retry, not a log-in the user started.
    bool attemptIsRetry_ = false;
    // This sign-on stored the list held (no second upload a moment later).
    bool uploadedAtSignOn_ = false;
    // The list held has edits the server has not received; the screen name
    // whose server list it was loaded from (empty before the first sign-on:
    // a list typed then is merged with the server's).
    bool listUnsent_ = false;
    QString listOwner_;
    // The connection in hand reached the server / completed its sign-on.
    bool reachedServer_ = false;
    bool signedOnHere_ = false;
    std::unique_ptr<Alarm> retryAlarm_;
    std::unique_ptr<Alarm> keepAliveAlarm_;
    std::unique_ptr<Alarm> presenceAlarm_;
    std::unique_ptr<Alarm> pacerAlarm_;
    std::unique_ptr<Alarm> signOnAlarm_;
    std::unique_ptr<Alarm> holdAlarm_;
    std::unique_ptr<Alarm> uploadAlarm_;

    NotifyRules rules_;
    QString profile_;
    int messagesSent_ = 0;
    int messagesGivenUp_ = 0;
    // Messages cut to fit have been said to be.
    bool cutSaid_ = false;
    ContinuationRunner runContinuation_;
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
