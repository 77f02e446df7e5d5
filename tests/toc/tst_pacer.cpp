// Pacing of the automatic messages, driven by an injected clock: the server's
// rate formula is replayed on the times the messages went out.
#include "buddylist/buddylists.h"
#include "session/sessionparts.h"
#include "support/canned.h"
#include "support/fakes.h"
#include "support/testbot.h"
#include "support/transcript.h"
#include "toc/pacer.h"
#include "toc/tocclient.h"
#include "transport/connection.h"

#include <algorithm>

#include <QSignalSpy>
#include <QtTest>

using namespace brindle;
using namespace brindle::test;

namespace {

// The server's side of the rate class, fed with arrival times.
struct ServerRate {
    qint64 level = 6000;
    qint64 last = 0;
    qint64 lowest = 6000;
    int delivered = 0;
    int dropped = 0;
    bool disconnected = false;

    void arrive(qint64 time)
    {
        if (disconnected)
            return;
        level = std::min<qint64>(6000, (level * 19 + (time - last)) / 20);
        last = time;
        lowest = std::min(lowest, level);
        if (level < 3000) {
            ++dropped;
            disconnected = true;
        } else if (level < 4000) {
            ++dropped;
        } else {
            ++delivered;
        }
    }
};

// A pacer on a recording sink with a clock the test moves.
struct Rig {
    FakeSink sink;
    FlapSender sender { sink };
    MessagePacer pacer { sender };
    qint64 now = 0;
    qint64 asked = -1; // the delay the pacer last asked for; -1: none
    int asks = 0;
    ServerRate server;
    QList<qint64> levels; // computed by the pacer for each message
    QList<qint64> sentAt;

    Rig()
    {
        pacer.setClock([this] { return now; });
        pacer.setScheduler([this](qint64 delay) {
            asked = delay;
            ++asks;
        });
        QObject::connect(
            &pacer, &MessagePacer::handedOver, [this](const QByteArray&, qint64 level) {
                levels.append(level);
                sentAt.append(now);
                server.arrive(now);
            });
    }

    // Lets time run until the queue is empty, as the scheduled timer would.
    void runUntilIdle()
    {
        while (pacer.queued() > 0 && asked >= 0) {
            now += asked;
            asked = -1;
            pacer.pump();
        }
    }
};

QByteArray Im(int i)
{
    return "toc_send_im alice \"<HTML>" + QByteArray::number(i) + "</HTML>\"" + '\0';
}

} // namespace

class TestPacer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void singleGoesAtOnce();
    void burstStaysAboveLimit_data();
    void burstStaysAboveLimit();
    void unpacedBurstWouldBeThrownOff();
    void levelPersistsAcrossMessages();
    void refusedFrameLeavesLevel();
    void resetAndDrop();
    void serverThrottleSlowsDown();
    void clientBurstOfSignOns();
    void heldQueueResumes_data();
    void heldQueueResumes();
    void clientQueueKeptWhenConnectionEnds();
    void clientSignOffFrameHoldsQueue();
};

void TestPacer::singleGoesAtOnce()
{
    Rig rig;
    rig.now = 5000;
    rig.pacer.submit(Im(1));
    QCOMPARE(rig.sink.writes.size(), 1);
    QCOMPARE(rig.pacer.queued(), 0);
    QCOMPARE(rig.asks, 0);
    // (6000 * 19 + 5000 ms since the session began) / 20
    QCOMPARE(rig.levels, QList<qint64> { 5950 });
}

void TestPacer::burstStaysAboveLimit_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("atOnce"); // messages the full level lets go at once
    QTest::addColumn<qint64>("minTotalMs");
    QTest::addColumn<qint64>("maxTotalMs");

    // 6000 * 0.95^k stays at 4300 for six messages; after that the steady
    // rate is one message per 4300 ms.
    QTest::newRow("6") << 6 << 6 << qint64(0) << qint64(0);
    QTest::newRow("7") << 7 << 6 << qint64(2000) << qint64(2500);
    QTest::newRow("14") << 14 << 6 << qint64(25000) << qint64(40000);
    QTest::newRow("30") << 30 << 6 << qint64(90000) << qint64(125000);
}

void TestPacer::burstStaysAboveLimit()
{
    QFETCH(int, count);
    QFETCH(int, atOnce);
    QFETCH(qint64, minTotalMs);
    QFETCH(qint64, maxTotalMs);
    Rig rig;
    for (int i = 1; i <= count; ++i)
        rig.pacer.submit(Im(i));
    QCOMPARE(rig.sink.writes.size(), atOnce);

    rig.runUntilIdle();

    QCOMPARE(rig.sink.writes.size(), count);
    // In order, each exactly as submitted.
    Transcript wire;
    wire.sink.written = rig.sink.written;
    for (int i = 1; i <= count; ++i)
        EXPECT_SENT(wire, Im(i));
    QVERIFY(*std::min_element(rig.levels.cbegin(), rig.levels.cend())
        >= MessagePacer::DefaultThreshold);
    QCOMPARE(rig.server.delivered, count);
    QCOMPARE(rig.server.dropped, 0);
    QVERIFY(rig.server.lowest >= MessagePacer::DefaultThreshold);
    // No slower than the limit needs: the pacer's levels match the server's.
    QCOMPARE(rig.levels.constLast(), rig.server.level);
    const qint64 total = rig.sentAt.constLast();
    QVERIFY2(total >= minTotalMs && total <= maxTotalMs, qPrintable(QString::number(total)));
}

void TestPacer::unpacedBurstWouldBeThrownOff()
{
    // With pacing lifted every message goes at once, and the server's rule
    // drops the 8th and disconnects at the 14th.
    Rig rig;
    rig.pacer.setPacingEnabled(false);
    for (int i = 1; i <= 14; ++i)
        rig.pacer.submit(Im(i));
    QCOMPARE(rig.sink.writes.size(), 14);
    QCOMPARE(rig.server.delivered, 7);
    QVERIFY(rig.server.disconnected);
}

void TestPacer::levelPersistsAcrossMessages()
{
    Rig rig;
    rig.pacer.submit(Im(1)); // (6000*19 + 0) / 20
    rig.now = 1000;
    rig.pacer.submit(Im(2)); // (5700*19 + 1000) / 20
    rig.now = 1000 + 60000;
    rig.pacer.submit(Im(3)); // capped again
    QCOMPARE(rig.levels, (QList<qint64> { 5700, 5465, 6000 }));
    QCOMPARE(rig.pacer.level(), 6000);
}

void TestPacer::refusedFrameLeavesLevel()
{
    // A connection that cannot take the message: it stays first in the
    // queue, uncounted, and the pacer holds until the next sign-on.
    Rig rig;
    rig.sink.connected = false;
    rig.pacer.submit(Im(1));
    QVERIFY(rig.levels.isEmpty());
    QVERIFY(rig.pacer.isHeld());
    QCOMPARE(rig.pacer.queued(), 1);
    QCOMPARE(rig.pacer.level(), 6000);

    // A message over the size limit is never sent and never counted.
    rig.sink.connected = true;
    rig.pacer.submit(QByteArray(3000, 'x'));
    rig.pacer.resume();
    QCOMPARE(rig.levels.size(), 1);
    QCOMPARE(rig.sink.writes.size(), 1);
    QCOMPARE(rig.sink.writes.at(0).mid(FlapHeaderSize), Im(1));
    QCOMPARE(rig.pacer.level(), 5700);
    QCOMPARE(rig.pacer.queued(), 0);
}

void TestPacer::resetAndDrop()
{
    Rig rig;
    for (int i = 1; i <= 9; ++i)
        rig.pacer.submit(Im(i));
    QCOMPARE(rig.pacer.queued(), 3);
    rig.pacer.dropQueue();
    QCOMPARE(rig.pacer.queued(), 0);
    rig.now += 100000;
    rig.pacer.pump();
    QCOMPARE(rig.sink.writes.size(), 6);

    // The level recovered meanwhile: seven go at once, the eighth waits.
    for (int i = 1; i <= 8; ++i)
        rig.pacer.submit(Im(i));
    QCOMPARE(rig.levels.mid(6), (QList<qint64> { 6000, 5700, 5415, 5144, 4886, 4641, 4408 }));
    QCOMPARE(rig.pacer.queued(), 1);
    // A new session starts with the full level and an empty queue.
    rig.pacer.reset();
    QCOMPARE(rig.pacer.queued(), 0);
    QCOMPARE(rig.pacer.level(), 6000);
    rig.pacer.submit(Im(8));
    QCOMPARE(rig.levels.constLast(), 5700);
}

void TestPacer::serverThrottleSlowsDown()
{
    Rig rig;
    rig.pacer.submit(Im(1));
    rig.pacer.serverThrottled();
    QCOMPARE(rig.pacer.level(), MessagePacer::ServerDropLevel);
    rig.pacer.submit(Im(2));
    QCOMPARE(rig.pacer.queued(), 1);
    rig.runUntilIdle();
    QVERIFY(rig.levels.constLast() >= MessagePacer::DefaultThreshold);
}

namespace {

// The whole client on a fake socket, with 30 listed buddies.
struct PacedBot {
    TestBot front;
    BotSession& session = front.session();
    FakeSocket& socket = *front.fakeSocket();
    BotConnection& connection = PartsOf(session).connection;
    BuddyLists& lists = session.lists();
    TocClient& client = PartsOf(session).client;
    Transcript wire { socket.written };
    int counterChanges = 0;
    qint64 now = 0;
    qint64 asked = -1;
    ServerRate server;
    QList<qint64> levels;
    QStringList counterWhenSent;

    PacedBot()
    {
        wire.handler
            = [this](qint32 type, const QByteArray& payload) { client.ProcessFlap(type, payload); };
        PartsOf(session).pacer.setClock([this] { return now; });
        PartsOf(session).pacer.setScheduler([this](qint64 delay) { asked = delay; });
        QObject::connect(&PartsOf(session).pacer, &MessagePacer::handedOver,
            [this](const QByteArray&, qint64 level) {
                levels.append(level);
                server.arrive(now);
            });
        QObject::connect(&session, &BotSession::messagesSentChanged, [this] { ++counterChanges; });
        connection.login(
            QStringLiteral("Brindle Bot"), QStringLiteral("secret"), QStringLiteral("127.0.0.1"));
        session.reconfigure([&](BotConfig& c) {
            c.rules.setSending(true);
            c.rules.setRecipients(QStringLiteral("alice"));
            c.rules.setMessage(QStringLiteral("hi"));
        });
        wire.injectData(canned::ConfigWithBuddies(30));
        wire.skipAll();
    }

    void signOnAll(int count)
    {
        for (int i = 1; i <= count; ++i)
            wire.injectData(canned::UpdateOnline("b" + QByteArray::number(i)));
    }

    void runUntilIdle()
    {
        while (PartsOf(session).pacer.queued() > 0 && asked >= 0) {
            now += asked;
            asked = -1;
            PartsOf(session).pacer.pump();
        }
    }

    int imsSent()
    {
        int count = 0;
        for (const SentFrame& frame : wire.takeAll())
            count += frame.payload == Cmd("toc_send_im alice \"<HTML>hi</HTML>\"") ? 1 : 0;
        return count;
    }
};

} // namespace

void TestPacer::clientBurstOfSignOns()
{
    PacedBot bot;
    bot.signOnAll(30);
    // Every buddy is shown at once; the messages follow as the rate allows,
    // and the counter follows the messages handed over.
    QCOMPARE(bot.lists.onlineList().count(), 31);
    QCOMPARE(bot.imsSent(), 6);
    QCOMPARE(QString::number(bot.session.messagesSent()), QStringLiteral("6"));

    bot.runUntilIdle();

    QCOMPARE(bot.imsSent(), 24);
    QCOMPARE(QString::number(bot.session.messagesSent()), QStringLiteral("30"));
    QCOMPARE(bot.counterChanges, 30);
    QCOMPARE(bot.server.delivered, 30);
    QCOMPARE(bot.server.dropped, 0);
    QVERIFY(bot.server.lowest >= MessagePacer::DefaultThreshold);
    QVERIFY2(bot.now >= 90000 && bot.now <= 125000, qPrintable(QString::number(bot.now)));

    // A buddy signing on later, once the level has recovered, goes at once.
    bot.wire.injectData(canned::UpdateOnline("b1").replace(":T:", ":F:"));
    bot.now += 60000;
    bot.wire.injectData(canned::UpdateOnline("b1"));
    QCOMPARE(bot.imsSent(), 1);
    QCOMPARE(QString::number(bot.session.messagesSent()), QStringLiteral("31"));
}

void TestPacer::heldQueueResumes_data()
{
    // Nine messages queued at 0 while the connection is up (six go out);
    // the connection ends at 1000 and the next sign-on comes at `resumeAt`,
    // unless the held ones were given up before it.
    QTest::addColumn<qint64>("resumeAt");
    QTest::addColumn<bool>("givenUp");
    QTest::addColumn<QList<QByteArray>>("sent"); // after the sign-on, in order

    QTest::newRow("back at once: all three waiting")
        << qint64(3000) << false << QList<QByteArray> { Im(7), Im(8), Im(9) };
    QTest::newRow("back after an hour: still each once")
        << qint64(3'600'000) << false << QList<QByteArray> { Im(7), Im(8), Im(9) };
    QTest::newRow("given up first: nothing") << qint64(3000) << true << QList<QByteArray> {};
}

void TestPacer::heldQueueResumes()
{
    QFETCH(qint64, resumeAt);
    QFETCH(bool, givenUp);
    QFETCH(QList<QByteArray>, sent);
    Rig rig;
    for (int i = 1; i <= 9; ++i)
        rig.pacer.submit(Im(i));
    QCOMPARE(rig.sink.writes.size(), 6);
    QCOMPARE(rig.pacer.giveUpHeld(), 0); // nothing is held while connected
    rig.now = 1000;
    rig.pacer.hold();
    QVERIFY(rig.pacer.isHeld());
    // Nothing goes out while held, however long the wait.
    rig.now = resumeAt;
    rig.pacer.pump();
    QCOMPARE(rig.sink.writes.size(), 6);
    QCOMPARE(rig.pacer.queued(), 3);
    if (givenUp)
        QCOMPARE(rig.pacer.giveUpHeld(), 3);

    rig.pacer.newConnection();
    QCOMPARE(rig.pacer.level(), 6000);
    QCOMPARE(rig.sink.writes.size(), 6);
    rig.pacer.resume();
    rig.runUntilIdle();
    QList<QByteArray> after;
    for (const QByteArray& frame : rig.sink.writes.mid(6))
        after.append(frame.mid(FlapHeaderSize));
    QCOMPARE(after, sent);
    QCOMPARE(rig.pacer.queued(), 0);
}

void TestPacer::clientQueueKeptWhenConnectionEnds()
{
    PacedBot bot;
    bot.signOnAll(10);
    QCOMPARE(bot.imsSent(), 6);
    bot.socket.dropConnection();
    QCOMPARE(PartsOf(bot.session).pacer.queued(), 4);

    // Log in again: the new connection starts at the full level, and the
    // four that waited go out only once it has signed on, each once.
    bot.connection.login(
        QStringLiteral("Brindle Bot"), QStringLiteral("secret"), QStringLiteral("127.0.0.1"));
    bot.wire.skipAll();
    bot.now += 100000;
    PartsOf(bot.session).pacer.pump();
    QCOMPARE(bot.imsSent(), 0);
    QCOMPARE(QString::number(bot.session.messagesSent()), QStringLiteral("6"));
    QCOMPARE(PartsOf(bot.session).pacer.level(), 6000);

    bot.wire.injectData(canned::ConfigWithBuddies(30));
    bot.runUntilIdle();
    QCOMPARE(bot.imsSent(), 4);
    QCOMPARE(QString::number(bot.session.messagesSent()), QStringLiteral("10"));
    QCOMPARE(PartsOf(bot.session).pacer.queued(), 0);
}

void TestPacer::clientSignOffFrameHoldsQueue()
{
    PacedBot bot;
    bot.signOnAll(8);
    QCOMPARE(bot.imsSent(), 6);
    QCOMPARE(PartsOf(bot.session).pacer.queued(), 2);
    bot.wire.inject(FlapSignOff, {});
    QCOMPARE(PartsOf(bot.session).pacer.queued(), 2);
    QVERIFY(PartsOf(bot.session).pacer.isHeld());
    bot.now += 100000;
    PartsOf(bot.session).pacer.pump();
    QCOMPARE(bot.imsSent(), 0);
}

QTEST_GUILESS_MAIN(TestPacer)
#include "tst_pacer.moc"
