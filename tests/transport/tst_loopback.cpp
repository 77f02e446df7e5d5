// The connection on a real socket against the scripted server on loopback.
#include "protocol/toctext.h"
#include "support/flapframe.h"
#include "support/testserver.h"
#include "transport/connection.h"
#include "transport/flap.h"
#include "transport/tcpsocket.h"

#include <QSignalSpy>
#include <QTest>

using namespace brindle;
using Event = TestTocServer::EventKind;

namespace {

const QByteArray Greeting = FlapGreeting.toByteArray();
// The length is explicit because the record begins with zero bytes, at which a plain C string
// would end.
const QByteArray SignOnRecord("\x00\x00\x00\x01", 4);

// One bot side, recording what it receives. The order of the members matters: the connection is
// built on the socket and the spy on the connection, and they are destroyed in reverse. The frames
// list is kept across log-ins, so a second log-in on the same Client adds to it.
struct Client {
    TcpSocket socket;
    BotConnection connection { socket };
    QSignalSpy ended { &connection, &BotConnection::connectionEnded };
    QList<QPair<qint32, QByteArray>> frames;

    Client()
    {
        QObject::connect(
            &connection, &BotConnection::frameReceived, [this](qint32 t, const QByteArray& p) {
                frames.append({ t, p });
            });
    }
    // True means only that the attempt was started; the state is then Connecting, and the outcome
    // comes later through the event loop.
    bool login(const QString& server, const QString& name = QStringLiteral("bot"))
    {
        return connection.login(name, QStringLiteral("secret"), server);
    }
    // Gives the latest end, or a default-built value if there was none, so wait for the spy before
    // relying on the cause.
    ConnectionEnd lastEnd() const
    {
        return ended.isEmpty() ? ConnectionEnd {} : ended.last().at(0).value<ConnectionEnd>();
    }
};

} // namespace

// Each test makes its own server, which numbers connections from 1 in the order it takes them.
// That is why the tests can ask for connection 1 by number.
class TestLoopback : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void greetingOnceThenSignOnFrame_data();
    void greetingOnceThenSignOnFrame();
    void nameGoesOutNormalized();
    void ipv6Server_data();
    void ipv6Server();
    void doubleLoginClosesFirst_data();
    void doubleLoginClosesFirst();
    void logoutCloses();
    void serverClosesMidFrame();
    void failuresAreReported_data();
    void failuresAreReported();
    void nonLatin1PasswordDoesNotConnect();
    void burstInPiecesArrivesInOrder();
    void serverLimitsInstantMessages();
    void serverAddressesAConnection();
    void serverWithoutRecordStillSignals();
};

// The result has to be the same however the server's bytes are spread over writes. The pauses make
// it likelier that the pieces also arrive separately.
void TestLoopback::greetingOnceThenSignOnFrame_data()
{
    QTest::addColumn<bool>("split");
    QTest::addColumn<int>("pauseMs");
    QTest::newRow("whole frames") << false << 0;
    QTest::newRow("five writes") << true << 0;
    QTest::newRow("five writes with pauses") << true << 3;
}

void TestLoopback::greetingOnceThenSignOnFrame()
{
    QFETCH(bool, split);
    QFETCH(int, pauseMs);
    TestTocServer server;
    server.setSplitWrites(split, pauseMs);
    QVERIFY(server.listen());
    Client client;
    // Made before the log-in so that the signal cannot be missed.
    QSignalSpy connected(&client.socket, &Socket::connected);

    QVERIFY(client.login(server.address()));
    QCOMPARE(client.connection.state(), ConnectionState::Connecting);
    QVERIFY(connected.wait());
    QTRY_COMPARE(client.frames.size(), 1);
    QCOMPARE(client.frames.first(), qMakePair(qint32(FlapSignOn), SignOnRecord));
    QCOMPARE(server.greetingCount(), 1);
    // The greeting is all the client sends by itself. An answer to the sign-on frame is left to
    // whoever handles frameReceived.
    QCOMPARE(server.receivedBytes(1), Greeting);
    QCOMPARE(client.connection.state(), ConnectionState::Connected);
}

// The name is lowercased and loses its spaces, so "My Bot 7" goes out as "mybot7". The server sees
// 12 bytes: "name " is 5, the name 6, and the closing zero byte 1.
void TestLoopback::nameGoesOutNormalized()
{
    TestTocServer server;
    QVERIFY(server.listen());
    Client client;
    // Answer the server's sign-on frame with a frame naming the bot.
    QObject::connect(&client.connection, &BotConnection::frameReceived, [&](qint32 type) {
        if (type == FlapSignOn) {
            client.connection.sender().SendFlap(
                FlapData, ToWire(QStringLiteral("name ") + client.connection.BotName() + QChar(0)));
        }
    });
    QVERIFY(client.login(server.address(), QStringLiteral("My Bot 7")));
    const auto got = server.waitForFrame("name ");
    QVERIFY(got);
    QCOMPARE(got->payload, QByteArray("name mybot7\0", 12));
    QCOMPARE(got->type, FlapData);
    // FlapSeq() is the number of the last frame sent, not of the next one.
    QCOMPARE(qint32(got->seq), client.connection.sender().FlapSeq());
}

// The server box's IPv6 forms reach a server on the IPv6 loopback: in
// brackets with a port, and bare on the TOC port.
void TestLoopback::ipv6Server_data()
{
    // Bare, the address takes no port: the server listens on the TOC port.
    QTest::addColumn<bool>("bare");
    QTest::newRow("[::1]:port") << false;
    QTest::newRow("::1") << true;
}

void TestLoopback::ipv6Server()
{
    QFETCH(bool, bare);
    TestTocServer server;
    // Port 0 lets the system pick a free port, which only the bracketed form can pass on. The bare
    // form needs the fixed TOC port, which may be in use, so a failed listen skips the test.
    if (!server.listen(QHostAddress(QHostAddress::LocalHostIPv6), bare ? DefaultTocPort : 0)) {
        QSKIP(bare ? "nothing can listen on [::1]:5190 here (no IPv6 loopback, or the port is "
                     "taken); the parsing is covered by tst_connection"
                   : "this machine has no IPv6 loopback; the parsing is covered by "
                     "tst_connection");
    }
    Client client;
    // Without brackets, the colons of the address could not be told from the one before the port.
    QVERIFY(client.login(
        bare ? QStringLiteral("::1") : QStringLiteral("[::1]:") + QString::number(server.port())));
    QVERIFY(server.waitForGreetings(1));
    QTRY_COMPARE(client.frames.size(), 1);
    QCOMPARE(client.frames.first(), qMakePair(qint32(FlapSignOn), SignOnRecord));
    QCOMPARE(client.connection.state(), ConnectionState::Connected);
    // The text shown is the same for both forms: a bare address also gets brackets and its port.
    QCOMPARE(
        client.connection.serverText(), QStringLiteral("[::1]:") + QString::number(server.port()));
}

void TestLoopback::doubleLoginClosesFirst_data()
{
    QTest::addColumn<bool>("waitForFirst");
    QTest::newRow("second press after the first connected") << true;
    QTest::newRow("second press while the first is connecting") << false;
}

// A second log-in drops the first attempt in whatever state it is and starts a new one. One Client
// serves both, so a leftover from the first would show up in the second.
void TestLoopback::doubleLoginClosesFirst()
{
    QFETCH(bool, waitForFirst);
    TestTocServer server;
    QVERIFY(server.listen());
    Client client;
    QVERIFY(client.login(server.address()));
    if (waitForFirst) {
        QVERIFY(server.waitForGreetings(1));
    }
    QVERIFY(client.login(server.address()));
    QTRY_COMPARE(client.connection.state(), ConnectionState::Connected);
    QTRY_VERIFY(!client.frames.isEmpty());
    // May be 1 or 2 when the second log-in does not wait: whether the server ever saw the first
    // connection depends on timing. The checks below therefore use the latest number instead of a
    // fixed one.
    const int last = server.connectionCount();
    QVERIFY(server.waitForEvent(Event::Greeting, last));
    if (last > 1) {
        QVERIFY(server.waitForEvent(Event::Closed, 1));
        if (waitForFirst) {
            // Compared only if the first connection was greeted. The old connection must be gone
            // before the new one speaks, so the server does not have two live greetings from one
            // bot.
            QVERIFY(server.eventIndex(Event::Closed, 1) < server.eventIndex(Event::Greeting, last));
        }
    }
    // One greeting per connection that reached connected, none while connecting.
    QCOMPARE(server.greetingCount(), waitForFirst ? 2 : 1);
    QCOMPARE(server.receivedBytes(last), Greeting);
    QVERIFY(server.isClientConnected());
}

// Logging out takes effect within the call: the state is Closed and connectionEnded has been
// emitted once before the event loop runs again. Only the server's view of the close has to be
// waited for.
void TestLoopback::logoutCloses()
{
    TestTocServer server;
    QVERIFY(server.listen());
    Client client;
    QVERIFY(client.login(server.address()));
    QTRY_COMPARE(client.frames.size(), 1);

    client.connection.logout();
    QCOMPARE(client.connection.state(), ConnectionState::Closed);
    QCOMPARE(client.ended.size(), 1);
    QVERIFY(server.waitForEvent(Event::Closed, 1));
    // Nothing but the greeting went to the server.
    QCOMPARE(server.receivedBytes(1), Greeting);
    QVERIFY(!client.socket.isConnected());
}

// The unfinished frame is never handed on, so the count stays at the sign-on frame. The next
// log-in has to begin with an empty buffer, or the old piece would be glued to its first frame.
void TestLoopback::serverClosesMidFrame()
{
    TestTocServer server;
    QVERIFY(server.listen());
    Client client;
    QVERIFY(client.login(server.address()));
    QTRY_COMPARE(client.frames.size(), 1);

    server.closeMidFrame(FlapData, "CONFIG:{m 1\n}", 9);
    QVERIFY(client.ended.wait());
    QCOMPARE(client.lastEnd().cause, ConnectionEnd::Cause::ClosedByServer);
    QCOMPARE(client.connection.state(), ConnectionState::Closed);
    QCOMPARE(client.frames.size(), 1);

    // Frames built now are dropped; "Login Bot" starts over.
    QVERIFY(!client.connection.sender().SendFlap(FlapData, "toc_init_done"));
    QVERIFY(client.login(server.address()));
    // The count goes to 2, not 1, because the Client still holds the frame from the first log-in.
    QTRY_COMPARE(client.frames.size(), 2);
    QCOMPARE(client.frames.last(), qMakePair(qint32(FlapSignOn), SignOnRecord));
}

// The cause column is an int, so the enumeration needs no registration as a column type.
void TestLoopback::failuresAreReported_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("cause");
    QTest::newRow("refused") << QStringLiteral("refused") << int(ConnectionEnd::Cause::Refused);
    // Labels of more than 63 characters are no host name: the lookup fails
    // at once, without asking any name server.
    QTest::newRow("host not found")
        << QStringLiteral("unknown") << int(ConnectionEnd::Cause::HostNotFound);
    QTest::newRow("timed out") << QStringLiteral("blackhole")
                               << int(ConnectionEnd::Cause::TimedOut);
}

void TestLoopback::failuresAreReported()
{
    QFETCH(QString, kind);
    QFETCH(int, cause);
    // Declared out here so that it outlives the attempt; it listens only in the row that times
    // out.
    BlackholeServer blackhole;
    QString server;
    if (kind == QStringLiteral("refused")) {
        const quint16 port = TestTocServer::refusedPort();
        QVERIFY(port != 0);
        server = QStringLiteral("127.0.0.1:") + QString::number(port);
    } else if (kind == QStringLiteral("unknown")) {
        server = QString(64, QLatin1Char('x')) + QStringLiteral(".invalid");
    } else {
        QVERIFY(blackhole.listen());
        server = blackhole.address();
    }
    Client client;
    // Keeps the row without an answer short: 300 ms until the attempt is given up, well within the
    // 10 seconds waited for the end.
    client.socket.setConnectTimeout(300);
    QVERIFY(client.login(server));
    QVERIFY(client.ended.wait(10000));
    QCOMPARE(int(client.lastEnd().cause), cause);
    QCOMPARE(client.connection.state(), ConnectionState::Closed);
    // A failed attempt is reported once, even if the socket signals both an error and a close.
    QCOMPARE(client.ended.size(), 1);
    QVERIFY(!client.socket.isConnected());
}

void TestLoopback::nonLatin1PasswordDoesNotConnect()
{
    TestTocServer server;
    QVERIFY(server.listen());
    Client client;
    // Spells "päss€". The ä exists in Latin-1 and would pass; the euro sign does not, and it alone
    // causes the refusal.
    const QString password = QString::fromUtf8("p\xC3\xA4ss\xE2\x82\xAC");
    // The refusal comes before any connection is made, which the count of 1 at the end confirms.
    // login() only says no; refusal() gives the reason for the same arguments.
    QVERIFY(!client.connection.login(QStringLiteral("bot"), password, server.address()));
    QCOMPARE(client.connection.state(), ConnectionState::Closed);
    QCOMPARE(BotConnection::refusal(QStringLiteral("bot"), password, server.address()),
        LoginRefusal::PasswordNotLatin1);

    // A good log-in afterwards is the first connection the server sees.
    QVERIFY(client.login(server.address()));
    QVERIFY(server.waitForGreetings(1));
    QCOMPARE(server.connectionCount(), 1);
}

// Payloads are compared by position, so a lost, doubled or swapped frame fails. The empty payload
// must arrive as a frame of its own, and 4000 bytes shows that the receiving side is not held to
// the sender's 2048.
void TestLoopback::burstInPiecesArrivesInOrder()
{
    TestTocServer server;
    server.setSplitWrites(true, 1);
    QVERIFY(server.listen());
    Client client;
    QVERIFY(client.login(server.address()));
    QVERIFY(server.waitForGreetings(1));
    QList<QByteArray> sent;
    for (int i = 0; i < 40; ++i) {
        sent.append("UPDATE_BUDDY:buddy" + QByteArray::number(i) + ":T:0:0:0: O ");
        server.sendData(sent.last());
    }
    server.sendData(QByteArray());
    server.sendData(QByteArray(4000, 'c'));
    // 43 is the sign-on frame, 40 updates, the empty frame and the long one. The sign-on frame is
    // at index 0, hence i + 1 below. The long timeout allows for the pauses between pieces.
    QTRY_COMPARE_WITH_TIMEOUT(client.frames.size(), 43, 20000);
    for (int i = 0; i < 40; ++i) {
        QCOMPARE(client.frames[i + 1].second, sent[i]);
    }
    QCOMPARE(client.frames[41].second, QByteArray());
    QCOMPARE(client.frames[42].second, QByteArray(4000, 'c'));
}

void TestLoopback::serverLimitsInstantMessages()
{
    // The server's limiter as the living one counts: a burst of 14 gets the
    // 8th to 13th dropped with ERROR:903 and the 14th disconnects.
    TestTocServer server;
    server.setImRateLimit(true);
    QVERIFY(server.listen());
    Client client;
    QVERIFY(client.login(server.address()));
    QTRY_COMPARE(client.frames.size(), 1);
    for (int i = 0; i < 14; ++i) {
        // The closing zero byte is added as a character; as the string "\0" it would add nothing.
        client.connection.sender().SendFlap(
            FlapData, "toc_send_im amy \"hello " + QByteArray::number(i) + "\"" + '\0');
    }
    QVERIFY(client.ended.wait());
    QCOMPARE(server.imsDelivered(), 7);
    // The 14th message counts as dropped too but gets no error frame, so there are 7 drops and
    // only 6 errors. With the sign-on frame at index 0 that makes 7 frames.
    QCOMPARE(server.imsDropped(), 7);
    QVERIFY(server.rateDisconnected());
    QCOMPARE(client.frames.size(), 7);
    for (int i = 1; i < 7; ++i) {
        QCOMPARE(client.frames[i].second, QByteArray("ERROR:903"));
    }
}

void TestLoopback::serverAddressesAConnection()
{
    // Frames and the close go to the connection named, not to the newest.
    TestTocServer server;
    QVERIFY(server.listen());
    Client first;
    Client second;
    QVERIFY(first.login(server.address()));
    // Waiting here settles the numbering: the first client is connection 1 before the second one
    // dials.
    QVERIFY(server.waitForGreetings(1));
    QVERIFY(second.login(server.address()));
    QVERIFY(server.waitForGreetings(2));
    QTRY_COMPARE(first.frames.size(), 1);
    QTRY_COMPARE(second.frames.size(), 1);

    QVERIFY(server.sendFrame(1, FlapData, "to the first"));
    // sendRaw passes on bytes that are already framed. The sequence number 9 is out of step with
    // the others, which the receiver does not check.
    QVERIFY(server.sendRaw(1, test::FlapFrame(FlapData, 9, "raw to the first")));
    QVERIFY(server.sendFrame(2, FlapData, "to the second"));
    QTRY_COMPARE(first.frames.size(), 3);
    QTRY_COMPARE(second.frames.size(), 2);
    QCOMPARE(first.frames[1].second, QByteArray("to the first"));
    QCOMPARE(first.frames[2].second, QByteArray("raw to the first"));
    QCOMPARE(second.frames[1].second, QByteArray("to the second"));

    server.closeClient(1);
    QVERIFY(first.ended.wait());
    // A number that has closed and one that was never given out both yield false, and neither send
    // may reach the connection still open.
    QVERIFY(!server.sendFrame(1, FlapData, "too late"));
    QVERIFY(!server.sendFrame(3, FlapData, "no such connection"));
    QVERIFY(server.isClientConnected());
    QCOMPARE(second.connection.state(), ConnectionState::Connected);
    QCOMPARE(second.ended.count(), 0);
}

void TestLoopback::serverWithoutRecordStillSignals()
{
    TestTocServer server;
    server.setRecording(false);
    QVERIFY(server.listen());
    // Holds copies of its own, because this server keeps no frames to look up later.
    QList<TestTocServer::Frame> received;
    QObject::connect(&server, &TestTocServer::frameReceived,
        [&](const TestTocServer::Frame& frame) { received.append(frame); });
    Client client;
    QVERIFY(client.login(server.address()));
    QTRY_COMPARE(client.frames.size(), 1);
    client.connection.sender().SendFlap(FlapData, QByteArray("toc_init_done\0", 14));
    client.connection.sender().SendFlap(FlapData, QByteArray("toc_send_im amy hi\0", 19));
    QTRY_COMPARE(received.size(), 2);
    QCOMPARE(received[1].connection, 1);
    QCOMPARE(received[1].payload, QByteArray("toc_send_im amy hi\0", 19));
    // No frame, frame event or byte is kept; the connection's events are.
    QVERIFY(server.frames().isEmpty());
    QVERIFY(server.receivedBytes(1).isEmpty());
    // -1 means that no such event was recorded.
    QCOMPARE(server.eventIndex(Event::FrameIn, 1), -1);
    QCOMPARE(server.greetingCount(), 1);
    QVERIFY(server.eventIndex(Event::Accepted, 1) >= 0);
}

QTEST_GUILESS_MAIN(TestLoopback)
#include "tst_loopback.moc"
