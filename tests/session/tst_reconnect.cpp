// The session when connections end without the user asking: retries with a
// complete log-in, the back-off, the refusals that stop it, the keep-alive,
// presence across connections and the messages that wait for the next
// sign-on. A fake socket and a manual timeline: exact bytes, no waiting.
#include "buddylist/config.h"
#include "buddylist/treetext.h"
#include "protocol/toccommands.h"
#include "session/sessionparts.h"
#include "support/canned.h"
#include "support/manualtimeline.h"
#include "support/testbot.h"
#include "support/transcript.h"
#include "toc/pacer.h"
#include "toc/tocclient.h"

#include <QtTest>

using namespace brindle;
using namespace brindle::test;

namespace {

const QByteArray Greeting = FlapGreeting.toByteArray();
const QByteArray Caps = Cmd("toc_set_caps");
const QByteArray InitDone = Cmd("toc_init_done");
const QByteArray EmptyInfo = Cmd("toc_set_info \"\"");
const QByteArray AddFriends = Cmd("toc_add_buddy \"bobsmith\" \"carol\"");
const QByteArray ImToAlice = Cmd("toc_send_im alice \"<HTML>hi there</HTML>\"");
const QByteArray KeepAlive;

QByteArray BobOnlineSince(const QByteArray& time)
{
    return "UPDATE_BUDDY:Bob Smith:T:0:" + time + ":0: O ";
}

struct SentFrames {
    QList<qint32> types;
    QList<QByteArray> payloads;
};

// The bot logged in as "Brindle Bot" / "secret" on a fake socket and a
// manual timeline; jitter drawn as 0.5, so every delay is its base.
struct Rig {
    ManualTimeline time;
    TestBot front { {}, &time };
    BotSession& session = front.session();
    FakeSocket& socket = *front.fakeSocket();
    // Where each connection's bytes start in socket.written.
    QList<qsizetype> starts;

    Rig()
    {
        PartsOf(session).supervisor.policy().setRandom([] { return 0.5; });
        session.reconfigure([&](BotConfig& c) {
            c.rules.setRecipients(QStringLiteral("alice"));
            c.rules.setMessage(QStringLiteral("hi there"));
            c.rules.setSending(true);
        });
        QObject::connect(&session, &BotSession::eventOccurred, [this](const SessionEvent& event) {
            if (Connecting(event))
                starts.append(socket.written.size());
        });
    }

    bool login(const QString& server = QStringLiteral("127.0.0.1:9898"))
    {
        return front.login(server);
    }

    void serverSends(qint32 type, const QByteArray& payload) { front.serverSends(payload, type); }

    // The server's side of a sign-on, up to the stored list.
    void signOn(const QByteArray& config = canned::ConfigFriends()) { front.serverSignsOn(config); }

    int connections() const { return static_cast<int>(starts.size()); }

    // Where connection n's bytes end in socket.written.
    qsizetype endOf(int n) const
    {
        return n < starts.size() ? starts.at(n) : socket.written.size();
    }

    // Everything written on connection n (1 first).
    QByteArray wireOf(int n) const
    {
        const qsizetype from = starts.value(n - 1);
        return socket.written.mid(from, endOf(n) - from);
    }

    // The frames written on connection n after its greeting.
    SentFrames framesOf(int n) const
    {
        SentFrames frames;
        for (const WireFrame& frame : front.framesWritten(starts.value(n - 1), endOf(n))) {
            frames.types.append(frame.type);
            frames.payloads.append(frame.payload);
        }
        return frames;
    }

    int imsOn(int n) const { return static_cast<int>(framesOf(n).payloads.count(ImToAlice)); }

    int bobNodes()
    {
        int count = 0;
        for (const BuddyTree::Node* node :
            session.lists().onlineList().findAllNormalized(NameKey::of(u"bobsmith")))
            count += node->isGroup() ? 0 : 1;
        return count;
    }
};

// What a complete sign-on of "Brindle Bot" puts on a connection: the
// greeting, the sign-on frame, toc_signon, then the answer to the stored
// list, frames numbered on from the seed. The seed and the authorizer port's
// random digit are read off the wire; every other byte is fixed.
QByteArray FullSignOnWire(const QByteArray& wire, const QList<QByteArray>& afterConfig)
{
    if (wire.size() < 72)
        return QByteArray("(too short)");
    const auto seed = static_cast<quint16>((quint8(wire.at(12)) << 8) | quint8(wire.at(13)));
    const char digit = wire.at(71);
    QByteArray expected = Greeting;
    quint16 seq = seed;
    expected += FlapFrame(
        FlapSignOn, seq++, QByteArray("\x00\x00\x00\x01\x00\x01\x00\x0a", 8) + "brindlebot");
    expected += FlapFrame(FlapData, seq++,
        QByteArray("toc_signon login.oscar.aol.com ") + digit
            + Cmd("234  brindlebot 0x270c005d311b english \"AOLInstantMessenger\""));
    for (const QByteArray& payload : afterConfig)
        expected += FlapFrame(FlapData, seq++, payload);
    return expected;
}

const QList<QByteArray> FriendsAnswer { Caps, AddFriends, InitDone, EmptyInfo };

} // namespace

class TestReconnect : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void closedAfterSignOnSignsOnAgain();
    void growingDelays();
    void signingOnAndTheRetrysDueTime();
    void signOffFrameIsALoss();
    void wrongPasswordStops();
    void tooOftenWaitsTenMinutes();
    void pendingRetryCancelled_data();
    void pendingRetryCancelled();
    void refusedLoginStartsNoLoop_data();
    void refusedLoginStartsNoLoop();
    void shortSignOnsWarn();
    void takenOverRightAfterSignOn();
    void lastingSignOnResetsBackOff();
    void keepAliveAfterSilence();
    void noKeepAliveWhileFramesFlow();
    void presenceAcrossConnections_data();
    void presenceAcrossConnections();
    void queueSurvivesDrop_data();
    void queueSurvivesDrop();
    void holdCountsFromTheDrop();
    void instantFailureRetries_data();
    void instantFailureRetries();
    void signOnDeadline_data();
    void signOnDeadline();
    void editsWinAtNextSignOn_data();
    void editsWinAtNextSignOn();
    void listTypedBeforeFirstSignOnMerged_data();
    void listTypedBeforeFirstSignOnMerged();
    void listOverLimitWarnsOnlyWithEdits();
    void oneNoticePerLogIn();
    void framesWithTheClose_data();
    void framesWithTheClose();
};

void TestReconnect::closedAfterSignOnSignsOnAgain()
{
    Rig rig;
    QVERIFY(rig.login());
    rig.signOn();
    QCOMPARE(rig.wireOf(1), FullSignOnWire(rig.wireOf(1), FriendsAnswer));

    rig.socket.dropConnection();
    QCOMPARE(PartsOf(rig.session).connection.state(), ConnectionState::Closed);
    QCOMPARE(rig.front.lastStatus(),
        QStringLiteral("Connection lost (closed by the server); trying again in 2 s (attempt 1)"));
    QVERIFY(PartsOf(rig.session).supervisor.isRetryPending());

    rig.time.advance(1999);
    QCOMPARE(rig.socket.connectCalls, 1);
    rig.time.advance(1);
    QCOMPARE(rig.socket.connectCalls, 2);
    QCOMPARE(rig.socket.host, QStringLiteral("127.0.0.1"));
    QCOMPARE(rig.socket.port, quint16(9898));
    QCOMPARE(rig.connections(), 2);
    // The greeting went out again; the server speaks next.
    QCOMPARE(rig.wireOf(2), Greeting);

    rig.signOn();
    QVERIFY(rig.front.statuses.contains(QStringLiteral("Signed on")));
    QCOMPARE(rig.wireOf(2), FullSignOnWire(rig.wireOf(2), FriendsAnswer));
    QVERIFY(!PartsOf(rig.session).supervisor.isRetryPending());
    QCOMPARE(PartsOf(rig.session).connection.state(), ConnectionState::Connected);
}

// Between the connection and the sign-on the status line says the sign-on
// is awaited ("Connected" stays, before it); a retry's event carries when the
// attempt is due, and its line said later counts what is left.
void TestReconnect::signingOnAndTheRetrysDueTime()
{
    Rig rig;
    QVERIFY(rig.login());
    const QString server = QStringLiteral("127.0.0.1:9898");
    QCOMPARE(rig.front.statuses.mid(rig.front.statuses.size() - 3),
        QStringList({ QStringLiteral("Connecting to ") + server + QStringLiteral("..."),
            QStringLiteral("Connected to ") + server,
            QStringLiteral("Signing on to ") + server + QStringLiteral("...") }));
    rig.signOn();
    QCOMPARE(rig.front.lastStatus(), QStringLiteral("Signed on"));

    rig.time.advance(5000);
    rig.socket.dropConnection();
    const auto* lost = std::get_if<event::ConnectionLost>(&rig.front.events.last());
    QVERIFY(lost);
    QCOMPARE(lost->retryDueMs, rig.time.now() + 2000);
    QCOMPARE(rig.time.now() + rig.time.nextDue(), lost->retryDueMs);
    const SessionEvent said = *lost;
    const QString waiting
        = QStringLiteral("Connection lost (closed by the server); trying again in ");
    QCOMPARE(StatusLine(said, rig.time.now()), waiting + QStringLiteral("2 s (attempt 1)"));
    // Whole seconds up: a part of one left is "1 s", never "0 s" before
    // the attempt.
    QCOMPARE(StatusLine(said, rig.time.now() + 999), waiting + QStringLiteral("2 s (attempt 1)"));
    QCOMPARE(StatusLine(said, rig.time.now() + 1000), waiting + QStringLiteral("1 s (attempt 1)"));
    QCOMPARE(StatusLine(said, rig.time.now() + 1999), waiting + QStringLiteral("1 s (attempt 1)"));
    QCOMPARE(StatusLine(said, rig.time.now() + 9000), waiting + QStringLiteral("0 s (attempt 1)"));

    // The attempt made again is signed on to the same way.
    rig.time.advance(2000);
    QCOMPARE(
        rig.front.lastStatus(), QStringLiteral("Signing on to ") + server + QStringLiteral("..."));
}

void TestReconnect::growingDelays()
{
    Rig rig;
    rig.socket.autoConnect = false;
    QVERIFY(rig.login());
    rig.socket.failConnection(ConnectionEnd::Cause::Refused);
    QCOMPARE(rig.front.lastStatus(),
        QStringLiteral("Could not connect (connection refused); trying again in 2 s (attempt 1)"));
    QCOMPARE(rig.time.nextDue(), qint64(2000));

    rig.time.advance(2000);
    QCOMPARE(rig.socket.connectCalls, 2);
    rig.socket.failConnection(ConnectionEnd::Cause::Refused);
    QCOMPARE(rig.front.lastStatus(),
        QStringLiteral("Could not connect (connection refused); trying again in 4 s (attempt 2)"));

    rig.time.advance(3999);
    QCOMPARE(rig.socket.connectCalls, 2);
    rig.time.advance(1);
    QCOMPARE(rig.socket.connectCalls, 3);
    rig.socket.acceptConnection();
    rig.signOn();
    rig.socket.dropConnection();
    QCOMPARE(rig.front.lastStatus(),
        QStringLiteral("Connection lost (closed by the server); trying again in 8 s (attempt 3)"));
    // Only the connection that got through said more than its greeting.
    QCOMPARE(rig.wireOf(1), QByteArray());
    QCOMPARE(rig.wireOf(2), QByteArray());
    QCOMPARE(rig.wireOf(3), FullSignOnWire(rig.wireOf(3), FriendsAnswer));

    rig.time.advance(7999);
    QCOMPARE(rig.socket.connectCalls, 3);
    rig.time.advance(1);
    QCOMPARE(rig.socket.connectCalls, 4);
}

void TestReconnect::signOffFrameIsALoss()
{
    Rig rig;
    QVERIFY(rig.login());
    rig.signOn();
    rig.serverSends(FlapSignOff, QByteArray());
    QCOMPARE(PartsOf(rig.session).connection.state(), ConnectionState::Closed);
    QCOMPARE(rig.front.lastStatus(),
        QStringLiteral(
            "Connection lost (signed off by the server); trying again in 2 s (attempt 1)"));
    rig.time.advance(2000);
    QCOMPARE(rig.socket.connectCalls, 2);
    rig.signOn();
    QCOMPARE(rig.wireOf(2), FullSignOnWire(rig.wireOf(2), FriendsAnswer));
}

void TestReconnect::wrongPasswordStops()
{
    Rig rig;
    QVERIFY(rig.login());
    rig.serverSends(FlapSignOn, canned::ServerSignOn());
    rig.serverSends(FlapData, canned::ErrorBadPassword());
    QCOMPARE(PartsOf(rig.session).connection.state(), ConnectionState::Closed);
    QCOMPARE(rig.front.statuses.mid(rig.front.statuses.size() - 2),
        (QStringList { QStringLiteral("Error 980: Incorrect nickname or password"),
            QStringLiteral("Wrong screen name or password; not trying again") }));
    QVERIFY(!PartsOf(rig.session).supervisor.isRetryPending());
    QCOMPARE(rig.time.nextDue(), qint64(-1));

    // The server's close afterwards changes nothing either.
    rig.socket.dropConnection();
    rig.time.advance(3'600'000);
    QCOMPARE(rig.socket.connectCalls, 1);
    QCOMPARE(
        rig.front.lastStatus(), QStringLiteral("Wrong screen name or password; not trying again"));
    // The sign-on went out once, and nothing after the refusal.
    QCOMPARE(rig.wireOf(1), FullSignOnWire(rig.wireOf(1), {}));
}

void TestReconnect::tooOftenWaitsTenMinutes()
{
    Rig rig;
    QVERIFY(rig.login());
    rig.serverSends(FlapSignOn, canned::ServerSignOn());
    rig.serverSends(FlapData, QByteArray("ERROR:983"));
    QCOMPARE(PartsOf(rig.session).connection.state(), ConnectionState::Closed);
    QCOMPARE(rig.front.lastStatus(),
        QStringLiteral("The server says the bot signs on too often; trying again in 10 min "
                       "(attempt 1)"));

    rig.time.advance(599'999);
    QCOMPARE(rig.socket.connectCalls, 1);
    QCOMPARE(rig.wireOf(1), FullSignOnWire(rig.wireOf(1), {}));
    rig.time.advance(1);
    QCOMPARE(rig.socket.connectCalls, 2);

    // The back-off goes on from the longest delay.
    rig.socket.dropConnection();
    QCOMPARE(rig.front.lastStatus(),
        QStringLiteral(
            "Connection lost (closed by the server); trying again in 5 min (attempt 2)"));
}

void TestReconnect::pendingRetryCancelled_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("connectCalls");
    QTest::addColumn<QString>("host");

    QTest::newRow("Log out") << QStringLiteral("logout") << 1 << QStringLiteral("127.0.0.1");
    QTest::newRow("the program ends")
        << QStringLiteral("shutdown") << 1 << QStringLiteral("127.0.0.1");
    QTest::newRow("Login Bot elsewhere")
        << QStringLiteral("login") << 2 << QStringLiteral("toc.example.net");
}

void TestReconnect::pendingRetryCancelled()
{
    QFETCH(QString, action);
    QFETCH(int, connectCalls);
    QFETCH(QString, host);
    Rig rig;
    QVERIFY(rig.login());
    rig.signOn();
    rig.socket.dropConnection();
    rig.time.advance(1000);
    QVERIFY(PartsOf(rig.session).supervisor.isRetryPending());

    if (action == u"logout") {
        rig.session.logout();
        QCOMPARE(rig.front.lastStatus(), QStringLiteral("Logged out"));
    } else if (action == u"shutdown") {
        rig.session.shutDown();
    } else {
        rig.socket.autoConnect = false;
        QVERIFY(rig.login(QStringLiteral("toc.example.net")));
    }
    QVERIFY(!PartsOf(rig.session).supervisor.isRetryPending());
    QCOMPARE(rig.socket.connectCalls, connectCalls);
    // The old server is never tried again; a new log-in keeps trying its
    // own server (here one that never answers, so past each deadline).
    QStringList hosts;
    QObject::connect(&rig.session, &BotSession::eventOccurred, [&](const SessionEvent& event) {
        if (Connecting(event))
            hosts.append(rig.socket.host);
    });
    rig.time.advance(3'600'000);
    QCOMPARE(rig.socket.host, host);
    QCOMPARE(hosts.isEmpty(), action != u"login");
    QCOMPARE(hosts.count(host), hosts.size());
}

void TestReconnect::refusedLoginStartsNoLoop_data()
{
    QTest::addColumn<QString>("screenName");
    QTest::addColumn<QString>("server");

    QTest::newRow("name the wire cannot carry")
        << QStringLiteral("Bot \u4e2d") << QStringLiteral("127.0.0.1");
    QTest::newRow("not a server") << QStringLiteral("Brindle Bot") << QStringLiteral("a b:77777");
}

void TestReconnect::refusedLoginStartsNoLoop()
{
    QFETCH(QString, screenName);
    QFETCH(QString, server);
    Rig rig;
    // Nothing running: the refusal says so and nothing starts.
    QVERIFY(!rig.session.login(screenName, QStringLiteral("secret"), server));
    QVERIFY(rig.front.lastStatus().endsWith(QStringLiteral("; not connecting.")));
    rig.time.advance(3'600'000);
    QCOMPARE(rig.socket.connectCalls, 0);
    QVERIFY(!PartsOf(rig.session).supervisor.isRetryPending());

    // A retry is pending from an earlier log-in: the refused values change
    // nothing of it, not its time, not what it logs in with.
    QVERIFY(rig.login());
    rig.socket.dropConnection();
    QVERIFY(PartsOf(rig.session).supervisor.isRetryPending());
    const qint64 due = rig.time.nextDue();
    QVERIFY(!rig.session.login(screenName, QStringLiteral("secret"), server));
    QVERIFY2(
        rig.front.lastStatus().endsWith(QStringLiteral("; not used (the bot goes on as it was).")),
        qPrintable(rig.front.lastStatus()));
    QVERIFY(PartsOf(rig.session).supervisor.isRetryPending());
    QCOMPARE(rig.time.nextDue(), due);
    rig.time.advance(due);
    QCOMPARE(rig.socket.connectCalls, 2);
    QCOMPARE(rig.socket.host, QStringLiteral("127.0.0.1"));
    rig.signOn();
    QVERIFY(PartsOf(rig.session).supervisor.isSignedOn());

    // Signed on: refused values leave the live connection alone, and the
    // server's sign-off frame on it is still a loss that is tried again.
    QVERIFY(!rig.session.login(screenName, QStringLiteral("secret"), server));
    QCOMPARE(PartsOf(rig.session).connection.state(), ConnectionState::Connected);
    rig.serverSends(FlapSignOff, QByteArray());
    QVERIFY2(rig.front.lastStatus().startsWith(
                 QStringLiteral("Connection lost (signed off by the server); trying again in ")),
        qPrintable(rig.front.lastStatus()));
    QVERIFY(PartsOf(rig.session).supervisor.isRetryPending());
}

void TestReconnect::shortSignOnsWarn()
{
    // Another copy of the bot signs on with the same name: each time the
    // server ends the older session soon after it signed on.
    Rig rig;
    QVERIFY(rig.login());
    const QString warning = QStringLiteral(
        ". The connection ended within a minute of signing on 3 times in a row: is this "
        "screen name signed on elsewhere?");
    const QStringList expected {
        QStringLiteral("Connection lost (closed by the server); trying again in 2 s (attempt 1)"),
        QStringLiteral("Connection lost (closed by the server); trying again in 4 s (attempt 2)"),
        QStringLiteral("Connection lost (closed by the server); trying again in 8 s (attempt 3)")
            + warning,
    };
    for (const QString& status : expected) {
        rig.signOn();
        rig.time.advance(30'000);
        rig.socket.dropConnection();
        QCOMPARE(rig.front.lastStatus(), status);
        rig.time.advance(rig.time.nextDue());
    }
    QCOMPARE(rig.socket.connectCalls, 4);
}

void TestReconnect::takenOverRightAfterSignOn()
{
    // The user's other client signs on with the bot's name within seconds of
    // each of the bot's sign-ons: the server keeps the newest session and
    // closes the bot's without a word.
    Rig rig;
    QVERIFY(rig.login());
    const QStringList expected {
        QStringLiteral("Connection lost (closed by the server); trying again in 2 s (attempt 1)"),
        QStringLiteral("Signed on elsewhere? The server closed the connection right after "
                       "sign-on; trying again in 4 s"),
        QStringLiteral("Signed on elsewhere? The server closed the connection right after "
                       "sign-on; trying again in 8 s"),
    };
    for (const QString& status : expected) {
        rig.signOn();
        rig.time.advance(3'000);
        rig.socket.dropConnection();
        QCOMPARE(rig.front.lastStatus(), status);
        rig.time.advance(rig.time.nextDue());
    }
    // A sign-on that holds for longer is no take-over (still a short one).
    rig.signOn();
    rig.time.advance(20'000);
    rig.socket.dropConnection();
    QCOMPARE(rig.front.lastStatus(),
        QStringLiteral("Connection lost (closed by the server); trying again in 16 s (attempt 4). "
                       "The connection ended within a minute of signing on 4 times in a row: is "
                       "this screen name signed on elsewhere?"));
}

void TestReconnect::lastingSignOnResetsBackOff()
{
    Rig rig;
    QVERIFY(rig.login());
    rig.socket.dropConnection();
    rig.time.advance(2000);
    rig.socket.dropConnection();
    QCOMPARE(rig.front.lastStatus(),
        QStringLiteral("Connection lost (closed by the server); trying again in 4 s (attempt 2)"));
    rig.time.advance(4000);
    rig.signOn();
    rig.time.advance(300'000);
    rig.socket.dropConnection();
    QCOMPARE(rig.front.lastStatus(),
        QStringLiteral("Connection lost (closed by the server); trying again in 2 s (attempt 1)"));
}

void TestReconnect::keepAliveAfterSilence()
{
    Rig rig;
    QVERIFY(rig.login());
    // Connected but not signed on yet: no keep-alive.
    rig.time.advance(ConnectionSupervisor::SignOnDeadlineMs - 1);
    QCOMPARE(rig.wireOf(1), Greeting);

    rig.signOn();
    QCOMPARE(rig.wireOf(1), FullSignOnWire(rig.wireOf(1), FriendsAnswer));
    // The loaded list is stored back a moment later; silence starts there.
    rig.time.advance(ListSync::StoreDelayMs);
    const QByteArray signedOnWire = rig.wireOf(1);
    QCOMPARE(rig.framesOf(1).payloads.last().left(15), QByteArray("toc_set_config "));
    const auto seq = [&](int frames) {
        return static_cast<quint16>(
            ((quint8(signedOnWire.at(12)) << 8) | quint8(signedOnWire.at(13))) + frames);
    };

    rig.time.advance(59'999);
    QCOMPARE(rig.wireOf(1), signedOnWire);
    rig.time.advance(1);
    // A frame of type 5, empty, numbered like any other frame.
    QCOMPARE(rig.wireOf(1), signedOnWire + FlapFrame(FlapKeepAlive, seq(7), KeepAlive));
    rig.time.advance(60'000);
    QCOMPARE(rig.wireOf(1),
        signedOnWire + FlapFrame(FlapKeepAlive, seq(7), KeepAlive)
            + FlapFrame(FlapKeepAlive, seq(8), KeepAlive));

    // None once the connection has ended.
    rig.session.logout();
    const qsizetype before = rig.socket.written.size();
    rig.time.advance(600'000);
    QCOMPARE(rig.socket.written.size(), before);
}

void TestReconnect::noKeepAliveWhileFramesFlow()
{
    Rig rig;
    QVERIFY(rig.login());
    rig.signOn(canned::ConfigWithBuddies(5));
    // A listed buddy signs on every 40 s: an instant message goes out each
    // time, so the line is never silent for 60 s.
    for (int i = 1; i <= 5; ++i) {
        rig.time.advance(40'000);
        rig.serverSends(FlapData, canned::UpdateOnline("b" + QByteArray::number(i)));
    }
    SentFrames frames = rig.framesOf(1);
    QVERIFY(!frames.types.contains(FlapKeepAlive));
    QCOMPARE(frames.payloads.count(ImToAlice), 5);

    rig.time.advance(59'999);
    QVERIFY(!rig.framesOf(1).types.contains(FlapKeepAlive));
    rig.time.advance(1);
    frames = rig.framesOf(1);
    QCOMPARE(frames.types.last(), FlapKeepAlive);
    QCOMPARE(frames.payloads.last(), KeepAlive);
    QCOMPARE(frames.types.count(FlapKeepAlive), 1);
}

void TestReconnect::presenceAcrossConnections_data()
{
    // The bot saw Bob Smith sign on at `earlier` and sent the message; the
    // connection dropped and the bot signed on again (by itself, or by
    // "Login Bot"). The new connection reports Bob (or not) `after` ms after
    // its toc_init_done; then 10 s pass from the sign-on, and more.
    QTest::addColumn<bool>("manual");
    QTest::addColumn<QByteArray>("earlier");
    QTest::addColumn<QByteArray>("report"); // empty: Bob is not reported
    QTest::addColumn<int>("after");
    QTest::addColumn<int>("ims"); // messages on the new connection
    QTest::addColumn<bool>("shown"); // Bob still shown at the end

    const QByteArray t1 = "1700000000";
    const QByteArray t2 = "1700000900";
    QTest::newRow("same time") << false << t1 << BobOnlineSince(t1) << 0 << 0 << true;
    QTest::newRow("same time, just in time")
        << false << t1 << BobOnlineSince(t1) << 9999 << 0 << true;
    QTest::newRow("new time") << false << t1 << BobOnlineSince(t2) << 0 << 1 << true;
    QTest::newRow("new time after Login Bot") << true << t1 << BobOnlineSince(t2) << 0 << 1 << true;
    QTest::newRow("new time unknown") << false << t1 << BobOnlineSince("0") << 0 << 0 << true;
    QTest::newRow("earlier time unknown")
        << false << QByteArray("0") << BobOnlineSince(t2) << 0 << 0 << true;
    QTest::newRow("not re-reported") << false << t1 << QByteArray() << 0 << 0 << false;
    QTest::newRow("not re-reported after Login Bot")
        << true << t1 << QByteArray() << 0 << 0 << false;
    QTest::newRow("re-reported late") << false << t1 << BobOnlineSince(t1) << 10001 << 1 << true;
    QTest::newRow("reported offline")
        << false << t1 << canned::UpdateBobOffline() << 0 << 0 << false;
}

void TestReconnect::presenceAcrossConnections()
{
    QFETCH(bool, manual);
    QFETCH(QByteArray, earlier);
    QFETCH(QByteArray, report);
    QFETCH(int, after);
    QFETCH(int, ims);
    QFETCH(bool, shown);
    Rig rig;
    QVERIFY(rig.login());
    rig.signOn();
    rig.serverSends(FlapData, BobOnlineSince(earlier));
    QCOMPARE(rig.imsOn(1), 1);
    QCOMPARE(rig.bobNodes(), 1);

    rig.socket.dropConnection();
    if (manual)
        QVERIFY(rig.login());
    else
        rig.time.advance(2000);
    QCOMPARE(rig.connections(), 2);
    rig.signOn();
    rig.time.advance(after);
    if (!report.isEmpty())
        rig.serverSends(FlapData, report);
    rig.time.advance(20'000);

    QCOMPARE(rig.imsOn(2), ims);
    QCOMPARE(rig.session.messagesSent(), 1 + ims);
    QCOMPARE(rig.bobNodes(), shown ? 1 : 0);
    if (!shown) {
        // Bob's next sign-on is news again.
        rig.serverSends(FlapData, BobOnlineSince("1700009999"));
        QCOMPARE(rig.imsOn(2), ims + 1);
        QCOMPARE(rig.bobNodes(), 1);
    }
    // Within this connection nothing changed: the same report sends nothing.
    rig.serverSends(FlapData, BobOnlineSince("1700009999"));
    QCOMPARE(rig.bobNodes(), 1);
    QCOMPARE(rig.session.messagesSent(), 1 + ims + (shown ? 0 : 1));
}

void TestReconnect::queueSurvivesDrop_data()
{
    QTest::addColumn<bool>("late");
    QTest::addColumn<bool>("logOut");
    QTest::addColumn<int>("delivered");

    // Twelve buddies at once: six go out at once, six wait for the level.
    QTest::newRow("signed on again in 2 s") << false << false << 12;
    QTest::newRow("signed on again after 10 minutes") << true << false << 6;
    QTest::newRow("Log out, then Login Bot") << false << true << 6;
}

void TestReconnect::queueSurvivesDrop()
{
    QFETCH(bool, late);
    QFETCH(bool, logOut);
    QFETCH(int, delivered);
    Rig rig;
    QVERIFY(rig.login());
    rig.signOn(canned::ConfigWithBuddies(12));
    QByteArray updates;
    for (int i = 1; i <= 12; ++i)
        updates += FlapFrame(
            FlapData, rig.front.nextServerSeq(), canned::UpdateOnline("b" + QByteArray::number(i)));
    rig.socket.receive(updates);
    QCOMPARE(rig.imsOn(1), 6);
    QCOMPARE(PartsOf(rig.session).pacer.queued(), 6);

    rig.socket.dropConnection();
    QCOMPARE(PartsOf(rig.session).pacer.queued(), 6);
    if (logOut) {
        // The user ends it: what waited is given up.
        rig.session.logout();
        QCOMPARE(PartsOf(rig.session).pacer.queued(), 0);
        QVERIFY(rig.login());
    } else if (late) {
        // Every attempt is refused until ten minutes have passed.
        rig.socket.autoConnect = false;
        const qint64 droppedAt = rig.time.now();
        while (rig.time.now() - droppedAt <= MessagePacer::MaxHoldMs) {
            rig.time.advance(rig.time.nextDue());
            rig.socket.failConnection(ConnectionEnd::Cause::Refused);
        }
        QVERIFY(rig.front.statuses.contains(
            QStringLiteral("6 automatic messages given up after 10 minutes offline")));
        QCOMPARE(rig.front.messagesGivenUp(), 6);
        rig.time.advance(rig.time.nextDue());
        rig.socket.acceptConnection();
    } else {
        rig.time.advance(2000);
        // Connected again, not signed on yet: nothing goes out.
        QCOMPARE(rig.imsOn(2), 0);
    }
    const int attempt = rig.connections();
    rig.signOn(canned::ConfigWithBuddies(12));
    rig.time.advance(120'000);

    QCOMPARE(rig.imsOn(1) + rig.imsOn(attempt), delivered);
    QCOMPARE(rig.session.messagesSent(), delivered);
    QCOMPARE(PartsOf(rig.session).pacer.queued(), 0);
    // Toc_init_done came before the messages that waited.
    const SentFrames frames = rig.framesOf(attempt);
    if (delivered > 6) {
        QVERIFY(frames.payloads.indexOf(InitDone) < frames.payloads.indexOf(ImToAlice));
    } else {
        QCOMPARE(frames.payloads.count(ImToAlice), 0);
    }
}

void TestReconnect::holdCountsFromTheDrop()
{
    // A burst long enough that the pacer is still at it after ten minutes;
    // a short drop then must lose none of it.
    constexpr int Buddies = 500;
    Rig rig;
    QVERIFY(rig.login());
    rig.signOn(canned::ConfigWithBuddies(Buddies));
    for (int i = 1; i <= Buddies; ++i)
        rig.serverSends(FlapData, canned::UpdateOnline("b" + QByteArray::number(i)));
    // Still short of the ten minutes after which what waits is folded.
    rig.time.advance(590'000);
    const int before = rig.imsOn(1);
    QVERIFY(PartsOf(rig.session).pacer.queued() > 0);
    QCOMPARE(before + PartsOf(rig.session).pacer.queued(), Buddies);

    rig.socket.dropConnection();
    rig.time.advance(2000);
    rig.signOn(canned::ConfigWithBuddies(Buddies));
    rig.time.advance(3'600'000);
    QCOMPARE(rig.front.messagesGivenUp(), 0);
    // Each event told once: alone before the drop, then, the rest having
    // waited ten minutes, in one digest of a few IMs.
    const auto told = [&rig](int n) {
        int count = 0;
        for (const QByteArray& payload : rig.framesOf(n).payloads) {
            if (payload.startsWith("toc_send_im alice "))
                count += int(payload.count("hi there"));
        }
        return count;
    };
    QCOMPARE(told(1) + told(2), Buddies);
    QCOMPARE(rig.imsOn(1), before);
    QVERIFY(rig.session.messagesSent() < Buddies - before);
}

void TestReconnect::instantFailureRetries_data()
{
    // Where the connect fails inside the call that starts it.
    QTest::addColumn<bool>("firstLogIn");
    QTest::newRow("the log-in itself") << true;
    QTest::newRow("a retry") << false;
}

void TestReconnect::instantFailureRetries()
{
    QFETCH(bool, firstLogIn);
    Rig rig;
    // What the real socket says when there is no route.
    const ConnectionEnd unreachable { ConnectionEnd::Cause::NetworkError,
        QStringLiteral("Network unreachable") };
    if (firstLogIn) {
        rig.socket.failAtOnce = unreachable;
        QVERIFY(rig.login());
    } else {
        QVERIFY(rig.login());
        rig.signOn();
        rig.socket.failAtOnce = unreachable;
        rig.socket.dropConnection();
        rig.time.advance(2000);
    }
    // Every such failure is followed by the next attempt, by the back-off.
    const QStringList expected {
        QStringLiteral("Could not connect (network error: Network unreachable); trying again in 2 "
                       "s (attempt 1)"),
        QStringLiteral("Could not connect (network error: Network unreachable); trying again in 4 "
                       "s (attempt 2)"),
        QStringLiteral("Could not connect (network error: Network unreachable); trying again in 8 "
                       "s (attempt 3)"),
    };
    for (qsizetype i = firstLogIn ? 0 : 1; i < expected.size(); ++i) {
        QCOMPARE(rig.front.lastStatus(), expected.at(i));
        QCOMPARE(PartsOf(rig.session).connection.state(), ConnectionState::Closed);
        QVERIFY(PartsOf(rig.session).supervisor.isRetryPending());
        rig.time.advance(rig.time.nextDue());
    }
    // The network is back: the next attempt signs on.
    rig.socket.failAtOnce.reset();
    rig.time.advance(rig.time.nextDue());
    QCOMPARE(PartsOf(rig.session).connection.state(), ConnectionState::Connected);
    rig.signOn();
    QVERIFY(PartsOf(rig.session).supervisor.isSignedOn());
}

void TestReconnect::signOnDeadline_data()
{
    // How far the server gets before it falls silent.
    QTest::addColumn<int>("stage");
    QTest::newRow("connect never completes") << 0;
    QTest::newRow("connected, no sign-on frame") << 1;
    QTest::newRow("SIGN_ON, no stored list") << 2;
}

void TestReconnect::signOnDeadline()
{
    QFETCH(int, stage);
    Rig rig;
    rig.socket.autoConnect = stage > 0;
    QVERIFY(rig.login());
    if (stage >= 2) {
        rig.serverSends(FlapSignOn, canned::ServerSignOn());
        rig.serverSends(FlapData, canned::SignOnMessage());
    }
    rig.time.advance(ConnectionSupervisor::SignOnDeadlineMs - 1);
    QVERIFY(PartsOf(rig.session).supervisor.isSignOnDeadlineRunning());
    QCOMPARE(rig.socket.connectCalls, 1);
    rig.time.advance(1);
    QCOMPARE(PartsOf(rig.session).connection.state(), ConnectionState::Closed);
    QCOMPARE(rig.front.lastStatus(),
        QStringLiteral(
            "No answer from the server during sign-on; trying again in 2 s (attempt 1)"));
    QVERIFY(PartsOf(rig.session).supervisor.isRetryPending());

    // The next attempt counts as the next failure when it is silent too.
    rig.time.advance(2000 + ConnectionSupervisor::SignOnDeadlineMs);
    QCOMPARE(rig.front.lastStatus(),
        QStringLiteral(
            "No answer from the server during sign-on; trying again in 4 s (attempt 2)"));

    // A sign-on that completes in time stops the deadline.
    rig.socket.autoConnect = true;
    rig.time.advance(4000);
    rig.time.advance(ConnectionSupervisor::SignOnDeadlineMs - 1);
    rig.signOn();
    QVERIFY(!PartsOf(rig.session).supervisor.isSignOnDeadlineRunning());
    rig.time.advance(600'000);
    QCOMPARE(PartsOf(rig.session).connection.state(), ConnectionState::Connected);
    QVERIFY(PartsOf(rig.session).supervisor.isSignedOn());
}

void TestReconnect::editsWinAtNextSignOn_data()
{
    // What the user does while the bot is away, and the list it then holds.
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QByteArray>("watched"); // the toc_add_buddy of the next sign-on
    QTest::addColumn<QByteArray>("held");

    QTest::newRow("buddy added during the back-off")
        << QStringLiteral("add") << Cmd("toc_add_buddy \"bobsmith\" \"carol\" \"Zed\"")
        << QByteArray("{m 1\ng friends\nb bobsmith\nb carol\nb zed\n}");
    QTest::newRow("buddy deleted during the back-off") << QStringLiteral(
        "delete") << Cmd("toc_add_buddy \"carol\"") << QByteArray("{m 1\ng friends\nb carol\n}");
    QTest::newRow("added, then the drop before the upload went out")
        << QStringLiteral("add before drop") << Cmd("toc_add_buddy \"bobsmith\" \"carol\" \"Zed\"")
        << QByteArray("{m 1\ng friends\nb bobsmith\nb carol\nb zed\n}");
    QTest::newRow("no edit: the server's list")
        << QString() << AddFriends << QByteArray("{m 1\ng friends\nb bobsmith\nb carol\n}");
}

void TestReconnect::editsWinAtNextSignOn()
{
    QFETCH(QString, edit);
    QFETCH(QByteArray, watched);
    QFETCH(QByteArray, held);
    Rig rig;
    QVERIFY(rig.login());
    rig.signOn();
    rig.time.advance(ListSync::StoreDelayMs);
    BuddyTree& stored = rig.session.lists().storedList();
    TreeSelection& storedSelection = rig.session.lists().storedSelection();
    const auto addZed = [&] {
        storedSelection.select(stored.findFirst(NameKey::of(u"carol")));
        QVERIFY(!rig.session.addBuddy().isRejected());
        QVERIFY(
            !PartsOf(rig.session)
                 .list.finishLabelEdit(storedSelection.selectedNode()->id(), QStringLiteral("Zed"))
                 .isRejected());
    };
    if (edit == u"add before drop")
        addZed();
    rig.socket.dropConnection();
    if (edit == u"add") {
        addZed();
    } else if (edit == u"delete") {
        storedSelection.select(stored.findFirst(NameKey::of(u"bobsmith")));
        rig.session.deleteSelected();
    }
    QCOMPARE(PartsOf(rig.session).list.hasUnsentChanges(), !edit.isEmpty());
    rig.time.advance(2000);
    // The server still holds its old list; the list held is newer.
    rig.signOn(QByteArrayLiteral("CONFIG:{m 1\ng Friends\nb bobsmith\nb carol\n}"));
    const QList<QByteArray> sent = rig.framesOf(2).payloads;
    QVERIFY2(sent.contains(watched), QByteArray(sent.join('|')).replace('\0', '~').constData());
    const qsizetype initDone = sent.indexOf(InitDone);
    QVERIFY(initDone > 0);
    if (!edit.isEmpty()) {
        QCOMPARE(sent.value(initDone + 1), Cmd("toc_set_config " + held));
        QCOMPARE(sent.count(Cmd("toc_set_config " + held)), 1);
    }
    QCOMPARE(BuildConfig(stored, rig.session.lists().permitDeny()).toLatin1(), held);
    rig.time.advance(60'000);
    QVERIFY(!PartsOf(rig.session).list.hasUnsentChanges());
    // Stored once: the list held now, never the server's old one.
    const QList<QByteArray> later = rig.framesOf(2).payloads;
    QCOMPARE(later.count(Cmd("toc_set_config " + held)), 1);
}

void TestReconnect::listTypedBeforeFirstSignOnMerged_data()
{
    // What the user types before the first log-in ("group:buddy,buddy"),
    // against the server's list of Friends: bobsmith, carol.
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QByteArray>("watched"); // the toc_add_buddy of the sign-on
    QTest::addColumn<QByteArray>("held");
    QTest::addColumn<QString>("shown");

    QTest::newRow("new groups and buddies, one already listed")
        << QStringList { QStringLiteral("friends:carol,Zed"), QStringLiteral("Work:dave") }
        << Cmd("toc_add_buddy \"bobsmith\" \"carol\" \"Zed\" \"dave\"")
        << QByteArray("{m 1\ng friends\nb bobsmith\nb carol\nb zed\ng work\nb dave\n}")
        << QStringLiteral("Friends(carol,bobsmith,Zed) Work(dave)");
    QTest::newRow("a group named like a listed buddy")
        << QStringList { QStringLiteral("Bob Smith:amy") }
        << Cmd("toc_add_buddy \"bobsmith\" \"carol\" \"amy\"")
        << QByteArray("{m 1\ng friends\nb bobsmith\nb carol\ng bobsmith\nb amy\n}")
        << QStringLiteral("Friends(carol,bobsmith) Bob Smith(amy)");
    QTest::newRow("a buddy already listed elsewhere")
        << QStringList { QStringLiteral("Pals:Bob Smith") } << AddFriends
        << QByteArray("{m 1\ng friends\nb bobsmith\nb carol\ng pals\n}")
        << QStringLiteral("Friends(carol,bobsmith) Pals()");
}

// A new user builds the list, then logs in for the first time: the server's
// list and what was typed both stay, and the result is stored at once.
void TestReconnect::listTypedBeforeFirstSignOnMerged()
{
    QFETCH(QStringList, typed);
    QFETCH(QByteArray, watched);
    QFETCH(QByteArray, held);
    QFETCH(QString, shown);
    Rig rig;
    BuddyTree& stored = rig.session.lists().storedList();
    TreeSelection& storedSelection = rig.session.lists().storedSelection();
    for (const QString& entry : typed) {
        storedSelection.select(nullptr);
        rig.session.addGroup();
        BuddyTree::Node* group = storedSelection.selectedNode();
        QVERIFY(group);
        QCOMPARE(PartsOf(rig.session)
                     .list.finishLabelEdit(group->id(), entry.section(QLatin1Char(':'), 0, 0)),
            EditResult::done());
        const QString buddies = entry.section(QLatin1Char(':'), 1);
        for (const QString& buddy : buddies.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            storedSelection.select(group);
            QVERIFY(!rig.session.addBuddy().isRejected());
            QCOMPARE(PartsOf(rig.session)
                         .list.finishLabelEdit(storedSelection.selectedNode()->id(), buddy),
                EditResult::done());
        }
    }
    // The upload timer runs out while there is no connection.
    rig.time.advance(ListSync::StoreDelayMs);
    QVERIFY(PartsOf(rig.session).list.hasUnsentChanges());

    QVERIFY(rig.login());
    rig.signOn(QByteArrayLiteral("CONFIG:{m 1\ng Friends\nb bobsmith\nb carol\n}"));
    const QList<QByteArray> sent = rig.framesOf(1).payloads;
    const qsizetype initDone = sent.indexOf(InitDone);
    QVERIFY(initDone > 0);
    QCOMPARE(sent.mid(initDone - 2, 4),
        QList<QByteArray>({ Caps, watched, InitDone, Cmd("toc_set_config " + held) }));
    QCOMPARE(DisplayText(stored), shown);

    // Stored once; later sign-ons find the server with the merged list.
    rig.time.advance(60'000);
    QVERIFY(!PartsOf(rig.session).list.hasUnsentChanges());
    QCOMPARE(rig.framesOf(1).payloads.count(Cmd("toc_set_config " + held)), 1);
    rig.socket.dropConnection();
    rig.time.advance(rig.time.nextDue());
    rig.signOn("CONFIG:" + held);
    const QList<QByteArray> again = rig.framesOf(2).payloads;
    QCOMPARE(again.value(again.indexOf(InitDone) + 1), EmptyInfo);
    QCOMPARE(BuildConfig(stored, rig.session.lists().permitDeny()).toLatin1(), held);
}

// A stored list close to the server's limit: storing it back as loaded
// fails without a word at every sign-on; once the user changed it, the
// failed upload says so, naming the list.
void TestReconnect::listOverLimitWarnsOnlyWithEdits()
{
    // 2044 bytes: the upload, with its longer command word, takes 2053.
    QByteArray config = "CONFIG:{m 1\ng crowd\n";
    for (int i = 0; config.size() < 2025; ++i)
        config += "b buddy" + QByteArray::number(i) + '\n';
    config += "b " + QByteArray(2040 - config.size(), 'x') + "\n}";
    QCOMPARE(config.size(), 2044);
    Rig rig;
    QVERIFY(rig.login());
    for (int signOn = 0; signOn < 2; ++signOn) {
        if (signOn > 0) {
            rig.socket.dropConnection();
            rig.time.advance(rig.time.nextDue());
        }
        rig.signOn(config);
        rig.time.advance(ListSync::StoreDelayMs);
    }
    for (const QString& status : std::as_const(rig.front.statuses))
        QVERIFY2(!status.contains(QStringLiteral("limit")), qPrintable(status));

    BuddyTree& stored = rig.session.lists().storedList();

    TreeSelection& storedSelection = rig.session.lists().storedSelection();
    storedSelection.select(stored.nodeAt(1));
    QVERIFY(!rig.session.addBuddy().isRejected());
    QCOMPARE(PartsOf(rig.session)
                 .list.finishLabelEdit(storedSelection.selectedNode()->id(), QStringLiteral("Zed")),
        EditResult::done());
    rig.front.statuses.clear();
    rig.time.advance(ListSync::StoreDelayMs);
    const QByteArray upload
        = Cmd("toc_set_config " + BuildConfig(stored, rig.session.lists().permitDeny()).toLatin1());
    QVERIFY(upload.size() > MaxFlapPayload);
    QCOMPARE(rig.front.statuses,
        QStringList { QStringLiteral("Buddy list not stored on the server: at %1 bytes it is "
                                     "over the server's limit of 2048, so the changes made here "
                                     "are kept only while the bot runs")
                          .arg(upload.size()) });
    QVERIFY(PartsOf(rig.session).list.hasUnsentChanges());
}

void TestReconnect::oneNoticePerLogIn()
{
    Rig rig;
    QVERIFY(rig.login());
    rig.signOn();
    QCOMPARE(rig.front.notices.size(), 1);
    // Automatic reconnects sign on without a box.
    for (int i = 0; i < 5; ++i) {
        rig.socket.dropConnection();
        rig.time.advance(rig.time.nextDue());
        rig.signOn();
    }
    QCOMPARE(rig.front.notices.size(), 1);
    // A log-in the user starts gets its box again.
    QVERIFY(rig.login());
    rig.signOn();
    QCOMPARE(rig.front.notices.size(), 2);
}

void TestReconnect::framesWithTheClose_data()
{
    QTest::addColumn<QByteArray>("withClose");
    QTest::newRow("a buddy's sign-on") << BobOnlineSince("1700000000");
    QTest::newRow("signing on too often") << QByteArray("ERROR:983");
}

void TestReconnect::framesWithTheClose()
{
    QFETCH(QByteArray, withClose);
    Rig rig;
    QVERIFY(rig.login());
    rig.signOn();
    // The frame and the server's close come in one read: the connection is
    // over before the frame is handled, so it changes nothing.
    rig.socket.receiveAndClose(FlapFrame(FlapData, rig.front.nextServerSeq(), withClose));
    QCOMPARE(rig.session.messagesSent(), 0);
    QCOMPARE(rig.bobNodes(), 0);
    QCOMPARE(rig.front.lastStatus(),
        QStringLiteral("Connection lost (closed by the server); trying again in 2 s (attempt 1)"));

    // Reported again on the next connection: announced there, once.
    rig.time.advance(2000);
    rig.signOn();
    rig.serverSends(FlapData, BobOnlineSince("1700000000"));
    rig.time.advance(10'000);
    QCOMPARE(rig.imsOn(2), 1);
    QCOMPARE(rig.session.messagesSent(), 1);
    // The error of the ended connection does not follow the bot: a later
    // loss waits by the back-off, not ten minutes.
    rig.socket.dropConnection();
    QVERIFY(rig.front.lastStatus().startsWith(QStringLiteral("Connection lost")));
    QVERIFY(rig.time.nextDue() < ReconnectPolicy::TooOftenDelayMs);
}

QTEST_GUILESS_MAIN(TestReconnect)
#include "transport/flap.h"
#include "tst_reconnect.moc"
