/*
 * Drives a BotConnection over a FakeSocket, so that a test decides when the connection comes up,
 * which bytes arrive and when it breaks. Fixture joins the two and records state changes, endings
 * and delivered frames. A typical test calls login(), then acceptConnection() and receive() on the
 * socket, and reads the outcome from the socket's counters and the Fixture's lists. The later part
 * of a long burst arrives through the event loop, so the burst tests have to let events run before
 * they compare. ParseServer() is checked by itself, with no connection.
 */
#include "support/fakes.h"
#include "transport/connection.h"

#include <QSignalSpy>
#include <QTest>

using namespace brindle;
using brindle::test::FakeSocket;

namespace {

// Written out, not taken from the program: these are the bytes a server
// waits for.
const QByteArray Greeting = QByteArrayLiteral("FLAPON\r\n\r\n");

// Builds one frame as a server sends it: the marker '*', the type, two sequence bytes, the payload
// length with its high byte first, then the payload. A payload of 300 bytes gives the length bytes
// 01 2c. The length field has 16 bits, so a payload must not be longer than 65535 bytes.
QByteArray frame(quint8 type, const QByteArray& payload)
{
    QByteArray out("*");
    out.append(static_cast<char>(type));
    // Taken from hex because a plain literal with two NULs would end at the first one and add
    // nothing. The sequence can stay 0, since the tests here expect frames with repeated numbers
    // to be delivered.
    out.append(QByteArray::fromHex("0000"));
    out.append(static_cast<char>(payload.size() >> 8));
    out.append(static_cast<char>(payload.size() & 0xFF));
    return out + payload;
}

// Members are built from top to bottom and destroyed in reverse: the socket has to exist before
// the connection that uses it, and the spies need the connection. The spies record from the start,
// so a test that counts from a later point clears them or notes their size first.
struct Fixture {
    FakeSocket socket;
    BotConnection connection { socket };
    QSignalSpy states { &connection, &BotConnection::stateChanged };
    QSignalSpy ended { &connection, &BotConnection::connectionEnded };
    QList<QPair<qint32, QByteArray>> frames;

    Fixture()
    {
        socket.autoConnect = false;
        QObject::connect(
            &connection, &BotConnection::frameReceived, [this](qint32 t, const QByteArray& p) {
                frames.append({ t, p });
            });
    }
    // Why the connection ended last.
    ConnectionEnd lastEnd() const
    {
        // last() must not be called on an empty list, so a default ConnectionEnd stands for no
        // ending yet. Tests that must tell the two apart also compare ended.size().
        return ended.isEmpty() ? ConnectionEnd {} : ended.last().at(0).value<ConnectionEnd>();
    }
};

} // namespace

// A slot whose name ends in _data fills a table, and the slot with the same name without that
// ending runs once for each row. Renaming one of the pair breaks the link without a compile error.
class TestConnection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parseServer_data();
    void parseServer();

    void greetingOnlyAfterConnect();
    void connectEventWhileNotConnected();
    void loginValues_data();
    void loginValues();
    void seedInRange();
    void refusesWhatTheWireCannotCarry_data();
    void refusesWhatTheWireCannotCarry();
    void doubleLoginClosesFirst();
    void badServerLeavesSessionAlone();
    void logoutClosesAndKeepsValues();
    void framesReachTheHandler();
    void burstIsDeliveredOverSeveralTurns();
    void newLoginDropsUndeliveredFrames_data();
    void newLoginDropsUndeliveredFrames();
    void endingsAreReported_data();
    void endingsAreReported();
    void bytesThatAreNoTocEndTheConnection_data();
    void bytesThatAreNoTocEndTheConnection();
    void randomDigitRange();
};

void TestConnection::parseServer_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("plain host") << QStringLiteral("toc.example.net") << true
                                << QStringLiteral("toc.example.net") << 5190;
    QTest::newRow("host and port")
        << QStringLiteral("127.0.0.1:9898") << true << QStringLiteral("127.0.0.1") << 9898;
    QTest::newRow("blanks around") << QStringLiteral("  toc.example.net:9898 ") << true
                                   << QStringLiteral("toc.example.net") << 9898;
    QTest::newRow("empty") << QString() << false << QString() << 0;
    QTest::newRow("port only") << QStringLiteral(":9898") << false << QString() << 0;
    QTest::newRow("colon no port") << QStringLiteral("host:") << false << QString() << 0;
    QTest::newRow("port 0") << QStringLiteral("host:0") << false << QString() << 0;
    QTest::newRow("port too big") << QStringLiteral("host:65536") << false << QString() << 0;
    QTest::newRow("port not a number") << QStringLiteral("host:abc") << false << QString() << 0;
    // Two colons without brackets are accepted when the whole text is an IPv6 address, as in the
    // rows for ::1 below. This text is no such address, so it is refused and not split at one of
    // its colons.
    QTest::newRow("two colons") << QStringLiteral("a:1:2") << false << QString() << 0;
    QTest::newRow("blank inside") << QStringLiteral("toc example") << false << QString() << 0;
    QTest::newRow("IPv6 in brackets with port")
        << QStringLiteral("[::1]:9898") << true << QStringLiteral("::1") << 9898;
    QTest::newRow("IPv6 in brackets")
        << QStringLiteral(" [::1] ") << true << QStringLiteral("::1") << 5190;
    QTest::newRow("bare IPv6") << QStringLiteral("::1") << true << QStringLiteral("::1") << 5190;
    // 9898 can also be read as the last group of the address, so a port after an IPv6 address
    // needs brackets. [::1]:9898 is host ::1 with port 9898; without brackets the default port
    // applies.
    QTest::newRow("bare IPv6 has no port: all of it is the address")
        << QStringLiteral("::1:9898") << true << QStringLiteral("::1:9898") << 5190;
    QTest::newRow("long IPv6 with port")
        << QStringLiteral("[2001:db8::5]:5191") << true << QStringLiteral("2001:db8::5") << 5191;
    QTest::newRow("IPv6 bracket not closed")
        << QStringLiteral("[::1:9898") << false << QString() << 0;
    QTest::newRow("IPv6 text after the bracket")
        << QStringLiteral("[::1]9898") << false << QString() << 0;
    QTest::newRow("IPv6 colon no port") << QStringLiteral("[::1]:") << false << QString() << 0;
    QTest::newRow("IPv6 port 0") << QStringLiteral("[::1]:0") << false << QString() << 0;
    QTest::newRow("empty brackets") << QStringLiteral("[]:9898") << false << QString() << 0;
    QTest::newRow("IPv4 in brackets")
        << QStringLiteral("[127.0.0.1]:9898") << false << QString() << 0;
    QTest::newRow("host name in brackets")
        << QStringLiteral("[toc.example.net]") << false << QString() << 0;
}

void TestConnection::parseServer()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, host);
    QFETCH(int, port);
    // Start values that no accepted row expects: a parse that reports success without filling them
    // in fails the test, and a refused one can be seen to leave the host as it was.
    QString gotHost = QStringLiteral("unchanged");
    quint16 gotPort = 1;
    QCOMPARE(ParseServer(text, &gotHost, &gotPort), ok);
    if (ok) {
        QCOMPARE(gotHost, host);
        QCOMPARE(int(gotPort), port);
    } else {
        QCOMPARE(gotHost, QStringLiteral("unchanged"));
    }
}

void TestConnection::greetingOnlyAfterConnect()
{
    Fixture f;
    QVERIFY(f.connection.login(
        QStringLiteral("bot"), QStringLiteral("pw"), QStringLiteral("toc.example.net")));
    QCOMPARE(f.socket.connectCalls, 1);
    QCOMPARE(f.socket.host, QStringLiteral("toc.example.net"));
    QCOMPARE(f.socket.port, DefaultTocPort);
    QCOMPARE(f.connection.state(), ConnectionState::Connecting);
    QVERIFY(f.socket.written.isEmpty());

    f.socket.acceptConnection();
    QCOMPARE(f.socket.written, Greeting);
    QCOMPARE(f.connection.state(), ConnectionState::Connected);

    // The greeting is sent once; frames follow it on the same connection.
    f.connection.sender().SendFlap(FlapSignOn, QByteArray(4, '\0'));
    QVERIFY(f.socket.written.startsWith(Greeting));
    QCOMPARE(f.socket.written.count(Greeting), 1);
    QCOMPARE(f.socket.written.mid(Greeting.size(), 2), QByteArray("*\x01"));
}

void TestConnection::connectEventWhileNotConnected()
{
    // The signal is fired by hand, without acceptConnection(), so the socket itself is still not
    // connected. The signal alone must not count as proof of a connection, or a late one would put
    // a greeting on a dead socket.
    Fixture f;
    f.connection.login(QStringLiteral("bot"), QStringLiteral("pw"), QStringLiteral("h"));
    // A connect event that arrives when the socket is no longer connected
    // sends nothing.
    Q_EMIT f.socket.connected();
    QVERIFY(f.socket.written.isEmpty());
    QCOMPARE(f.connection.state(), ConnectionState::Connecting);
}

void TestConnection::loginValues_data()
{
    // login() brings both values into the form that goes over the wire. The name loses its blanks
    // and its capitals, so My Bot 7 becomes mybot7. The password is XORed with the repeating key
    // Tic/Toc and written as hex after 0x: 'a' is 0x61, 'T' is 0x54, and together they give 0x35.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("botName");
    QTest::addColumn<QString>("roasted");
    QTest::newRow("My Bot 7") << QStringLiteral("My Bot 7") << QStringLiteral("a")
                              << QStringLiteral("mybot7") << QStringLiteral("0x35");
    QTest::newRow("empty boxes") << QString() << QString() << QString() << QStringLiteral("0x");
    // A password equal to the key cancels out to seven zero bytes, which shows that the key starts
    // at its first character and that all seven are used in order.
    QTest::newRow("blanks only") << QStringLiteral("   ") << QStringLiteral("Tic/Toc") << QString()
                                 << QStringLiteral("0x00000000000000");
    QTest::newRow("latin-1 name") << QString::fromUtf8("\xC3\x89lan Bot") << QString(QChar(0xFF))
                                  << QString::fromUtf8("\xC3\xA9lanbot") << QStringLiteral("0xab");
}

void TestConnection::loginValues()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, botName);
    QFETCH(QString, roasted);
    Fixture f;
    QVERIFY(f.connection.login(name, password, QStringLiteral("h")));
    QCOMPARE(f.connection.BotName(), botName);
    QCOMPARE(f.connection.RoastedPassword(), roasted);
}

// No frame is sent between login() and the look at FlapSeq(), so the number read is the seed
// itself. The range starts at 1, although the running sequence can reach 0 later by wrapping.
void TestConnection::seedInRange()
{
    Fixture f;
    QSet<qint32> seen;
    for (int i = 0; i < 50; ++i) {
        f.connection.login(QStringLiteral("bot"), QStringLiteral("pw"), QStringLiteral("h"));
        const qint32 seq = f.connection.sender().FlapSeq();
        QVERIFY2(seq >= 1 && seq <= 65535, qPrintable(QString::number(seq)));
        seen.insert(seq);
    }
    // Seeded afresh each time, not a constant.
    QVERIFY(seen.size() > 1);
}

void TestConnection::refusesWhatTheWireCannotCarry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("server");
    QTest::addColumn<LoginRefusal>("why");
    QTest::newRow("name with a euro sign")
        << QString::fromUtf8("bot\xE2\x82\xAC") << QStringLiteral("pw") << QStringLiteral("h")
        << LoginRefusal::ScreenNameNotLatin1;
    QTest::newRow("password in cyrillic")
        << QStringLiteral("bot") << QString::fromUtf8("\xD0\x96\xD0\x96") << QStringLiteral("h")
        << LoginRefusal::PasswordNotLatin1;
    QTest::newRow("no server") << QStringLiteral("bot") << QStringLiteral("pw") << QString()
                               << LoginRefusal::NotAServer;
    QTest::newRow("bad port") << QStringLiteral("bot") << QStringLiteral("pw")
                              << QStringLiteral("h:99999") << LoginRefusal::NotAServer;
}

void TestConnection::refusesWhatTheWireCannotCarry()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, server);
    QFETCH(LoginRefusal, why);
    Fixture f;
    // A log-in that went through, still connecting: a refused one leaves it.
    QVERIFY(
        f.connection.login(QStringLiteral("before"), QStringLiteral("pw"), QStringLiteral("h")));
    // Noted after the good log-in, which has itself closed and connected the socket. The refused
    // one must add nothing to either count, so the values have to be checked before anything is
    // touched.
    const int connects = f.socket.connectCalls;
    const int closes = f.socket.closeCalls;
    f.states.clear();
    QVERIFY(!f.connection.login(name, password, server));
    QCOMPARE(f.socket.connectCalls, connects);
    QCOMPARE(f.socket.closeCalls, closes);
    QCOMPARE(f.connection.state(), ConnectionState::Connecting);
    QCOMPARE(f.states.size(), 0);
    QCOMPARE(f.connection.BotName(), QStringLiteral("before"));
    // login() returns a bool; refusal() gives the reason. It is static and takes the same three
    // texts, so it can be asked without a connection and without changing one.
    QCOMPARE(BotConnection::refusal(name, password, server), why);
}

// A second log-in must end the first connection before it starts its own. The order seen from
// outside is: close the socket, announce Connecting, call connect. A close that came later would
// hit the new connection.
void TestConnection::doubleLoginClosesFirst()
{
    Fixture f;
    QSignalSpy states(&f.connection, &BotConnection::stateChanged);
    f.connection.login(QStringLiteral("bot"), QStringLiteral("pw"), QStringLiteral("one"));
    f.socket.acceptConnection();
    QCOMPARE(f.socket.written, Greeting);
    f.socket.written.clear();

    // Where the socket stands when the second attempt starts connecting.
    int closesAtConnecting = -1;
    int connectsAtConnecting = -1;
    // This runs inside the emission of stateChanged, on the same thread, so it sees the counters
    // at that moment. Read after login() returned, they could not show which step came first.
    connect(&f.connection, &BotConnection::stateChanged, &f.connection, [&](ConnectionState s) {
        if (s == ConnectionState::Connecting) {
            closesAtConnecting = f.socket.closeCalls;
            connectsAtConnecting = f.socket.connectCalls;
        }
    });
    f.connection.login(QStringLiteral("bot"), QStringLiteral("pw"), QStringLiteral("two:9898"));
    // One close from each log-in: the first closes the socket too, although nothing was open yet.
    QCOMPARE(closesAtConnecting, 2);
    QCOMPARE(connectsAtConnecting, 1);
    QCOMPARE(f.socket.connectCalls, 2);
    QCOMPARE(f.socket.host, QStringLiteral("two"));
    QCOMPARE(f.socket.port, quint16(9898));
    // The end of the first connection is reported, once. The first log-in had no connection to end
    // and reported nothing.
    QCOMPARE(f.ended.size(), 1);
    QVERIFY(f.socket.written.isEmpty());

    f.socket.acceptConnection();
    QCOMPARE(f.socket.written, Greeting);
    QCOMPARE(states.last().at(0).value<ConnectionState>(), ConnectionState::Connected);
}

// A server text that cannot be used ends nothing: a typo in the box while
// the bot runs must not take it off line.
void TestConnection::badServerLeavesSessionAlone()
{
    Fixture f;
    QVERIFY(f.connection.login(
        QStringLiteral("bot"), QStringLiteral("pw"), QStringLiteral("[::1]:9898")));
    QCOMPARE(f.socket.host, QStringLiteral("::1"));
    QCOMPARE(f.socket.port, quint16(9898));
    QCOMPARE(f.connection.state(), ConnectionState::Connecting);
    QCOMPARE(f.connection.serverText(), QStringLiteral("[::1]:9898"));
    f.socket.acceptConnection();
    QCOMPARE(f.connection.state(), ConnectionState::Connected);
    const int closes = f.socket.closeCalls;

    // The bracket is not closed, so the text is refused before the running connection is touched:
    // no close, no connect, no ending, no second greeting, and serverText() still names the server
    // in use.
    QVERIFY(
        !f.connection.login(QStringLiteral("bot"), QStringLiteral("pw"), QStringLiteral("[::1")));
    QCOMPARE(
        BotConnection::refusal(QStringLiteral("bot"), QStringLiteral("pw"), QStringLiteral("[::1")),
        LoginRefusal::NotAServer);
    QCOMPARE(f.connection.serverText(), QStringLiteral("[::1]:9898"));
    QCOMPARE(f.socket.closeCalls, closes);
    QCOMPARE(f.socket.connectCalls, 1);
    QCOMPARE(f.connection.state(), ConnectionState::Connected);
    QCOMPARE(f.ended.size(), 0);
    QCOMPARE(f.socket.written, Greeting);
}

void TestConnection::logoutClosesAndKeepsValues()
{
    Fixture f;
    f.connection.login(QStringLiteral("My Bot 7"), QStringLiteral("pw"), QStringLiteral("h"));
    f.socket.acceptConnection();
    f.connection.sender().SendFlap(FlapSignOn, QByteArray(4, '\0'));
    // Taken after a frame has gone out, so it is the number of that frame. The log-out must
    // neither reset nor advance it; a new seed comes with the next log-in.
    const qint32 seq = f.connection.sender().FlapSeq();
    const QByteArray written = f.socket.written;

    f.connection.logout();
    QCOMPARE(f.socket.closeCalls, 2);
    QCOMPARE(f.connection.state(), ConnectionState::Closed);
    QCOMPARE(f.ended.size(), 1);
    QCOMPARE(f.lastEnd().cause, ConnectionEnd::Cause::LoggedOut);
    // Nothing is sent before closing; the log-in values stay.
    QCOMPARE(f.socket.written, written);
    QCOMPARE(f.connection.BotName(), QStringLiteral("mybot7"));
    QCOMPARE(f.connection.sender().FlapSeq(), seq);

    // Frames built now are dropped and use up their number.
    QVERIFY(!f.connection.sender().SendFlap(FlapData, QByteArrayLiteral("toc_init_done")));
    // The seed is random, so the wrap has to be allowed for: with a seed of 65534 the sign-on
    // frame takes 65535 and the dropped one takes 0.
    QCOMPARE(f.connection.sender().FlapSeq(), seq == 65535 ? 0 : seq + 1);
    QCOMPARE(f.socket.written, written);

    // A second log-out is quiet.
    f.connection.logout();
    QCOMPARE(f.ended.size(), 1);
}

void TestConnection::framesReachTheHandler()
{
    Fixture f;
    f.connection.login(QStringLiteral("bot"), QStringLiteral("pw"), QStringLiteral("h"));
    f.socket.acceptConnection();
    const QByteArray stream = frame(1, QByteArray("\0\0\0\1", 4)) + frame(2, "SIGN_ON:TOC1.0");
    // The server writes a frame in pieces: marker, type, sequence, length, payload.
    f.socket.receive(stream.left(1));
    f.socket.receive(stream.mid(1, 1));
    f.socket.receive(stream.mid(2, 2));
    f.socket.receive(stream.mid(4, 2));
    QVERIFY(f.frames.isEmpty());
    // The last piece holds the four payload bytes and the whole second frame; both frames have to
    // come out of this single arrival.
    f.socket.receive(stream.mid(6));
    QCOMPARE(f.frames.size(), 2);
    QCOMPARE(f.frames[0], qMakePair(qint32(1), QByteArray("\0\0\0\1", 4)));
    QCOMPARE(f.frames[1], qMakePair(qint32(2), QByteArray("SIGN_ON:TOC1.0")));

    // A tail left by one connection never glues onto the next one.
    f.socket.receive(frame(2, "CONFIG:").left(8));
    // Eight bytes of a 13-byte frame were left over: its header and two of seven payload bytes.
    // Kept over the new log-in, that tail would swallow the first five bytes of the next frame as
    // its own payload.
    f.connection.login(QStringLiteral("bot"), QStringLiteral("pw"), QStringLiteral("h"));
    f.socket.acceptConnection();
    f.socket.receive(frame(2, "SIGN_ON:TOC1.0"));
    QCOMPARE(f.frames.size(), 3);
    QCOMPARE(f.frames[2].second, QByteArray("SIGN_ON:TOC1.0"));
}

void TestConnection::burstIsDeliveredOverSeveralTurns()
{
    Fixture f;
    f.connection.login(QStringLiteral("bot"), QStringLiteral("pw"), QStringLiteral("h"));
    f.socket.acceptConnection();
    QByteArray burst;
    for (int i = 0; i < 1000; ++i) {
        burst += frame(2, "UPDATE_BUDDY:b" + QByteArray::number(i));
    }
    f.socket.receive(burst);
    QVERIFY(!f.frames.isEmpty());
    QVERIFY(f.frames.size() < 1000);

    // Other events get their turn while the burst is delivered.
    qsizetype framesAtOtherEvent = -1;
    // Posted after the first part was delivered, while the rest is still waiting. A value of 1000
    // would mean that the whole rest came before this event had its chance, and -1 that the call
    // had not run by the time the burst was complete.
    QMetaObject::invokeMethod(
        &f.connection, [&] { framesAtOtherEvent = f.frames.size(); }, Qt::QueuedConnection);
    QTRY_COMPARE(f.frames.size(), 1000);
    QVERIFY(framesAtOtherEvent > 0);
    QVERIFY(framesAtOtherEvent < 1000);
    for (int i = 0; i < 1000; ++i) {
        QCOMPARE(f.frames[i].second, "UPDATE_BUDDY:b" + QByteArray::number(i));
    }
    QCOMPARE(f.connection.receiver().pendingBytes(), 0);
}

void TestConnection::newLoginDropsUndeliveredFrames_data()
{
    QTest::addColumn<bool>("logInAgain");
    QTest::newRow("log-out") << false;
    QTest::newRow("new log-in") << true;
}

void TestConnection::newLoginDropsUndeliveredFrames()
{
    QFETCH(bool, logInAgain);
    Fixture f;
    f.connection.login(QStringLiteral("bot"), QStringLiteral("pw"), QStringLiteral("h"));
    f.socket.acceptConnection();
    QByteArray burst;
    for (int i = 0; i < 1000; ++i) {
        burst += frame(2, "old");
    }
    f.socket.receive(burst);
    const qsizetype delivered = f.frames.size();
    QVERIFY(delivered < 1000);

    if (logInAgain) {
        f.connection.login(QStringLiteral("bot"), QStringLiteral("pw"), QStringLiteral("h"));
        f.socket.acceptConnection();
        f.socket.receive(frame(2, "new"));
    } else {
        f.connection.logout();
    }
    // Let any continuation that was pending run.
    bool turned = false;
    // Queued calls run in the order they were posted, so this one comes behind a continuation
    // queued by receive(). When turned is true, that one has had its chance; processEvents() then
    // runs whatever is still due.
    QMetaObject::invokeMethod(
        &f.connection, [&] { turned = true; }, Qt::QueuedConnection);
    QTRY_VERIFY(turned);
    QCoreApplication::processEvents();
    QCOMPARE(f.frames.size(), delivered + (logInAgain ? 1 : 0));
    if (logInAgain) {
        QCOMPARE(f.frames.last().second, QByteArray("new"));
    }
    QCOMPARE(f.connection.receiver().pendingBytes(), 0);
}

void TestConnection::endingsAreReported_data()
{
    QTest::addColumn<bool>("established");
    // The socket's causes themselves (refused...) are the real socket's;
    // tst_loopback checks them. Here: a failure ends the connection once,
    // with what the socket said, and closes the socket;
    // the connection says nothing but its state.
    QTest::newRow("socket failed") << false;
    QTest::newRow("closed by the server") << true;
}

void TestConnection::endingsAreReported()
{
    QFETCH(bool, established);
    Fixture f;
    f.connection.login(QStringLiteral("bot"), QStringLiteral("pw"), QStringLiteral("h"));
    const int closesBefore = f.socket.closeCalls;
    const qsizetype statesBefore = f.states.size();
    if (established) {
        f.socket.acceptConnection();
        f.socket.dropConnection();
        QCOMPARE(f.lastEnd().cause, ConnectionEnd::Cause::ClosedByServer);
    } else {
        const ConnectionEnd said { ConnectionEnd::Cause::Failed,
            QStringLiteral("the socket's own words") };
        Q_EMIT f.socket.failed(said);
        QCOMPARE(f.lastEnd(), said);
        QCOMPARE(f.socket.closeCalls, closesBefore + 1);
        // A second report of the same end changes nothing.
        Q_EMIT f.socket.failed(ConnectionEnd { ConnectionEnd::Cause::NetworkError, {} });
    }
    // Connected (when it was) and closed: the state changes, and no more.
    QCOMPARE(f.states.size(), statesBefore + (established ? 2 : 1));
    QCOMPARE(f.connection.state(), ConnectionState::Closed);
    // In the failed case this also covers the second report: it came when the state was already
    // Closed, so it must be ignored and the first cause stays the last one recorded.
    QCOMPARE(f.ended.size(), 1);

    // "Login Bot" recovers.
    QVERIFY(f.connection.login(QStringLiteral("bot"), QStringLiteral("pw"), QStringLiteral("h")));
    f.socket.written.clear();
    f.socket.acceptConnection();
    QCOMPARE(f.socket.written, Greeting);
    QCOMPARE(f.connection.state(), ConnectionState::Connected);
}

void TestConnection::bytesThatAreNoTocEndTheConnection_data()
{
    QTest::addColumn<QByteArray>("stream");
    // The frames handed on before the connection ends.
    QTest::addColumn<int>("handed");
    // Whether it ends: frames of every type the protocol names do not end it.
    QTest::addColumn<bool>("ends");

    const QByteArray signOn = frame(1, QByteArray("\0\0\0\1", 4));
    const QByteArray data = frame(2, "SIGN_ON:TOC1.0");
    const QByteArray evil = frame(2, "CONFIG:{m 1\ng Evil\nb mallory\n}");
    QByteArray noMarker = evil;
    noMarker[0] = 'X';
    // The number counts the good frames ahead of the bad bytes, here the sign-on and the data
    // frame. They were received properly and still have to be handed on.
    QTest::newRow("a frame without its marker") << signOn + data + noMarker << 2 << true;
    QTest::newRow("type 0") << signOn + data + frame(0, "x") + evil << 2 << true;
    QTest::newRow("type 6") << signOn + data + frame(6, "x") + evil << 2 << true;
    QTest::newRow("type 9") << signOn + data + frame(9, "x") + evil << 2 << true;
    // Two bytes are enough to judge: type 7 is outside 1 to 5. Waiting for the whole header would
    // leave the connection hanging if no more bytes came.
    QTest::newRow("a header cut after its type") << signOn + QByteArray("*\x07") << 1 << true;
    QTest::newRow("text instead of frames")
        << QByteArray("HTTP/1.1 400 Bad Request\r\n") << 0 << true;
    // More frames than one turn delivers. The bad frame is reached in a later turn, and the end
    // must wait until all 1000 good ones have been handed on.
    QByteArray burst;
    for (int i = 0; i < 1000; ++i)
        burst += frame(2, "UPDATE_BUDDY:b" + QByteArray::number(i));
    QTest::newRow("after a burst of several turns") << burst + frame(7, "x") + evil << 1000 << true;
    QTest::newRow("every type the protocol names")
        << signOn + data + frame(3, "e") + frame(5, {}) + frame(4, {}) << 5 << false;
}

void TestConnection::bytesThatAreNoTocEndTheConnection()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, handed);
    QFETCH(bool, ends);
    Fixture f;
    f.connection.login(QStringLiteral("bot"), QStringLiteral("pw"), QStringLiteral("h"));
    f.socket.acceptConnection();
    const int closesBefore = f.socket.closeCalls;
    f.socket.receive(stream);
    // Waits for the later turns that a long burst needs. The second comparison, after
    // processEvents(), catches frames that come on top of the expected number.
    QTRY_COMPARE(f.frames.size(), handed);
    QCoreApplication::processEvents();
    QCOMPARE(f.frames.size(), handed);
    if (!ends) {
        QCOMPARE(f.ended.size(), 0);
        QCOMPARE(f.connection.state(), ConnectionState::Connected);
        return;
    }
    QCOMPARE(f.ended.size(), 1);
    QCOMPARE(f.lastEnd(), (ConnectionEnd { ConnectionEnd::Cause::ProtocolViolation, {} }));
    QCOMPARE(f.socket.closeCalls, closesBefore + 1);
    QCOMPARE(f.connection.state(), ConnectionState::Closed);
    QCOMPARE(f.connection.receiver().pendingBytes(), 0);
    // Nothing of the frame that is no frame, nor of what came after it.
    for (const auto& [type, payload] : std::as_const(f.frames))
        QVERIFY(!payload.contains("mallory") && type >= 1 && type <= 5);

    // The next log-in reads frames again.
    QVERIFY(f.connection.login(QStringLiteral("bot"), QStringLiteral("pw"), QStringLiteral("h")));
    f.socket.acceptConnection();
    f.socket.receive(frame(2, "SIGN_ON:TOC1.0"));
    QCOMPARE(f.frames.size(), handed + 1);
    QCOMPARE(f.frames.last().second, QByteArray("SIGN_ON:TOC1.0"));
    QCOMPARE(f.ended.size(), 1);
}

// With even odds, a given digit is absent from 500 draws with a chance of (8/9)^500, less than 1
// in 10^25, so asking for all nine digits does not make the result depend on luck.
void TestConnection::randomDigitRange()
{
    Fixture f;
    f.connection.login(QStringLiteral("bot"), QStringLiteral("pw"), QStringLiteral("h"));
    QSet<int> seen;
    for (int i = 0; i < 500; ++i) {
        const int d = f.connection.randomDigit();
        QVERIFY(d >= 1 && d <= 9);
        seen.insert(d);
    }
    QCOMPARE(seen.size(), 9);
}

// Runs without a GUI but with a QCoreApplication, which the queued calls and processEvents() need.
// The moc file is included below because the class with Q_OBJECT stands in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TestConnection)
#include "tst_connection.moc"
