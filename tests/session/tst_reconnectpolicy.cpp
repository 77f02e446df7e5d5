// The back-off on its own: delays, attempts and short sign-ons for scripted
// sequences of connection ends on a clock the test moves.
#include "session/reconnectpolicy.h"

#include <QtTest>

using namespace brindle;

// Each slot pairs with the one whose name adds _data: QTest runs that first, then calls the test
// once per row. Both tests build a fresh ReconnectPolicy per row with an injected clock and random
// source, so no real time passes and no state carries over between rows.
class TestReconnectPolicy : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sequences_data();
    void sequences();
    void jitter_data();
    void jitter();
};

namespace {

struct Outcome {
    qint64 delayMs;
    int attempt;
    int shortInARow;
    // The default lets rows that never expect a takeover give three values only.
    int takenOverInARow = 0;
    bool operator==(const Outcome&) const = default;
};

// QCOMPARE finds this by argument-dependent lookup and prints the differing element with it. The
// result must come from new[], as qstrdup's does, because QTest frees it with delete[].
char* toString(const Outcome& o)
{
    return qstrdup(QStringLiteral("{%1 ms, attempt %2, short %3, taken over %4}")
                       .arg(o.delayMs)
                       .arg(o.attempt)
                       .arg(o.shortInARow)
                       .arg(o.takenOverInARow)
                       .toUtf8()
                       .constData());
}

using Outcomes = QList<Outcome>;

// The separator is a comma plus one space; without the space two steps stay joined and the row
// ends in QFAIL.
QStringList Steps(const char* text)
{
    return QString::fromLatin1(text).split(QStringLiteral(", "));
}

} // namespace

// Needed at global scope, outside the unnamed namespace, so that the list can be stored as a test
// data column and fetched again.
Q_DECLARE_METATYPE(Outcomes)

void TestReconnectPolicy::sequences_data()
{
    // Steps: "end" (the connection ended), "983" (ended, refused as too
    // frequent), "closed" (ended, closed by the server), "on" (signed on), "wait N" (N ms pass),
    // "login" (the user logged in). Every end yields one outcome.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<Outcomes>("outcomes");

    QTest::newRow("failed attempts double")
        << Steps("end, end, end, end")
        << Outcomes { { 2000, 1, 0 }, { 4000, 2, 0 }, { 8000, 3, 0 }, { 16000, 4, 0 } };
    QTest::newRow("capped at 300 s")
        << Steps("end, end, end, end, end, end, end, end, end, end")
        << Outcomes { { 2000, 1, 0 }, { 4000, 2, 0 }, { 8000, 3, 0 }, { 16000, 4, 0 },
               { 32000, 5, 0 }, { 64000, 6, 0 }, { 128000, 7, 0 }, { 256000, 8, 0 },
               { 300000, 9, 0 }, { 300000, 10, 0 } };
    QTest::newRow("five minutes signed on start over")
        << Steps("end, end, on, wait 300000, end, end")
        << Outcomes { { 2000, 1, 0 }, { 4000, 2, 0 }, { 2000, 1, 0 }, { 4000, 2, 0 } };
    QTest::newRow("a shorter sign-on goes on doubling")
        << Steps("end, on, wait 299999, end") << Outcomes { { 2000, 1, 0 }, { 4000, 2, 0 } };
    // The ten-minute delay applies to the refused end alone, yet it counts as an attempt: the next
    // end is attempt 3 and waits 300000 ms, not 8000.
    QTest::newRow("too often: ten minutes, then the longest delay")
        << Steps("end, 983, end, on, wait 300000, end")
        << Outcomes { { 2000, 1, 0 }, { 600000, 2, 0 }, { 300000, 3, 0 }, { 2000, 1, 0 } };
    // Short means under 60000 ms signed on. An end with no sign-on before it leaves the count at
    // 2, and a stay of exactly 60000 ms clears it, while the attempt number still climbs to 5.
    QTest::newRow("short sign-ons in a row are counted")
        << Steps("on, wait 1000, end, on, wait 59999, end, end, on, end, on, wait 60000, end")
        << Outcomes { { 2000, 1, 1 }, { 4000, 2, 2 }, { 8000, 3, 2 }, { 16000, 4, 3 },
               { 32000, 5, 0 } };
    // A takeover needs a server close less than 10000 ms after sign-on. At exactly 10000 the
    // takeover count drops to 0 although the short count rises to 3; an ordinary end soon after
    // sign-on clears it too.
    QTest::newRow("closed by the server right after sign-on, in a row")
        << Steps("on, wait 1000, closed, on, wait 9999, closed, on, wait 10000, closed, closed, "
                 "on, closed, on, end")
        << Outcomes { { 2000, 1, 1, 1 }, { 4000, 2, 2, 2 }, { 8000, 3, 3, 0 }, { 16000, 4, 3, 0 },
               { 32000, 5, 4, 1 }, { 64000, 6, 5, 0 } };
    // The log-in clears the short count as well as the attempts.
    QTest::newRow("a log-in starts over")
        << Steps("end, end, on, end, login, end")
        << Outcomes { { 2000, 1, 0 }, { 4000, 2, 0 }, { 8000, 3, 1 }, { 2000, 1, 0 } };
}

void TestReconnectPolicy::sequences()
{
    QFETCH(QStringList, steps);
    QFETCH(Outcomes, outcomes);
    qint64 now = 5000;
    // The clock reads now by reference, so a wait step takes effect at the next call. A draw of
    // 0.5 is the middle of the jitter range and leaves delays unscaled, which is why the rows hold
    // round numbers.
    ReconnectPolicy policy([&now] { return now; }, [] { return 0.5; });
    Outcomes seen;
    for (const QString& step : steps) {
        // Only ends are recorded, so a row needs as many outcomes as it has end, 983 and closed
        // steps together.
        const auto record = [&](const ReconnectPolicy::Retry& r) {
            seen.append({ r.delayMs, r.attempt, r.shortInARow, r.takenOverInARow });
        };
        if (step == u"end")
            record(policy.connectionEnded());
        else if (step == u"983")
            record(policy.connectionEnded(true));
        else if (step == u"closed")
            record(policy.connectionEnded(false, true));
        else if (step == u"on")
            policy.signedOn();
        else if (step == u"login")
            policy.restart();
        else if (step.startsWith(u"wait "))
            now += step.mid(5).toLongLong();
        else
            QFAIL(qPrintable(step));
    }
    QCOMPARE(seen, outcomes);
}

void TestReconnectPolicy::jitter_data()
{
    QTest::addColumn<double>("random");
    QTest::addColumn<int>("ends");
    QTest::addColumn<qint64>("delayMs");

    // The draw scales the delay linearly from 0.8 to 1.2: 2000 * 0.8 = 1600 here, and a draw of
    // 0.25 on the third delay gives 8000 * 0.9 = 7200.
    QTest::newRow("lowest draw, first") << 0.0 << 1 << qint64(1600);
    // 2000 * 1.1999996 is 2399.9992, so the expected 2400 also relies on rounding rather than
    // truncation.
    QTest::newRow("highest draw, first") << 0.999999 << 1 << qint64(2400);
    QTest::newRow("middle draw, third") << 0.5 << 3 << qint64(8000);
    QTest::newRow("a quarter, third") << 0.25 << 3 << qint64(7200);
    // Jitter is applied after the cap, so the delay can exceed 300000 by a fifth.
    QTest::newRow("highest draw at the cap") << 0.999999 << 12 << qint64(360000);
    QTest::newRow("out-of-range draw is held to the range") << 7.0 << 1 << qint64(2400);
}

void TestReconnectPolicy::jitter()
{
    QFETCH(double, random);
    QFETCH(int, ends);
    QFETCH(qint64, delayMs);
    ReconnectPolicy policy([] { return qint64(0); }, [random] { return random; });
    ReconnectPolicy::Retry last;
    // Only the last delay is compared, so ends must be at least 1.
    for (int i = 0; i < ends; ++i)
        last = policy.connectionEnded();
    QCOMPARE(last.delayMs, delayMs);
}

QTEST_GUILESS_MAIN(TestReconnectPolicy)
#include "tst_reconnectpolicy.moc"
