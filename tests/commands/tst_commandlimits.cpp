// How often commands are answered and strangers logged, on a manual clock.
#include "commands/commandlimits.h"

#include <QTest>

using namespace brindle;

namespace {

using Verdict = CommandLimits::Verdict;

// Milliseconds, the unit the manual clock counts in: Minute is 60000. Steps such as Minute - 1
// therefore sit one millisecond inside a window's edge.
constexpr qint64 Second = 1000;
constexpr qint64 Minute = 60 * Second;
constexpr qint64 Hour = 60 * Minute;

// One message at a time on the clock, from a sender, and what it gets:
// for owners the verdict, for strangers whether it is logged; an owner's
// command answered takes ims reply IMs.
struct Step {
    qint64 at = 0;
    bool stranger = false;
    QString sender;
    // Holds either kind of answer as a number: an owner's Verdict cast to int, or 1 and 0 for a
    // stranger logged or not.
    int expected = 0;
    int ims = 1;
};

Step Owner(qint64 at, const char* sender, Verdict verdict)
{
    return { at, false, QString::fromLatin1(sender), int(verdict) };
}

Step Reply(qint64 at, const char* sender, int ims)
{
    return { at, false, QString::fromLatin1(sender), int(Verdict::Answer), ims };
}

Step Stranger(qint64 at, const char* sender, bool logged)
{
    return { at, true, QString::fromLatin1(sender), logged ? 1 : 0 };
}

// The copies share one time, so a group enters the minute together and also leaves it together.
QList<Step> Repeat(int times, qint64 at, const char* sender, Verdict verdict)
{
    return QList<Step>(times, Owner(at, sender, verdict));
}

} // namespace

// The macro has to stand at global scope, after the unnamed namespace closes. It makes Step a
// metatype, which lets a QList<Step> be a test column.
Q_DECLARE_METATYPE(Step)

class TestCommandLimits : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest pairs the two by name: limits() runs once for each row that limits_data() adds.
    void limits_data();
    void limits();
    void strangersKeptBounded();
    void lines();
};

void TestCommandLimits::limits_data()
{
    QTest::addColumn<QList<Step>>("steps");
    const auto answer = Verdict::Answer;
    const auto say = Verdict::DropAndLog;
    const auto quiet = Verdict::DropSilently;
    // + binds tighter than <<, so the lists are joined into one before they are streamed into the
    // row's single column.
    QTest::newRow("12 in a minute: 10 answered, one drop said") << Repeat(10, 0, "alice", answer)
            + QList<Step> { Owner(Second, "alice", say), Owner(59 * Second, "alice", quiet) };
    // A command stops counting when it is exactly a minute old. At 60000 the one from 0 leaves and
    // one more fits; at 60001 the minute holds nine from 30000 and one from 60000, so it is full
    // again until 90000.
    QTest::newRow("the window slides: answered again as the oldest leaves it")
        << QList<Step> { Owner(0, "alice", answer) } + Repeat(9, 30 * Second, "alice", answer)
            + QList<Step> { Owner(40 * Second, "alice", say), Owner(Minute - 1, "alice", quiet),
                  Owner(Minute, "alice", answer), Owner(Minute + 1, "alice", quiet),
                  Owner(90 * Second, "alice", answer) };
    // The logged drop has a minute of its own, counted from 1000 and not from the last answer. At
    // 60999 a drop is still silent, at 61000 it is logged again.
    QTest::newRow("the drop said again a minute later") << Repeat(10, 0, "alice", answer)
            + QList<Step> { Owner(Second, "alice", say) } + Repeat(10, Minute, "alice", answer)
            + QList<Step> { Owner(Minute + Second - 1, "alice", quiet),
                  Owner(Minute + Second, "alice", say),
                  Owner(Minute + 2 * Second, "alice", quiet) };
    QTest::newRow("each owner counted alone") << Repeat(10, 0, "alice", answer)
            + QList<Step> { Owner(0, "bob", answer), Owner(0, "alice", say),
                  Owner(0, "bob", answer) };
    QTest::newRow("one owner, however the name is written") << Repeat(5, 0, "alice", answer)
            + Repeat(5, 0, "A Lice", answer) + QList<Step> { Owner(0, "ALICE", say) };
    // Twenty drops fall at 30000. If they counted, the minute would still be full at 60000, when
    // the ten answers from 0 have left.
    QTest::newRow("drops are not counted") << Repeat(10, 0, "alice", answer)
            + QList<Step> { Owner(30 * Second, "alice", say) }
            + Repeat(19, 30 * Second, "alice", quiet)
            + QList<Step> { Owner(Minute, "alice", answer) };
    QTest::newRow("a reply of three IMs counts three") << QList<Step> { Reply(0, "alice", 3) }
            + Repeat(7, Second, "alice", answer)
            + QList<Step> { Owner(2 * Second, "alice", say), Owner(0, "bob", answer) };
    // 9 + 1 fill the minute. At 60000 the nine leave together and the one from 1000 stays, so nine
    // more are answered and the next is dropped.
    QTest::newRow("a reply's IMs leave the minute with it") << QList<Step> { Reply(0, "alice", 9),
        Owner(Second, "alice", answer), Owner(2 * Second, "alice", say),
        Owner(Minute - 1, "alice", quiet), Owner(Minute, "alice", answer) }
            + Repeat(8, Minute, "alice", answer)
            + QList<Step> { Owner(Minute + 1, "alice", quiet) };
    QTest::newRow("once an hour per sender") << QList<Step> { Stranger(0, "mallory", true),
        Stranger(Second, "mallory", false), Stranger(Hour - 1, "mallory", false),
        Stranger(Hour, "mallory", true), Stranger(Hour + Minute, "mallory", false) };
    QTest::newRow("each sender alone, the name in any form")
        << QList<Step> { Stranger(0, "mallory", true), Stranger(0, "eve", true),
               Stranger(Minute, "Mal Lory", false), Stranger(Minute, "EVE", false),
               Stranger(Hour, "eve", true) };
    // The same name in both roles: ten answered commands do not stop the stranger's line, and that
    // line does not use up the owner's logged drop.
    QTest::newRow("owners and strangers apart") << Repeat(10, 0, "alice", answer)
            + QList<Step> { Stranger(0, "alice", true), Owner(0, "alice", say) };
    QTest::newRow("each stranger's hour counted from its own line")
        << QList<Step> { Stranger(0, "mallory", true), Stranger(30 * Minute, "eve", true),
               Stranger(Hour, "mallory", true), Stranger(Hour + Minute, "eve", false),
               Stranger(90 * Minute, "eve", true) };
}

void TestCommandLimits::limits()
{
    QFETCH(QList<Step>, steps);
    qint64 now = 0;
    // The clock captures now by reference, so assigning step.at below moves the time that limits
    // sees.
    CommandLimits limits([&now] { return now; });
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        now = step.at;
        const NameKey sender = NameKey::of(step.sender);
        const int got
            = step.stranger ? int(limits.logStranger(sender)) : int(limits.ownerCommand(sender));
        QVERIFY2(got == step.expected, qPrintable(QStringLiteral("step %1: %2").arg(i).arg(got)));
        // The cost is reported after the verdict, since the number of reply IMs is known only once
        // a command is answered. Dropped commands report nothing.
        if (!step.stranger && got == int(Verdict::Answer))
            limits.repliedWith(sender, step.ims);
    }
}

// A flood of distinct strangers: each logged once, never more remembered
// than the bound, the latest of them still within their hour, and all of
// them forgotten once the hour is over.
void TestCommandLimits::strangersKeptBounded()
{
    qint64 now = 0;
    CommandLimits limits([&now] { return now; });
    const qsizetype max = CommandLimits::MaxStrangersKept;
    const auto name = [](qsizetype n) { return QStringLiteral("stranger %1").arg(n); };
    for (qsizetype n = 0; n < 3 * max; ++n) {
        // One millisecond a stranger, so each has a distinct time and the order of leaving is
        // defined.
        now = n;
        QVERIFY2(limits.logStranger(NameKey::of(name(n))), qPrintable(name(n)));
        QVERIFY2(limits.strangersKept() <= max, qPrintable(QString::number(n)));
    }
    QCOMPARE(limits.strangersKept(), max);
    // The latest are remembered, in any form of their name; the one pushed
    // out longest ago is logged again.
    now = 30 * Minute;
    // Half an hour on, the last of the flood and the oldest one still kept, number 2 * max, are
    // both within their hour and refused. Number 0 was pushed out, so it is logged and takes a
    // place while the count stays at max.
    QVERIFY(!limits.logStranger(NameKey::of(name(3 * max - 1))));
    QVERIFY(!limits.logStranger(NameKey::of(name(2 * max).toUpper())));
    QVERIFY(limits.logStranger(NameKey::of(name(0))));
    QCOMPARE(limits.strangersKept(), max);
    // An hour after the flood only the latest line is remembered.
    now = 3 * max + Hour;
    // The flood's last line was at 3 * max - 1, so its hour is over. Left are number 0, logged at
    // 30 minutes, and the one logged here: two.
    QVERIFY(limits.logStranger(NameKey::of(name(2 * max))));
    QCOMPARE(limits.strangersKept(), 2);
    // Exactly an hour after number 0 was logged, it leaves. The line just logged and number 1 make
    // two again.
    now = 30 * Minute + Hour;
    QVERIFY(limits.logStranger(NameKey::of(name(1))));
    QCOMPARE(limits.strangersKept(), 2);
}

void TestCommandLimits::lines()
{
    // The log lines show the name as it was given, blanks and capitals kept, not its key.
    QCOMPARE(StrangerIgnoredLine(QStringLiteral("Mal Lory")),
        QStringLiteral("Message from Mal Lory ignored: not in Person To Msg"));
    QCOMPARE(CommandsDroppedLine(QStringLiteral("alice")),
        QStringLiteral("Commands from alice dropped: more than 10 a minute"));
}

QTEST_APPLESS_MAIN(TestCommandLimits)

#include "tst_commandlimits.moc"
