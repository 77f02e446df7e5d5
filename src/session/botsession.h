// The bot: one object that owns its parts (the connection and the TOC
// client, the list's sync with the server, which holds both lists and
// their editor, the online list, the message pacer, the connection's
// supervision) and coordinates them. A front
// end (the window, the headless service, a test) sets its inputs, calls its
// actions and shows what its signals report; it never reaches the parts.
#pragma once

#include "buddylist/buddylists.h"
#include "buddylist/editor.h"
#include "commands/ownercommands.h"
#include "notify/plan.h"
#include "session/sessionevent.h"
#include "session/timeline.h"

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

namespace brindle {

class BotConnection;
class CommandDesk;
class ConnectionSupervisor;
class ListSync;
class MessagePacer;
class OnlineList;
class ProgramRunner;
class Socket;
class TocClient;
struct SessionParts;
namespace server {
struct Error;
struct InstantMessage;
} // namespace server

// Makes the socket a session runs on (tests give a fake one).
using SocketFactory = std::function<std::unique_ptr<Socket>()>;

class BotSession : public QObject {
    Q_OBJECT
public:
    // How long after a new sign-on a buddy still shown from an earlier
    // connection may be reported before the node is taken out.
    static constexpr qint64 PresenceConfirmMs = 10'000;

    // Runs on the socket makeSocket makes, which it owns; a real TCP socket
    // when there is no factory. Keeps time on timeline (not owned, must
    // outlive the session); on the event loop's timers when none is given.
    explicit BotSession(
        SocketFactory makeSocket = {}, Timeline* timeline = nullptr, QObject* parent = nullptr);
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
    // a word; a signed-on bot reports LoggedOut. Programs still running for
    // events get 2 s to end, then are killed.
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
    bool isSignedOn() const;
    // Whether retries may still come: logged in, not logged out, not
    // refused.
    bool keepsSignedOn() const;
    // Whether the list held has changes the server has not received.
    bool hasUnsentListChanges() const;

    // --- inputs, read at the moment they are needed ---
    void setRecipient(const QString& screenName);
    void setMessage(const QString& text);
    void setProfile(const QString& html);
    void setSendOnSignOn(bool on);
    void setPlaySound(bool on);
    // The presence changes that notify (signon alone by default).
    void setNotify(const QList<PresenceEvent>& events);
    // A desktop pop-up for every chosen presence change (a front end that
    // shows none leaves it off).
    void setPopup(bool on);
    // A program run on every chosen presence change (shell words; empty for
    // none).
    void setRun(const QString& command);
    // The rules of groups and buddies, replacing those held.
    void setSectionRules(const QList<SectionRule>& sections);
    // The choices every presence change is planned with.
    const NotifyRules& rules() const { return rules_; }
    const QString& profile() const { return profile_; }

    // --- the owner's commands and the pause ---
    // Whether messages from the screen names of the general "Person To Msg"
    // are read as commands and answered (on by default); off, every
    // incoming message is ignored.
    void setCommands(bool on);
    bool commands() const;
    // No event sends a message, shows a pop-up, plays the sound or runs a
    // program for minutes from now (nothing is kept for later); by names
    // who asked (empty: the user at the bot). A pause already running that
    // ends later holds, and NotificationsPaused says so. Survives
    // reconnects, ends at its time, with resume() or with the program.
    void pause(int minutes, const QString& by = {});
    // Ends a pause; nothing when there is none.
    void resume(const QString& by = {});
    bool isPaused() const;
    // The pause's end, wall clock; none when not paused.
    std::optional<qint64> pausedUntilMs() const;
    // The presence history as the owner's commands see it, set by whoever
    // keeps it: whether it works now (the file open and taking events), and
    // a buddy's last sighting for "last", asked only while it works.
    // Without either, or while isOn says no, the history counts as off.
    using LastSeenLookup = std::function<std::optional<Sighting>(const NameKey& buddy)>;
    struct HistoryLookup {
        std::function<bool()> isOn;
        LastSeenLookup lastSeen;
    };
    void setHistoryLookup(HistoryLookup lookup);

    // --- editing the stored list ---
    // A rejected edit carries the reason the user is to be told, and a
    // placed placeholder the node whose label the view opens; the front end
    // shows both. A label typed in place is committed by the buddy-list
    // tree's setData, which refuses a label it cannot take
    // (BuddyTree::labelEditRefused tells why); finishLabelEdit commits one
    // the same way.
    EditResult addGroup();
    EditResult addBuddy();
    void deleteSelected();
    EditResult finishLabelEdit(BuddyTree::NodeId node, const QString& text);
    // Stores the list on the server now (the upload timer's tick).
    void storeList();
    bool isStoreScheduled() const;

    BuddyTree& storedList();
    BuddyTree& onlineList();
    // The trees with their selections.
    BuddyLists& lists();

    // Automatic messages written to the server since the program started.
    int messagesSent() const { return messagesSent_; }
    // Automatic messages waiting for their turn (or for a sign-on), not yet
    // written to the connection.
    int queuedMessages() const;
    // Automatic messages given up after waiting too long for a sign-on.
    int messagesGivenUp() const { return messagesGivenUp_; }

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
    friend SessionParts PartsOf(BotSession& session);

    void onSignedOn();
    void onConnectionEnded(const ConnectionEnd& end);
    void onServerError(const server::Error& error);
    void onHoldExpired();
    void onOversize(qsizetype size);
    void report(const SessionEvent& event);
    // Plans what a presence change makes the bot do, does it, and reports
    // the change with its plan.
    void onPresenceChanged(const PresenceChange& change);
    // Starts the planned program for a change, with the BRINDLE_ variables.
    void runFor(const PresenceChange& change, const NotifyPlan& plan);
    // An instant message to the bot: an owner's command is answered.
    void onInstantMessage(const server::InstantMessage& message);
    // What the answers to the owner's commands are made of, now.
    CommandFacts commandFacts() const;
    void pauseUntil(qint64 untilMs, const QString& by);

    std::unique_ptr<Timeline> ownTimeline_;
    Timeline& timeline_;
    std::unique_ptr<Alarm> presenceAlarm_;
    std::unique_ptr<Alarm> pacerAlarm_;
    std::unique_ptr<Alarm> holdAlarm_;

    NotifyRules rules_;
    QString profile_;
    int messagesSent_ = 0;
    int messagesGivenUp_ = 0;
    // When the connection in hand signed on (wall clock).
    qint64 signedOnAtMs_ = 0;
    HistoryLookup history_;
    std::unique_ptr<Alarm> pauseAlarm_;
    // Messages cut to fit have been said to be.
    bool cutSaid_ = false;
    ContinuationRunner runContinuation_;
    // Destroyed in reverse order: the online list holds the lists (the list
    // sync's), the client the pacer and the connection; the connection
    // holds the socket.
    std::unique_ptr<Socket> socket_;
    std::unique_ptr<BotConnection> connection_;
    std::unique_ptr<ConnectionSupervisor> supervisor_;
    std::unique_ptr<ListSync> listSync_;
    std::unique_ptr<OnlineList> online_;
    std::unique_ptr<MessagePacer> pacer_;
    std::unique_ptr<TocClient> client_;
    std::unique_ptr<ProgramRunner> runner_;
    std::unique_ptr<CommandDesk> desk_;
};

} // namespace brindle
