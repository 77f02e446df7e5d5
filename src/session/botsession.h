// The bot: one object that owns its parts (the connection and the TOC
// client, the list's sync with the server, which holds both lists and
// their editor, the online list, the message pacer, the connection's
// supervision, the presence history) and coordinates them. A front end (the
// window, the headless service, a test) configures it, calls its actions
// and shows the events it reports; it never reaches the parts.
#pragma once

#include "buddylist/buddylists.h"
#include "buddylist/editor.h"
#include "commands/errands.h"
#include "commands/ownercommands.h"
#include "facts/waitingitem.h"
#include "notify/plan.h"
#include "notify/quietsummary.h"
#include "session/botconfig.h"
#include "session/sessionevent.h"
#include "session/timeline.h"

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

namespace brindle {

class BotConnection;
class HistoryWriter;
class CommandDesk;
class ConnectionSupervisor;
class ListSync;
class MessagePacer;
class OnlineList;
class Outbox;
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
    // Whether the connection in hand completed its sign-on.
    bool isSignedOn() const;

    // --- the configuration ---
    // What the bot runs with, taken whole in place of what it held: the rules
    // every presence change is planned with from now on, whether the owner's
    // commands are answered, the profile of the next sign-on. A pause running
    // is the session's own and goes on.
    void configure(const BotConfig& config);
    // The configuration held, changed by change (the window's boxes and
    // menus).
    void reconfigure(const std::function<void(BotConfig&)>& change);
    const BotConfig& config() const { return config_; }

    // --- the owner's commands and the pause ---
    // The owner's commands are those of the screen names of the general
    // "Person To Msg" while config().commands says so; off, every incoming
    // message is ignored.
    //
    // No event sends a message, shows a pop-up, plays the sound or runs a
    // program for minutes from now (nothing is kept for later); by names
    // who asked (empty: the user at the bot). A pause already running that
    // ends later holds, and NotificationsPaused says so. Survives
    // reconnects, ends at its time, with resume() or with the program.
    void pause(int minutes, const QString& by = {});
    // Ends a pause; nothing when there is none. The pause's end is the
    // rules' (config().rules.pausedUntil()).
    void resume(const QString& by = {});
    // The wall clock of the session's timeline (milliseconds since the
    // epoch), the pause's end is said against.
    qint64 wallClockMs() const;
    // The session's monotonic clock (a retry's due time is on it), and an
    // alarm on the same time, for a front end that shows a wait going down.
    qint64 now() const;
    std::unique_ptr<Alarm> alarm(std::function<void()> fire);

    // --- the presence history ---
    // Made from the configuration (config().history), a part of the session:
    // every presence change of a listed buddy and the bot's own connection
    // events are recorded; the owner's status and last read it. Its file is
    // opened here, once: waiting for it (the service, at its start), or on
    // the history's own thread while the loop goes on (the window, after
    // its first frame). One that cannot be opened is said (an event) and
    // tried again at each sign-on. Nothing without a history.
    enum class HistoryOpening { Wait, InBackground };
    void openHistory(HistoryOpening how);
    // The history's writer, to follow what it commits; none when the
    // configuration keeps no history.
    HistoryWriter* historyWriter();

    // --- editing the stored list ---
    // A rejected edit carries the reason the user is to be told, and a
    // placed placeholder the node whose label the view opens; the front end
    // shows both. A label typed in place is committed by the buddy-list
    // tree's setData, which refuses a label it cannot take
    // (BuddyTree::labelEditRefused tells why).
    EditResult addGroup();
    EditResult addBuddy();
    void deleteSelected();
    // The last deletion until the next edit, and taking it back.
    std::optional<Deletion> undoableDeletion() const;
    void undoDeletion();

    // The trees (the stored list, the buddies online) with their
    // selections.
    BuddyLists& lists();

    // Automatic messages written to the server since the program started.
    int messagesSent() const { return messagesSent_; }
    // Automatic messages waiting for their turn (or for a sign-on), not yet
    // written to the connection, the events gathered for a digest counted
    // each as one.
    int queuedMessages() const;

    // Runs the next step of a group deletion; by default a queued call, so
    // the events pending now come first (tests run it at once, through
    // SetContinuationRunner of sessionparts.h).
    using ContinuationRunner = std::function<void(std::function<void()> step)>;

Q_SIGNALS:
    // What happened, as a value: StatusLine() says it in a sentence, and the
    // front ends decide by its kind (a presence change comes with its plan:
    // the sound, the pop-up).
    void eventOccurred(const brindle::SessionEvent& event);
    void messagesSentChanged(int count);
    // The sign-on completed: the list is loaded.
    void signedOn();

private:
    friend SessionParts PartsOf(BotSession& session);
    friend void SetContinuationRunner(BotSession& session, ContinuationRunner run);

    // The screen name of the last log-in, normalized.
    QString botName() const;

    // The history made, remade or dropped as the configuration asks.
    void applyHistory(const HistoryOptions& was);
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
    // The owner's watches and messages left: their IMs sent, what they told
    // reported.
    void sendErrands(const QList<ErrandIm>& ims, const QList<ErrandTold>& told);
    // Where the items that wait for a buddy are kept: the history's file
    // while the configuration keeps a history, else memory.
    WaitingItems& waitingItems();
    void pauseUntil(qint64 untilMs, const QString& by);

    // --- quiet hours ---
    // A message quiet hours held: kept (in the history's file when there is
    // one, committed before it is relied on) for its recipient's summary.
    void holdForSummary(
        const PresenceChange& change, const QuietHours& hours, const Delivery& message);
    // The lines of the history's file held for summaries, taken in once per
    // file.
    void restoreHeldLines();
    // While signed on, the summaries whose quiet hours are over go, and
    // their lines leave the store; then the alarm waits for the next end.
    void sendDueSummaries();

    std::unique_ptr<Timeline> ownTimeline_;
    Timeline& timeline_;
    std::unique_ptr<Alarm> presenceAlarm_;
    std::unique_ptr<Alarm> pacerAlarm_;
    std::unique_ptr<Alarm> holdAlarm_;
    std::unique_ptr<Alarm> digestAlarm_;

    BotConfig config_;
    int messagesSent_ = 0;
    // When the connection in hand signed on (wall clock).
    qint64 signedOnAtMs_ = 0;
    std::unique_ptr<Alarm> pauseAlarm_;
    // The messages quiet hours held, and the end of the next quiet hours
    // that hold some.
    QuietSummaries held_;
    std::unique_ptr<Alarm> quietAlarm_;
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
    std::unique_ptr<Outbox> outbox_;
    std::unique_ptr<TocClient> client_;
    std::unique_ptr<ProgramRunner> runner_;
    std::unique_ptr<CommandDesk> desk_;
    // The items kept while there is no history: gone with the program.
    std::unique_ptr<MemoryWaitingItems> waitingInMemory_;
    // Kept in waitingItems(), read again when it changes.
    std::unique_ptr<Errands> errands_;
    // The presence history, when the configuration keeps it: destroyed
    // first, everything recorded committed.
    struct History;
    std::unique_ptr<History> history_;
};

} // namespace brindle
