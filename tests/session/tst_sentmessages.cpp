// A message counts as sent only once its bytes left for the system: on a
// real loopback socket against a server that stops sending right after its
// updates but goes on reading, and on a fake socket that keeps written bytes
// in its buffer until told. What did not leave goes out after the next
// sign-on, each once.
#include "session/sessionparts.h"
#include "support/canned.h"
#include "support/manualtimeline.h"
#include "support/testbot.h"
#include "support/testserver.h"
#include "toc/pacer.h"
#include "transport/tcpsocket.h"

#include <QtTest>

using namespace brindle;
using namespace brindle::test;

namespace {

QByteArray Buddy(int n)
{
    return "b" + QByteArray::number(n);
}

// The message the bot sends for buddy n, as the server reads it.
QByteArray ImFor(int n)
{
    return "toc_send_im alice \"<HTML>" + Buddy(n) + " signed on</HTML>\"" + QByteArray(1, '\0');
}

} // namespace

class TestSentMessages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void serverHalfClosesAfterUpdates();
    void bytesInTheBufferAreNotSent_data();
    void bytesInTheBufferAreNotSent();
};

void TestSentMessages::serverHalfClosesAfterUpdates()
{
    // Each round: the bot signs on, the server reports a burst of sign-ons
    // and at once closes its side, still reading what the bot writes. When
    // the server has read everything the bot wrote, every message the bot
    // counted as sent is there; the rest follow the next sign-on.
    constexpr int Rounds = 5;
    constexpr int PerRound = 8;
    TestTocServer server;
    server.setSignOnReply(canned::ConfigWithBuddies(Rounds * PerRound).mid(7));
    QVERIFY(server.listen());
    TestBot front { std::make_unique<TcpSocket>() };
    BotSession& bot = front.session();
    bot.reconfigure([&](BotConfig& c) {
        c.rules.setSending(true);
        c.rules.setRecipients(QStringLiteral("alice"));
        c.rules.setMessage(QStringLiteral("{buddy} signed on"));
    });

    const auto imsAtServer = [&server] {
        QList<QByteArray> ims;
        for (const TestTocServer::Frame& frame : server.frames()) {
            if (frame.payload.startsWith("toc_send_im"))
                ims.append(frame.payload);
        }
        return ims;
    };

    int buddy = 0;
    for (int round = 1; round <= Rounds; ++round) {
        const int from = int(server.frames().size());
        QVERIFY(front.login(server.address()));
        QVERIFY(server.waitForFrame("toc_set_info", 5000, from));
        QTRY_VERIFY(PartsOf(bot).supervisor.isSignedOn());
        for (int i = 0; i < PerRound; ++i)
            server.sendData(canned::UpdateOnline(Buddy(++buddy)));
        server.halfCloseClient();
        // The bot sees the close and ends its connection; the server reads
        // to the end of what the bot wrote.
        QVERIFY(server.waitForEvent(TestTocServer::EventKind::Closed, round, 10000));
        QCOMPARE(PartsOf(bot).connection.state(), ConnectionState::Closed);
        QCOMPARE(imsAtServer().size(), bot.messagesSent());
        QCOMPARE(imsAtServer().size() + bot.queuedMessages(), buddy);
    }
    // A last sign-on that stays: the messages held go out, each once.
    QVERIFY(front.login(server.address()));
    QTRY_COMPARE_WITH_TIMEOUT(imsAtServer().size(), buddy, 30000);
    QTRY_COMPARE(bot.messagesSent(), buddy);
    QList<QByteArray> expected;
    for (int n = 1; n <= buddy; ++n)
        expected.append(ImFor(n));
    QList<QByteArray> arrived = imsAtServer();
    std::sort(arrived.begin(), arrived.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(arrived, expected);
}

void TestSentMessages::bytesInTheBufferAreNotSent_data()
{
    // Whether the bytes held in the socket's buffer leave before the server
    // closes the connection.
    QTest::addColumn<bool>("leaveBeforeClose");
    QTest::newRow("still in the buffer at the close: sent after the next sign-on") << false;
    QTest::newRow("left before the close: sent, never again") << true;
}

void TestSentMessages::bytesInTheBufferAreNotSent()
{
    QFETCH(bool, leaveBeforeClose);
    ManualTimeline time;
    TestBot front { {}, &time };
    BotSession& bot = front.session();
    FakeSocket& socket = *front.fakeSocket();
    PartsOf(bot).supervisor.policy().setRandom([] { return 0.5; });
    bot.reconfigure([&](BotConfig& c) {
        c.rules.setSending(true);
        c.rules.setRecipients(QStringLiteral("alice"));
        c.rules.setMessage(QStringLiteral("hi"));
    });
    QSignalSpy counted(&bot, &BotSession::messagesSentChanged);

    QVERIFY(front.login());
    front.serverSignsOn();
    socket.holdWrites = true;
    front.serverSends(canned::UpdateBobOnline());
    QCOMPARE(front.imsWritten().size(), 1);
    // Written, not sent: the bytes are still in the socket's buffer. Nor is
    // it waiting for its turn any more: it was handed to the connection.
    QCOMPARE(bot.messagesSent(), 0);
    QCOMPARE(bot.queuedMessages(), 0);
    if (leaveBeforeClose) {
        socket.releaseWrites();
        QCOMPARE(bot.messagesSent(), 1);
        QCOMPARE(bot.queuedMessages(), 0);
    }
    const qsizetype before = socket.written.size();
    socket.dropConnection();
    QCOMPARE(bot.queuedMessages(), leaveBeforeClose ? 0 : 1);

    socket.holdWrites = false;
    time.advance(60'000);
    QCOMPARE(PartsOf(bot).connection.state(), ConnectionState::Connected);
    front.serverSignsOn();
    time.advance(60'000);
    QCOMPARE(front.imsWritten(before).size(), leaveBeforeClose ? 0 : 1);
    QCOMPARE(bot.messagesSent(), 1);
    QCOMPARE(counted.size(), 1);
    QCOMPARE(bot.queuedMessages(), 0);
}

QTEST_GUILESS_MAIN(TestSentMessages)
#include "tst_sentmessages.moc"
