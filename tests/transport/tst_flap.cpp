/*
 * Checks both directions of the FLAP framing without a socket. FlapSender numbers a payload, puts
 * a six-byte header in front and writes the result to a RecordingSink, where the tests read it
 * back. FlapReceiver is fed bytes cut in many ways and calls a handler for each whole frame; the
 * tests vary the cuts, the limit of frames per walk, and what the handler does while a walk is
 * running. A violation stops the receiver until reset(). The last tests hold the frame builder and
 * the cutter of the test support against the same wire format.
 */
#include "support/flapframe.h"
#include "transport/flap.h"

#include <QCoreApplication>
#include <QList>
#include <QTest>

using namespace brindle;

namespace {

// Each write() is kept as its own entry, so a test can see that a frame goes out in a single
// write. Clearing connected makes the sender drop its frames.
struct RecordingSink : ByteSink {
    bool connected = true;
    QList<QByteArray> writes;
    bool isConnected() const override { return connected; }
    void write(const QByteArray& bytes) override { writes.append(bytes); }
};

struct Received {
    qint32 type;
    QByteArray payload;
    bool operator==(const Received&) const = default;
};

// Qt Test finds this by the argument type, prints its result when a comparison fails and frees it
// with delete[]; hence qstrdup. The payload is shown in hex because it may hold NULs: type 2 with
// the payload "a" prints as 2:61.
char* toString(const Received& r)
{
    return qstrdup(QByteArray(QByteArray::number(r.type) + ':' + r.payload.toHex(' ')).constData());
}

// A frame as the test server writes it, with another marker byte if asked.
QByteArray frame(quint8 type, const QByteArray& payload, quint16 seq = 7, char marker = '*')
{
    QByteArray out = test::FlapFrame(type, seq, payload);
    out[0] = marker;
    return out;
}

// The stream the splitting tests cut up: three frames, one of them empty.
QByteArray threeFrames()
{
    // 10, 6 and 35 bytes, 51 together. The sequence numbers 0, 1 and 2 match the positions in the
    // list, which testCutterTakesGreetingThenFrames() relies on.
    return frame(1, QByteArray("\x00\x00\x00\x01", 4), 0) + frame(2, QByteArray(), 1)
        + frame(2, QByteArrayLiteral("CONFIG:{m 1\ng Buddies\nb amy\n}"), 2);
}

QList<Received> threeFramesExpected()
{
    return { { 1, QByteArray("\x00\x00\x00\x01", 4) }, { 2, QByteArray() },
        { 2, QByteArrayLiteral("CONFIG:{m 1\ng Buddies\nb amy\n}") } };
}

} // namespace

Q_DECLARE_METATYPE(QList<Received>)

class TestFlap : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void headerBytes_data();
    void headerBytes();
    void flapWord_data();
    void flapWord();

    void initDoneWireImage();
    void sizeLimit_data();
    void sizeLimit();
    void sequenceWraps_data();
    void sequenceWraps();
    void notConnectedUsesSequence();
    void lengthBytes();

    void receive_data();
    void receive();
    void splitAtEveryOffset();
    void singleBytes();
    void tailWaitsAndResetDropsIt();
    void notTocEndsTheStream_data();
    void notTocEndsTheStream();
    void reentrantFeedKeepsOrder();
    void nestedEventLoopKeepsOrder();
    void resetInsideHandlerDropsOldBytes();
    void limitedWalks_data();
    void limitedWalks();
    void deliverInsideHandlerLeavesItToTheWalk();

    // The tests' own frames agree with the program's.
    void testFramesMatchTheSender_data();
    void testFramesMatchTheSender();
    void testCutterTakesGreetingThenFrames();
};

// The split follows C++ division and remainder by 256, which round toward zero: -300 gives -1 and
// -44. Shifting and masking would agree for positive values within 16 bits but not for negative
// ones. The high part is not cut to a byte, so 65536 gives 256 and 0.
void TestFlap::headerBytes_data()
{
    QTest::addColumn<qint32>("value");
    QTest::addColumn<qint32>("high");
    QTest::addColumn<qint32>("low");
    QTest::newRow("zero") << 0 << 0 << 0;
    QTest::newRow("255") << 255 << 0 << 255;
    QTest::newRow("256") << 256 << 1 << 0;
    QTest::newRow("300") << 300 << 1 << 44;
    QTest::newRow("65535") << 65535 << 255 << 255;
    QTest::newRow("65536") << 65536 << 256 << 0;
    QTest::newRow("-1 keeps its sign") << -1 << 0 << -1;
    QTest::newRow("-256") << -256 << -1 << 0;
    QTest::newRow("-300") << -300 << -1 << -44;
    QTest::newRow("int max") << 2147483647 << 8388607 << 255;
    QTest::newRow("int min") << qint32(-2147483647 - 1) << -8388608 << 0;
}

void TestFlap::headerBytes()
{
    QFETCH(qint32, value);
    QFETCH(qint32, high);
    QFETCH(qint32, low);
    QCOMPARE(HighByte(value), high);
    QCOMPARE(LowByte(value), low);
    // The two halves put back together give the value again.
    QCOMPARE(FlapWord(LowByte(value), HighByte(value)), value);
}

void TestFlap::flapWord_data()
{
    QTest::addColumn<qint32>("low");
    QTest::addColumn<qint32>("high");
    QTest::addColumn<qint32>("word");
    QTest::newRow("zero") << 0 << 0 << 0;
    QTest::newRow("length 14") << 14 << 0 << 14;
    QTest::newRow("300") << 44 << 1 << 300;
    QTest::newRow("largest length") << 255 << 255 << 65535;
    QTest::newRow("negative low") << -1 << 0 << -1;
    QTest::newRow("negative high") << 0 << -1 << -256;
    QTest::newRow("both negative") << -44 << -1 << -300;
    // Neither argument is masked to a byte: the result is high * 256 + low, here 256 + 300. The
    // low one comes first in the argument list.
    QTest::newRow("low above a byte") << 300 << 1 << 556;
}

void TestFlap::flapWord()
{
    QFETCH(qint32, low);
    QFETCH(qint32, high);
    QFETCH(qint32, word);
    QCOMPARE(FlapWord(low, high), word);
}

void TestFlap::initDoneWireImage()
{
    RecordingSink sink;
    FlapSender sender(sink);
    sender.seedSequence(299);
    QVERIFY(sender.SendFlap(FlapData, QByteArray("toc_init_done\0", 14)));
    QCOMPARE(sink.writes.size(), 1);
    // Marker 2a, type 02, sequence 012c, length 000e. The seed 299 stands for the number used
    // last, and the sender adds one before it writes, so this frame is number 300, which is 012c.
    // The length 14 counts the NUL behind the 13 characters.
    const QByteArray expected
        = QByteArray::fromHex("2a02012c000e") + QByteArray("toc_init_done\0", 14);
    QCOMPARE(sink.writes.first().size(), 20);
    QCOMPARE(sink.writes.first(), expected);
    QCOMPARE(sender.FlapSeq(), 300);
}

void TestFlap::sizeLimit_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("sent");
    QTest::newRow("empty") << 0 << true;
    QTest::newRow("2048") << 2048 << true;
    QTest::newRow("2049") << 2049 << false;
    // This would fit the 16-bit length field and is still refused: the limit of 2048 is the
    // sender's own, and the receiver takes longer frames.
    QTest::newRow("65535") << 65535 << false;
}

void TestFlap::sizeLimit()
{
    QFETCH(int, size);
    QFETCH(bool, sent);
    RecordingSink sink;
    FlapSender sender(sink);
    sender.seedSequence(10);
    qsizetype oversize = -1;
    QObject::connect(&sender, &FlapSender::oversize, [&](qint32, qsizetype n) { oversize = n; });

    QCOMPARE(sender.SendFlap(FlapData, QByteArray(size, 'x')), sent);
    QCOMPARE(sink.writes.size(), sent ? 1 : 0);
    // A frame that is too long is refused without using up a number, so the sequence stays 10 and
    // leaves no gap. notConnectedUsesSequence() shows the opposite for frames dropped while there
    // is no connection.
    QCOMPARE(sender.FlapSeq(), sent ? 11 : 10);
    QCOMPARE(oversize, sent ? qsizetype(-1) : qsizetype(size));
    if (sent) {
        QCOMPARE(sink.writes.first().size(), FlapHeaderSize + size);
    }

    // The next frame carries the number a dropped frame would have carried.
    QVERIFY(sender.SendFlap(FlapData, QByteArrayLiteral("next")));
    const QByteArray next = sink.writes.last();
    // Bytes 2 and 3 hold the sequence, high byte first. The casts to quint8 matter where char is
    // signed: a byte of 128 or more would otherwise count as negative.
    QCOMPARE(FlapWord(quint8(next[3]), quint8(next[2])), sent ? 12 : 11);
}

void TestFlap::sequenceWraps_data()
{
    QTest::addColumn<qint32>("before");
    QTest::addColumn<qint32>("after");
    QTest::newRow("65535 wraps to 0") << 65535 << 0;
    QTest::newRow("65534") << 65534 << 65535;
    QTest::newRow("0") << 0 << 1;
    QTest::newRow("255 carries") << 255 << 256;
}

void TestFlap::sequenceWraps()
{
    QFETCH(qint32, before);
    QFETCH(qint32, after);
    RecordingSink sink;
    FlapSender sender(sink);
    sender.seedSequence(before);
    QVERIFY(sender.SendFlap(FlapSignOn, QByteArray(4, '\0')));
    QCOMPARE(sender.FlapSeq(), after);
    const QByteArray wire = sink.writes.first();
    QCOMPARE(quint8(wire[2]), quint8(after >> 8));
    QCOMPARE(quint8(wire[3]), quint8(after & 0xFF));
    QCOMPARE(wire[1], char(FlapSignOn));
}

void TestFlap::notConnectedUsesSequence()
{
    RecordingSink sink;
    sink.connected = false;
    FlapSender sender(sink);
    // Starting at the wrap shows both rules at once: the first dropped frame takes 0, the second
    // takes 1, and the frame sent once the sink is connected carries 2.
    sender.seedSequence(65535);
    int sentCalls = 0;
    QObject::connect(&sender, &FlapSender::sent, [&](qint32, const QByteArray&) { ++sentCalls; });

    QVERIFY(!sender.SendFlap(FlapData, QByteArrayLiteral("toc_init_done")));
    QVERIFY(!sender.SendFlap(FlapData, QByteArrayLiteral("toc_init_done")));
    QVERIFY(sink.writes.isEmpty());
    QCOMPARE(sentCalls, 0);
    QCOMPARE(sender.FlapSeq(), 1);

    sink.connected = true;
    QVERIFY(sender.SendFlap(FlapData, QByteArrayLiteral("x")));
    QCOMPARE(sentCalls, 1);
    QCOMPARE(quint8(sink.writes.first()[3]), quint8(2));
}

void TestFlap::lengthBytes()
{
    RecordingSink sink;
    FlapSender sender(sink);
    QVERIFY(sender.SendFlap(FlapData, QByteArray(300, '\xE9')));
    const QByteArray wire = sink.writes.first();
    QCOMPARE(wire.left(2), QByteArray("*\x02"));
    QCOMPARE(wire.mid(4, 2), QByteArray::fromHex("012c"));
    QCOMPARE(wire.mid(6), QByteArray(300, '\xE9'));
}

void TestFlap::receive_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<Received>>("expected");
    QTest::newRow("three frames in one arrival") << threeFrames() << threeFramesExpected();
    QTest::newRow("zero-length frame then the next 6 bytes on") << frame(2, {})
            + frame(2, "SIGN_ON:TOC1.0") << QList<Received> { { 2, {} }, { 2, "SIGN_ON:TOC1.0" } };
    QTest::newRow("sequence not checked")
        << frame(2, "a", 65535) + frame(2, "b", 0) << QList<Received> { { 2, "a" }, { 2, "b" } };
    QTest::newRow("every type the protocol names passed on")
        << frame(5, {}) + frame(4, "bye") + frame(3, "e") + frame(1, "s")
        << QList<Received> { { 5, {} }, { 4, "bye" }, { 3, "e" }, { 1, "s" } };
    QTest::newRow("largest payload")
        << frame(2, QByteArray(65535, 'q')) << QList<Received> { { 2, QByteArray(65535, 'q') } };
    QTest::newRow("high bytes stay bytes")
        << frame(2, "\xFF\xE9\x80") << QList<Received> { { 2, "\xFF\xE9\x80" } };
}

void TestFlap::receive()
{
    QFETCH(QByteArray, stream);
    QFETCH(QList<Received>, expected);
    QList<Received> got;
    FlapReceiver receiver([&](qint32 t, const QByteArray& p) { got.append({ t, p }); });
    receiver.feed(stream);
    QCOMPARE(got, expected);
    QCOMPARE(receiver.pendingBytes(), 0);
}

void TestFlap::splitAtEveryOffset()
{
    const QByteArray stream = threeFrames();
    // 52 cuts for 51 bytes: the first and the last feed one empty piece, which must change
    // nothing. A new receiver for each cut keeps a failure from spreading to the next one.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        QList<Received> got;
        FlapReceiver receiver([&](qint32 t, const QByteArray& p) { got.append({ t, p }); });
        receiver.feed(stream.left(cut));
        receiver.feed(stream.mid(cut));
        QVERIFY2(got == threeFramesExpected(), qPrintable(QStringLiteral("cut at %1").arg(cut)));
        QCOMPARE(receiver.pendingBytes(), 0);
    }
    // Two cuts: every pair of offsets.
    for (qsizetype a = 0; a <= stream.size(); ++a) {
        // Starting b at a includes the empty middle piece; that makes 52 * 53 / 2 = 1378 pairs.
        // Both cuts can fall inside the same header or payload, which is then completed over three
        // arrivals.
        for (qsizetype b = a; b <= stream.size(); ++b) {
            QList<Received> got;
            FlapReceiver receiver([&](qint32 t, const QByteArray& p) { got.append({ t, p }); });
            receiver.feed(stream.left(a));
            receiver.feed(stream.mid(a, b - a));
            receiver.feed(stream.mid(b));
            QVERIFY2(got == threeFramesExpected(),
                qPrintable(QStringLiteral("cuts %1 %2").arg(a).arg(b)));
        }
    }
}

void TestFlap::singleBytes()
{
    const QByteArray stream = threeFrames();
    QList<Received> got;
    FlapReceiver receiver([&](qint32 t, const QByteArray& p) { got.append({ t, p }); });
    for (char byte : stream) {
        receiver.feed(QByteArray(1, byte));
    }
    QCOMPARE(got, threeFramesExpected());
}

void TestFlap::tailWaitsAndResetDropsIt()
{
    QList<Received> got;
    FlapReceiver receiver([&](qint32 t, const QByteArray& p) { got.append({ t, p }); });
    const QByteArray one = frame(2, "CONFIG:");
    // Nine of 13 bytes: the header and three bytes of payload. pendingBytes() counts the header
    // too, as nothing is taken from the buffer until the frame is complete.
    receiver.feed(one.left(9));
    QVERIFY(got.isEmpty());
    QCOMPARE(receiver.pendingBytes(), 9);

    // A new connection starts clean: the old tail must not glue onto it.
    receiver.reset();
    QCOMPARE(receiver.pendingBytes(), 0);
    receiver.feed(frame(2, "SIGN_ON:TOC1.0"));
    QCOMPARE(got, (QList<Received> { { 2, "SIGN_ON:TOC1.0" } }));
}

void TestFlap::notTocEndsTheStream_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<Received>>("expected");
    const QByteArray before = frame(2, "before");
    const QByteArray after = frame(2, "after");
    const QList<Received> first { { 2, "before" } };
    QTest::newRow("another marker") << before + frame(2, "x", 7, 'X') + after << first;
    QTest::newRow("a NUL for the marker") << before + frame(2, "x", 7, '\0') + after << first;
    QTest::newRow("type 0") << before + frame(0, "x") + after << first;
    QTest::newRow("type 6") << before + frame(6, "x") + after << first;
    QTest::newRow("type 255") << before + frame(255, "x") + after << first;
    // Judged as soon as they are in: the rest of the header never comes.
    QTest::newRow("a marker alone") << before + "{" << first;
    QTest::newRow("a type alone") << before + "*\x09" << first;
    QTest::newRow("from the first byte") << frame(2, "x", 7, 'F') + after << QList<Received> {};
}

void TestFlap::notTocEndsTheStream()
{
    QFETCH(QByteArray, stream);
    QFETCH(QList<Received>, expected);
    // Cut anywhere, the frames before the bytes that are no frame arrive,
    // then the violation, once; nothing after it is taken until reset().
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        QList<Received> got;
        int violations = 0;
        // The second callback reports the violation. It compares the frames at that moment,
        // because a look after the feeds could not show that the good frames were handed on before
        // the report.
        FlapReceiver receiver(
            [&](qint32 t, const QByteArray& p) {
                got.append({ t, p });
            },
            [&] {
                ++violations;
                QCOMPARE(got, expected);
            });
        receiver.feed(stream.left(cut));
        // For cuts behind the bad bytes the violation came in the first feed, and this one is
        // ignored; for earlier cuts it comes here. Either way it is reported once.
        receiver.feed(stream.mid(cut));
        const QString where = QStringLiteral("cut at %1").arg(cut);
        QVERIFY2(got == expected, qPrintable(where));
        QVERIFY2(violations == 1, qPrintable(where));
        QCOMPARE(receiver.pendingBytes(), 0);
        // feed() returns whether whole frames are still waiting. The frame offered here is well
        // formed and is thrown away all the same, since after bad bytes nothing tells where a
        // frame starts.
        QVERIFY(!receiver.feed(frame(2, "later")));
        QVERIFY(!receiver.hasWholeFrame());
        QCOMPARE(got, expected);

        receiver.reset();
        receiver.feed(frame(2, "new"));
        QCOMPARE(got.last(), (Received { 2, "new" }));
        QCOMPARE(violations, 1);
    }
}

void TestFlap::reentrantFeedKeepsOrder()
{
    QList<Received> got;
    // The receiver takes its callback when it is built, while the handler needs the receiver. The
    // callback therefore goes through this variable, which has to be set before the first feed().
    std::function<void(qint32, const QByteArray&)> handler;
    FlapReceiver receiver([&](qint32 t, const QByteArray& p) { handler(t, p); });
    qsizetype seenInsideNestedFeed = -1;
    handler = [&](qint32 t, const QByteArray& p) {
        got.append({ t, p });
        if (p == "first") {
            // More data arrives while the first frame is being handled.
            const QByteArray more = frame(2, "third") + frame(2, "fourth");
            // All of third, and fourth without its last three bytes. A feed() from inside the
            // handler adds to the buffer and returns; the walk that called the handler goes on and
            // delivers in order. Delivering here would put third before second.
            receiver.feed(more.left(more.size() - 3));
            seenInsideNestedFeed = got.size();
            receiver.feed(more.right(3));
        }
    };
    receiver.feed(frame(2, "first") + frame(2, "second"));
    QCOMPARE(seenInsideNestedFeed, 1);
    QCOMPARE(got,
        (QList<Received> { { 2, "first" }, { 2, "second" }, { 2, "third" }, { 2, "fourth" } }));
    QCOMPARE(receiver.pendingBytes(), 0);
}

void TestFlap::nestedEventLoopKeepsOrder()
{
    // The handler shows something modal: pending events run inside it, and
    // one of them is the next data arrival.
    QList<QByteArray> got;
    std::function<void(const QByteArray&)> handler;
    FlapReceiver receiver([&](qint32, const QByteArray& p) { handler(p); });
    handler = [&](const QByteArray& p) {
        got.append(p);
        if (p == "SIGN_ON:TOC1.0") {
            // Queued, so it runs inside processEvents() below, while the handler is still busy
            // with the first frame.
            QMetaObject::invokeMethod(
                qApp, [&] { receiver.feed(frame(2, "UPDATE_BUDDY:amy")); }, Qt::QueuedConnection);
            QCoreApplication::processEvents();
            // Marks the end of the handler. It must directly follow SIGN_ON, and CONFIG:, which
            // came in first, must precede UPDATE_BUDDY.
            got.append("notice closed");
        }
    };
    receiver.feed(frame(2, "SIGN_ON:TOC1.0") + frame(2, "CONFIG:"));
    QTRY_COMPARE(got.size(), 4);
    QCOMPARE(got,
        (QList<QByteArray> { "SIGN_ON:TOC1.0", "notice closed", "CONFIG:", "UPDATE_BUDDY:amy" }));
}

void TestFlap::resetInsideHandlerDropsOldBytes()
{
    QList<QByteArray> got;
    std::function<void(const QByteArray&)> handler;
    FlapReceiver receiver([&](qint32, const QByteArray& p) { handler(p); });
    handler = [&](const QByteArray& p) {
        got.append(p);
        if (p == "old") {
            // A new log-in from inside the handler, and its first frame.
            receiver.reset();
            receiver.feed(frame(1, "new"));
        }
    };
    // stale and sta are whole frames, waiting in the buffer when the handler resets it. The walk
    // must not go on from a position it remembered: after the handler returns it has to find the
    // new contents, with the frame called new in them.
    receiver.feed(frame(2, "old") + frame(2, "stale") + frame(2, "sta"));
    QCOMPARE(got, (QList<QByteArray> { "old", "new" }));
    QCOMPARE(receiver.pendingBytes(), 0);
}

void TestFlap::limitedWalks_data()
{
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("withTail");
    QTest::newRow("1000 frames, 256 a walk") << 1000 << 256 << false;
    QTest::newRow("1000 frames, 256 a walk, unfinished tail") << 1000 << 256 << true;
    QTest::newRow("exactly one walk") << 256 << 256 << false;
    QTest::newRow("one frame a walk") << 5 << 1 << true;
}

void TestFlap::limitedWalks()
{
    QFETCH(int, frames);
    QFETCH(int, limit);
    QFETCH(bool, withTail);
    QList<QByteArray> got;
    FlapReceiver receiver([&](qint32, const QByteArray& p) { got.append(p); });
    QByteArray burst;
    QList<QByteArray> expected;
    for (int i = 0; i < frames; ++i) {
        expected.append("UPDATE_BUDDY:b" + QByteArray::number(i) + ":T:0:0:0: O ");
        burst += frame(2, expected.last());
    }
    const QByteArray last = frame(2, "CONFIG:");
    if (withTail) {
        burst += last.left(8);
    }

    // true means that whole frames are waiting and deliver() has to be called again; an unfinished
    // tail does not count. A caller that ignored the result would leave those frames lying in the
    // buffer.
    bool more = receiver.feed(burst, limit);
    int walks = 1;
    QCOMPARE(got.size(), limit);
    while (more) {
        const qsizetype before = got.size();
        more = receiver.deliver(limit);
        ++walks;
        QVERIFY(got.size() - before <= limit);
        QVERIFY(got.size() > before);
    }
    // Division rounded up: 1000 frames at 256 a walk need (1000 + 255) / 256 = 4 walks, the last
    // with 232 frames. The unfinished tail adds none.
    QCOMPARE(walks, (frames + limit - 1) / limit);
    QCOMPARE(got, expected);
    QCOMPARE(receiver.pendingBytes(), withTail ? 8 : 0);
    QCOMPARE(receiver.hasWholeFrame(), false);

    // The tail completes into one more frame.
    if (withTail) {
        QVERIFY(!receiver.feed(last.mid(8), limit));
        QCOMPARE(got.last(), QByteArray("CONFIG:"));
    }
    QVERIFY(!receiver.deliver(limit));
}

void TestFlap::deliverInsideHandlerLeavesItToTheWalk()
{
    // A continuation that fires inside a modal box must not start a second
    // walk; the running one delivers everything in order.
    QList<QByteArray> got;
    std::function<void(const QByteArray&)> handler;
    FlapReceiver receiver([&](qint32, const QByteArray& p) { handler(p); });
    bool nestedResult = true;
    handler = [&](const QByteArray& p) {
        got.append(p);
        if (p == "a") {
            receiver.feed(frame(2, "c"), 1);
            // false although b and c are waiting: the running walk is in charge of them, and true
            // would tell the caller to arrange a second continuation.
            nestedResult = receiver.deliver(1);
        }
    };
    QVERIFY(receiver.feed(frame(2, "a") + frame(2, "b"), 1));
    QVERIFY(!nestedResult);
    QCOMPARE(got, (QList<QByteArray> { "a" }));
    QVERIFY(receiver.deliver(1));
    QVERIFY(!receiver.deliver(1));
    QCOMPARE(got, (QList<QByteArray> { "a", "b", "c" }));
}

// The application object made here serves qApp and the event loop in nestedEventLoopKeepsOrder().
// The macro needs the class declaration alone, so the slots defined below it are run as well.
QTEST_GUILESS_MAIN(TestFlap)
void TestFlap::testFramesMatchTheSender_data()
{
    QTest::addColumn<quint16>("seq");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("first command") << quint16(1) << QByteArray("toc_init_done\0", 14);
    QTest::newRow("sequence carries, length over 255") << quint16(256) << QByteArray(300, 'x');
    QTest::newRow("sequence 0, high bytes") << quint16(0) << QByteArray("\xFF\xE9\x80");
    QTest::newRow("last sequence") << quint16(65535) << QByteArray("a");
}

void TestFlap::testFramesMatchTheSender()
{
    QFETCH(quint16, seq);
    QFETCH(QByteArray, payload);
    RecordingSink sink;
    FlapSender sender(sink);
    // The sender adds one before it writes, so the seed is the number before. For 0 that is 65535,
    // from which it wraps.
    sender.seedSequence(seq == 0 ? 65535 : seq - 1);
    QVERIFY(sender.SendFlap(FlapData, payload));
    QCOMPARE(sink.writes.size(), 1);
    QCOMPARE(test::FlapFrame(FlapData, seq, payload).toHex(' '), sink.writes.first().toHex(' '));
}

void TestFlap::testCutterTakesGreetingThenFrames()
{
    const QByteArray greeting = FlapGreeting.toByteArray();
    const QByteArray stream = greeting + threeFrames();
    test::FrameCutter cutter;
    QList<test::WireFrame> got;
    bool greeted = false;
    for (char byte : stream) {
        cutter.append(QByteArray(1, byte));
        // The greeting is not a frame: until all its bytes are in, the cutter must not be asked
        // for one. With the last byte take() removes it, and the loop below starts with an empty
        // buffer.
        if (!greeted) {
            QVERIFY(greeting.startsWith(cutter.pending()));
            if (cutter.pending().size() < greeting.size())
                continue;
            QCOMPARE(cutter.take(greeting.size()), greeting);
            greeted = true;
        }
        while (auto next = cutter.next())
            got.append(*next);
    }
    QVERIFY(cutter.pending().isEmpty());
    const QList<Received> expected = threeFramesExpected();
    QCOMPARE(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i) {
        QCOMPARE((Received { got[i].type, got[i].payload }), expected[i]);
        QCOMPARE(got[i].seq, quint16(i));
    }
}

#include "tst_flap.moc"
