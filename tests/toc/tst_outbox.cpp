// The one way out for the bot's IMs, on a recording sink and a clock the
// test moves: digest windows opening and closing per recipient, the count
// line and the split between lines, the ten-minute bound on a waiting
// message, the messages waiting folded into a window's digest, replies ahead
// of automatic messages, a pause's drop, and a digest cut by a drop sent once.
#include "protocol/toccommands.h"
#include "support/fakes.h"
#include "toc/outbox.h"
#include "toc/pacer.h"
#include "transport/flap.h"

#include <optional>

#include <QSignalSpy>
#include <QtTest>

using namespace brindle;
using namespace brindle::test;

namespace {

// An outbox in front of a pacer on a recording sink; both ask for their
// next turn on one clock the test moves.
struct Rig {
    FakeSink sink;
    FlapSender sender { sink };
    MessagePacer pacer { sender };
    Outbox outbox { pacer };
    qint64 now = 0;
    std::optional<qint64> pacerDue;
    std::optional<qint64> outboxDue;
    // What was written, with its time.
    QList<QByteArray> ims;
    QList<qint64> at;
    int counted = 0;

    Rig()
    {
        pacer.setClock([this] { return now; });
        pacer.setScheduler([this](qint64 delay) { pacerDue = now + delay; });
        outbox.setClock([this] { return now; });
        outbox.setScheduler([this](qint64 delay) {
            outboxDue = delay < 0 ? std::nullopt : std::optional<qint64>(now + delay);
        });
        QObject::connect(&pacer, &MessagePacer::handedOver, [this](const QByteArray& payload) {
            ims.append(payload);
            at.append(now);
        });
        QObject::connect(&pacer, &MessagePacer::sent, [this] { ++counted; });
    }

    // The clock moves to now + ms, each turn asked for taken at its time.
    void advance(qint64 ms)
    {
        const qint64 target = now + ms;
        for (;;) {
            const bool pacerNext
                = pacerDue && *pacerDue <= target && (!outboxDue || *pacerDue <= *outboxDue);
            const bool outboxNext = !pacerNext && outboxDue && *outboxDue <= target;
            if (!pacerNext && !outboxNext)
                break;
            if (pacerNext) {
                now = std::max(now, *pacerDue);
                pacerDue.reset();
                pacer.pump();
            } else {
                now = std::max(now, *outboxDue);
                outboxDue.reset();
                outbox.closeDue();
            }
        }
        now = target;
    }
};

QByteArray Im(const QString& to, const QString& text)
{
    return TocCommand::SendIm(to, text);
}

// The HTML between the tags of an IM whose text needs no escape.
QString TextOf(const QByteArray& im)
{
    const qsizetype open = im.indexOf("<HTML>");
    const qsizetype close = im.lastIndexOf("</HTML>");
    return QString::fromLatin1(im.mid(open + 6, close - open - 6));
}

// One event: when (ms from the start), to whom, its message, its window.
struct Event {
    qint64 atMs = 0;
    QString to;
    QString text;
    qint64 windowMs = 0;
};

} // namespace

Q_DECLARE_METATYPE(QList<Event>)

class TestOutbox : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void windows_data();
    void windows();
    void aLongDigestIsSplitBetweenLines();
    void aMessageWaitingTenMinutesFoldsItsRecipients();
    void aWindowFoldsTheMessagesWaitingForItsRecipient();
    void repliesGoAheadOfWaitingMessages();
    void dropWaitingDropsWindowsAndQueueNotReplies();
    void automaticMessagesOfTheirOwn();
    void aDigestCutByADropIsSentOnce_data();
    void aDigestCutByADropIsSentOnce();
};

void TestOutbox::windows_data()
{
    QTest::addColumn<QList<Event>>("events");
    // The IMs written, and when.
    QTest::addColumn<QList<QByteArray>>("expected");
    QTest::addColumn<QList<qint64>>("times");
    const QString a = QStringLiteral("alice");
    const QString b = QStringLiteral("bob");
    const QString x = QStringLiteral("x on");
    const QString y = QStringLiteral("y on");
    const QString z = QStringLiteral("z on");

    QTest::newRow("no window: each its own, at once")
        << QList<Event> { { 0, a, x, 0 }, { 0, a, y, 0 }, { 10, a, z, 0 } }
        << QList<QByteArray> { Im(a, x), Im(a, y), Im(a, z) } << QList<qint64> { 0, 0, 10 };
    QTest::newRow("a window of one event: its own message at the close")
        << QList<Event> { { 0, a, x, 5000 } } << QList<QByteArray> { Im(a, x) }
        << QList<qint64> { 5000 };
    QTest::newRow("events inside the window: one digest at the close")
        << QList<Event> { { 0, a, x, 5000 }, { 1000, a, y, 5000 }, { 4999, a, z, 5000 } }
        << QList<QByteArray> { Im(a, QStringLiteral("3 events:<BR>x on<BR>y on<BR>z on")) }
        << QList<qint64> { 5000 };
    QTest::newRow("an event of no window joins the open one")
        << QList<Event> { { 0, a, x, 5000 }, { 1000, a, y, 0 } }
        << QList<QByteArray> { Im(a, QStringLiteral("2 events:<BR>x on<BR>y on")) }
        << QList<qint64> { 5000 };
    QTest::newRow("an event at the close opens the next window")
        << QList<Event> { { 0, a, x, 5000 }, { 5000, a, y, 5000 } }
        << QList<QByteArray> { Im(a, x), Im(a, y) } << QList<qint64> { 5000, 10000 };
    QTest::newRow("a window per recipient, each from its first event")
        << QList<Event> { { 0, a, x, 5000 }, { 2000, b, y, 5000 }, { 3000, a, z, 5000 },
               { 3000, QStringLiteral("A lice"), y, 5000 } }
        << QList<QByteArray> { Im(a, QStringLiteral("3 events:<BR>x on<BR>z on<BR>y on")),
               Im(b, y) }
        << QList<qint64> { 5000, 7000 };
}

void TestOutbox::windows()
{
    QFETCH(QList<Event>, events);
    QFETCH(QList<QByteArray>, expected);
    QFETCH(QList<qint64>, times);
    Rig rig;
    for (const Event& event : events) {
        rig.advance(event.atMs - rig.now);
        rig.outbox.notify(event.to, event.text, event.windowMs);
    }
    rig.advance(60'000);
    QCOMPARE(rig.ims, expected);
    QCOMPARE(rig.at, times);
    // Counted as IMs: a digest is one.
    QCOMPARE(rig.counted, expected.size());
    QCOMPARE(rig.outbox.gathering(), 0);
    QVERIFY(!rig.outboxDue);
}

void TestOutbox::aLongDigestIsSplitBetweenLines()
{
    Rig rig;
    QSignalSpy digests(&rig.outbox, &Outbox::digestQueued);
    QStringList lines;
    for (int i = 0; i < 60; ++i) {
        lines.append(QStringLiteral("Buddy number %1 signed on at twelve o clock").arg(i));
        QVERIFY(!rig.outbox.notify(QStringLiteral("alice"), lines.last(), 5000) || i > 0);
    }
    rig.advance(120'000);
    QVERIFY2(rig.ims.size() >= 2, "sixty lines take more than one frame");
    QStringList told;
    for (qsizetype i = 0; i < rig.ims.size(); ++i) {
        QVERIFY(rig.ims[i].size() <= TocCommand::MaxCommandSize);
        told += TextOf(rig.ims[i]).split(QStringLiteral("<BR>"));
        if (i == 0)
            QCOMPARE(told.takeFirst(), QStringLiteral("60 events:"));
    }
    // Every line once, in order, whole: the split is between lines, the
    // count line only in the first IM.
    QCOMPARE(told, lines);
    QCOMPARE(digests.size(), 1);
    QCOMPARE(digests.first().at(0).toString(), QStringLiteral("alice"));
    QCOMPARE(digests.first().at(1).toInt(), 60);
    QCOMPARE(digests.first().at(2).toInt(), int(rig.ims.size()));
    QCOMPARE(rig.counted, int(rig.ims.size()));
}

void TestOutbox::aMessageWaitingTenMinutesFoldsItsRecipients()
{
    // Far more than ten minutes of the server's rate, for two recipients,
    // with no window: each goes on its own until the first waiting turns
    // ten minutes old, then what waits for its recipient leaves as one
    // digest, and the other recipient's the same when its turn comes.
    Rig rig;
    constexpr int PerRecipient = 300;
    for (int i = 0; i < PerRecipient; ++i) {
        rig.outbox.notify(QStringLiteral("alice"), QStringLiteral("a%1").arg(i), 0);
        rig.outbox.notify(QStringLiteral("bob"), QStringLiteral("b%1").arg(i), 0);
    }
    rig.advance(MessagePacer::MaxWaitMs - 1);
    const qsizetype alone = rig.ims.size();
    QCOMPARE(rig.pacer.waiting(), 2 * PerRecipient - int(alone));
    for (const QByteArray& im : rig.ims)
        QVERIFY(!TextOf(im).contains(QStringLiteral("events:")));

    rig.advance(10 * 60'000);
    QCOMPARE(rig.pacer.waiting(), 0);
    // Each recipient's messages told once, in order.
    QStringList alice;
    QStringList bob;
    int digests = 0;
    for (const QByteArray& im : rig.ims) {
        QStringList lines = TextOf(im).split(QStringLiteral("<BR>"));
        if (lines.first().endsWith(QStringLiteral(" events:"))) {
            ++digests;
            lines.removeFirst();
        }
        (im.startsWith("toc_send_im alice ") ? alice : bob) += lines;
    }
    QCOMPARE(digests, 2);
    QStringList expectedAlice;
    QStringList expectedBob;
    for (int i = 0; i < PerRecipient; ++i) {
        expectedAlice.append(QStringLiteral("a%1").arg(i));
        expectedBob.append(QStringLiteral("b%1").arg(i));
    }
    QCOMPARE(alice, expectedAlice);
    QCOMPARE(bob, expectedBob);
    // The fold came at the first turn after the ten minutes, and the rest
    // followed at the server's rate: a few IMs, not hundreds.
    QVERIFY(rig.at.at(alone) >= MessagePacer::MaxWaitMs);
    QVERIFY2(rig.ims.size() - alone <= 6, QByteArray::number(rig.ims.size() - alone).constData());
}

void TestOutbox::aWindowFoldsTheMessagesWaitingForItsRecipient()
{
    Rig rig;
    // Nine at once: six leave, three wait their turn, one of them bob's.
    for (int i = 0; i < 8; ++i)
        rig.outbox.notify(QStringLiteral("alice"), QStringLiteral("a%1").arg(i), 0);
    rig.outbox.notify(QStringLiteral("bob"), QStringLiteral("b0"), 0);
    QCOMPARE(rig.ims.size(), 6);
    QCOMPARE(rig.pacer.waitingFor(QStringLiteral("alice")), 2);
    rig.advance(100);
    QVERIFY(!rig.outbox.notify(QStringLiteral("alice"), QStringLiteral("w"), 5000));
    rig.advance(60'000);
    // The window's digest takes the place of the first waiting: before
    // bob's.
    // The first of the three went at its turn, before the window closed.
    QCOMPARE(rig.ims.mid(6),
        (QList<QByteArray> { Im(QStringLiteral("alice"), QStringLiteral("a6")),
            Im(QStringLiteral("alice"), QStringLiteral("2 events:<BR>a7<BR>w")),
            Im(QStringLiteral("bob"), QStringLiteral("b0")) }));
}

void TestOutbox::repliesGoAheadOfWaitingMessages()
{
    Rig rig;
    for (int i = 0; i < 10; ++i)
        rig.outbox.notify(QStringLiteral("alice"), QStringLiteral("a%1").arg(i), 0);
    const QByteArray first
        = TocCommand::SendAutoResponse(QStringLiteral("alice"), QStringLiteral("r1"));
    const QByteArray second
        = TocCommand::SendAutoResponse(QStringLiteral("alice"), QStringLiteral("r2"));
    rig.outbox.reply({ first });
    rig.outbox.reply({ second });
    rig.advance(60'000);
    QCOMPARE(rig.ims.size(), 12);
    // The two replies first, in their order, then the messages waiting.
    QCOMPARE(rig.ims.mid(6, 3),
        (QList<QByteArray> { first, second, Im(QStringLiteral("alice"), QStringLiteral("a6")) }));
    // Replies are no automatic messages.
    QCOMPARE(rig.counted, 10);
}

void TestOutbox::dropWaitingDropsWindowsAndQueueNotReplies()
{
    Rig rig;
    for (int i = 0; i < 10; ++i)
        rig.outbox.notify(QStringLiteral("alice"), QStringLiteral("a%1").arg(i), 0);
    rig.outbox.notify(QStringLiteral("bob"), QStringLiteral("b0"), 5000);
    rig.outbox.notify(QStringLiteral("bob"), QStringLiteral("b1"), 5000);
    const QByteArray reply
        = TocCommand::SendAutoResponse(QStringLiteral("alice"), QStringLiteral("ok"));
    rig.outbox.reply({ reply });
    // What an owner asked for stays.
    rig.outbox.sendAsked(QStringLiteral("alice"), QStringLiteral("Carol is online now."));
    // Four waiting for alice, two gathered for bob.
    QCOMPARE(rig.outbox.dropWaiting(), 6);
    QCOMPARE(rig.outbox.gathering(), 0);
    rig.advance(60'000);
    QCOMPARE(rig.ims.size(), 8);
    QCOMPARE(rig.ims.at(6), reply);
    QCOMPARE(rig.ims.last(), Im(QStringLiteral("alice"), QStringLiteral("Carol is online now.")));
    QCOMPARE(rig.outbox.dropWaiting(), 0);
}

void TestOutbox::automaticMessagesOfTheirOwn()
{
    // One of lines (a summary): its first line in the first IM alone, the
    // rest split between lines, each IM counted; one of its own: the
    // command of its text, joining no window and opening none.
    Rig rig;
    QSignalSpy digests(&rig.outbox, &Outbox::digestQueued);
    QStringList lines;
    for (int i = 0; i < 80; ++i)
        lines.append(QStringLiteral("Buddy number %1 signed on at seven").arg(i));
    const QString head = QStringLiteral("While you were away, 80 events:");
    rig.outbox.notify(QStringLiteral("alice"), QStringLiteral("x on"), 5000);
    rig.outbox.sendAutomaticLines(QStringLiteral("alice"), head, lines);
    rig.outbox.sendAutomatic(QStringLiteral("bob"), QStringLiteral("Carol is online now."));
    rig.advance(120'000);
    QVERIFY(rig.ims.size() >= 4);
    QStringList told;
    for (const QByteArray& im : rig.ims.mid(0, rig.ims.size() - 2))
        told += TextOf(im).split(QStringLiteral("<BR>"));
    QCOMPARE(told, QStringList { head } + lines);
    QCOMPARE(rig.ims.at(rig.ims.size() - 2),
        Im(QStringLiteral("bob"), QStringLiteral("Carol is online now.")));
    // The window's one event, at its close, after what was queued before.
    QCOMPARE(rig.ims.last(), Im(QStringLiteral("alice"), QStringLiteral("x on")));
    QCOMPARE(rig.counted, int(rig.ims.size()));
    QCOMPARE(digests.size(), 0);
}

void TestOutbox::aDigestCutByADropIsSentOnce_data()
{
    QTest::addColumn<int>("imsBeforeDrop");
    QTest::newRow("the drop before the first IM") << 0;
    QTest::newRow("the drop after the first IM") << 1;
    QTest::newRow("the drop after the second IM") << 2;
}

void TestOutbox::aDigestCutByADropIsSentOnce()
{
    QFETCH(int, imsBeforeDrop);
    Rig rig;
    QSignalSpy digests(&rig.outbox, &Outbox::digestQueued);
    // Seven messages to bob use the burst: the digest's IMs then go one by
    // one at the server's rate.
    for (int i = 0; i < 7; ++i)
        rig.outbox.notify(QStringLiteral("bob"), QStringLiteral("b%1").arg(i), 0);
    QStringList lines;
    for (int i = 0; i < 200; ++i) {
        lines.append(QStringLiteral("Buddy number %1 signed on").arg(i));
        rig.outbox.notify(QStringLiteral("alice"), lines.last(), 5000);
    }
    rig.advance(5000);
    const qsizetype start = rig.ims.size();
    while (rig.ims.size() < start + imsBeforeDrop)
        rig.advance(100);
    rig.sink.connected = false;
    rig.pacer.connectionEnded();
    rig.advance(60'000);
    QCOMPARE(rig.ims.size(), start + imsBeforeDrop);
    rig.sink.connected = true;
    rig.pacer.newConnection();
    rig.pacer.resume();
    rig.advance(120'000);
    QStringList told;
    for (const QByteArray& im : rig.ims.mid(7))
        told += TextOf(im).split(QStringLiteral("<BR>"));
    QCOMPARE(told.takeFirst(), QStringLiteral("200 events:"));
    QCOMPARE(told, lines);
    QCOMPARE(digests.size(), 1);
    const int digestIms = digests.first().at(2).toInt();
    QVERIFY(digestIms >= 3);
    QCOMPARE(rig.ims.size(), 7 + digestIms);
    QCOMPARE(rig.counted, 7 + digestIms);
}

QTEST_GUILESS_MAIN(TestOutbox)
#include "tst_outbox.moc"
