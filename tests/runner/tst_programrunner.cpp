// Real programs run as the Run key asks: small shell scripts written for each
// test record what they were given, wait on a file the test creates, sleep,
// ignore SIGTERM or fail, and the runner's signals and counts are checked.
#include "runner/commandwords.h"
#include "runner/programrunner.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace brindle;

namespace {

// A file that is missing or cannot be opened reads as empty, so a test can poll for a record
// before its script has created it. Where an empty file and a missing one must be told apart, the
// test asks QFile::exists() as well.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Ended and reaped, or ended and waiting for its parent to reap it.
bool Gone(qint64 pid)
{
    const QByteArray stat = ReadFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // The line reads "412 (sleep) Z ...": the state letter stands two characters after the
    // parenthesis that closes the name. The name may contain parentheses itself, so the last one
    // is searched for.
    const qsizetype close = stat.lastIndexOf(')');
    return stat.isEmpty() || (close > 0 && stat.mid(close + 2, 1) == "Z");
}

} // namespace

// Each test writes its scripts into a fresh folder, starts them through a ProgramRunner and
// compares two independent records: the signals caught by QSignalSpy and the files the scripts
// leave behind. The spies are set up before the first run(), so no signal is missed. Scripts use
// relative file names, which works because init() makes the folder the current directory and the
// runs inherit it.
class TestProgramRunner : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void environmentAndArguments();
    void exitStatus_data();
    void exitStatus();
    void missingProgram();
    void timeLimit_data();
    void timeLimit();
    void atMostFourAtOnce();
    void givenUpBeyondTheQueue();
    void finishKillsWhatIsLeft();
    void finishWaitsForRunsEnding();

private:
    // An executable /bin/sh script in the test's folder; its path.
    QString script(const QString& name, const QByteArray& body);
    QString file(const QString& name) const { return dir_->filePath(name); }
    // Waits until the script's gate is open; a run that must stay running
    // until the test says so.
    QString gateScript();

    // The current test's folder, replaced by init() before each test; script() and file() need it
    // set.
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestProgramRunner::initTestCase()
{
    // QSignalSpy keeps signal arguments as QVariant, so the outcome type has to be known to the
    // meta-object system before the tests read it back.
    qRegisterMetaType<RunOutcome>();
}

void TestProgramRunner::init()
{
    // The scripts write their records where they run.
    auto dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    QVERIFY(QDir::setCurrent(dir->path()));
    // The assignment deletes the previous test's folder. It comes after setCurrent(), so the
    // process has already left that folder when it goes.
    dir_ = std::move(dir);
}

// Returns an empty path if the file cannot be written. The file is closed when the function
// returns, so the whole script is on disk before a caller starts it.
QString TestProgramRunner::script(const QString& name, const QByteArray& body)
{
    const QString path = file(name);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write("#!/bin/sh\n" + body + '\n') < 0)
        return {};
    out.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// All gate scripts watch the same file "go", so creating it releases every one of them, each
// within about 20 ms. They append to one shared log, which thus shows the order of starts and ends
// across runs.
QString TestProgramRunner::gateScript()
{
    return script(QStringLiteral("gate"),
        "echo start >> log\n"
        "while [ ! -e go ]; do sleep 0.02; done\n"
        "echo end >> log");
}

void TestProgramRunner::environmentAndArguments()
{
    // The cat ends only at the end of its input, so an input left open would hang the run. The
    // brackets make an empty argument visible as "[]" in the record.
    const QString record = script(QStringLiteral("record"),
        "cat > stdin\n"
        "env > env\n"
        "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > args");
    // One variable exists only in this process and must reach the program; the other has an old
    // value here that the run's own variables must replace.
    qputenv("BRINDLE_TEST_INHERITED", "kept");
    qputenv("BRINDLE_BUDDY", "stale");
    const QList<std::pair<QString, QString>> variables {
        { QStringLiteral("BRINDLE_EVENT"), QStringLiteral("signon") },
        { QStringLiteral("BRINDLE_EVENT_TEXT"), QStringLiteral("signed on") },
        { QStringLiteral("BRINDLE_BUDDY"), QStringLiteral("Bob Smith") },
        { QStringLiteral("BRINDLE_GROUP"), QStringLiteral("Buddies = friends") },
        { QStringLiteral("BRINDLE_TIME"), QStringLiteral("2026-12-17T21:47:30+01:00") },
        { QStringLiteral("BRINDLE_BOT"), QStringLiteral("brindlebot") },
    };
    QProcessEnvironment extra;
    for (const auto& [name, value] : variables)
        extra.insert(name, value);
    // The quotes around the path keep it one word if the temporary folder's name has blanks. The
    // rest gives three arguments: "Bob is here", an empty one and "plain word".
    const CommandWords words
        = ParseCommandLine(QStringLiteral("'%1' 'Bob is here' \"\" plain\\ word").arg(record));
    QVERIFY(words.ok());

    ProgramRunner runner;
    QSignalSpy ended(&runner, &ProgramRunner::ended);
    QSignalSpy warnings(&runner, &ProgramRunner::warning);
    runner.run(words.words, extra);
    QVERIFY(ended.wait(10'000));
    qunsetenv("BRINDLE_TEST_INHERITED");
    qunsetenv("BRINDLE_BUDDY");

    QVERIFY(ended.first().first().value<RunOutcome>().succeeded);
    QCOMPARE(warnings.count(), 0);
    QCOMPARE(ReadFile(file(QStringLiteral("args"))), "[Bob is here]\n[]\n[plain word]\n");
    // stdin is /dev/null: cat read nothing and ended.
    QVERIFY(QFile::exists(file(QStringLiteral("stdin"))));
    QCOMPARE(ReadFile(file(QStringLiteral("stdin"))), QByteArray());
    const QStringList env = QString::fromUtf8(ReadFile(file(QStringLiteral("env")))).split(u'\n');
    QVERIFY(env.contains(QStringLiteral("BRINDLE_TEST_INHERITED=kept")));
    QVERIFY(env.contains(QStringLiteral("PATH=") + qEnvironmentVariable("PATH")));
    for (const auto& [name, value] : variables) {
        // Exactly one line may match, so an old BRINDLE_BUDDY left beside the new one would fail.
        // The = in the pattern keeps BRINDLE_EVENT from also matching BRINDLE_EVENT_TEXT.
        QCOMPARE(env.filter(QRegularExpression(u'^' + name + u'=')),
            QStringList { name + u'=' + value });
    }
}

void TestProgramRunner::exitStatus_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<bool>("succeeded");

    QTest::newRow("exit 3") << QByteArray("echo first line\necho second line >&2\nexit 3")
                            << QStringLiteral("exit status 3") << QStringLiteral("first line")
                            << false;
    // Together with the row above, this shows that the first line is the one written first,
    // whether to standard output or to standard error.
    QTest::newRow("error output first")
        << QByteArray("echo oops >&2\necho later\nexit 2") << QStringLiteral("exit status 2")
        << QStringLiteral("oops") << false;
    QTest::newRow("no output") << QByteArray("exit 1") << QStringLiteral("exit status 1")
                               << QString() << false;
    // $$ is the shell's own process id, so the script kills itself and has no exit status to
    // report.
    QTest::newRow("killed") << QByteArray("echo bye\nkill -KILL $$")
                            << QStringLiteral("killed by a signal") << QStringLiteral("bye")
                            << false;
    // 100,000 letters without a newline: the line is cut at OutputLimit, and the script must still
    // get to its own exit status.
    QTest::newRow("first line cut")
        << QByteArray("head -c 100000 /dev/zero | tr '\\0' a\nexit 4")
        << QStringLiteral("exit status 4") << QString(ProgramRunner::OutputLimit, u'a') << false;
    QTest::newRow("exit 0") << QByteArray("echo fine\nexit 0") << QStringLiteral("exit status 0")
                            << QStringLiteral("fine") << true;
    // The output is far more than a pipe holds. If the runner stopped reading after the first
    // line, head would block and the script would never reach its exit.
    QTest::newRow("a megabyte after the first line")
        << QByteArray("echo one\nhead -c 1000000 /dev/zero\nexit 0")
        << QStringLiteral("exit status 0") << QStringLiteral("one") << true;
}

void TestProgramRunner::exitStatus()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, status);
    QFETCH(QString, firstLine);
    QFETCH(bool, succeeded);

    const QString program = script(QStringLiteral("prog"), body);
    ProgramRunner runner;
    QSignalSpy ended(&runner, &ProgramRunner::ended);
    QSignalSpy warnings(&runner, &ProgramRunner::warning);
    runner.run({ program }, {});
    QVERIFY(ended.wait(10'000));

    const auto outcome = ended.first().first().value<RunOutcome>();
    QCOMPARE(outcome.program, program);
    QCOMPARE(outcome.status, status);
    QCOMPARE(outcome.firstLine, firstLine);
    QCOMPARE(outcome.succeeded, succeeded);
    QCOMPARE(warnings.count(), succeeded ? 0 : 1);
    if (!succeeded) {
        // For example "<program>: exit status 3: first line", or just "<program>: exit status 1"
        // when nothing was printed.
        const QString expected = program + QStringLiteral(": ") + status
            + (firstLine.isEmpty() ? QString() : QStringLiteral(": ") + firstLine);
        QCOMPARE(warnings.first().first().toString(), expected);
    }
    QCOMPARE(runner.running(), 0);
}

// A program that cannot start frees its place: more of them than can run at
// once all end with a warning, and a good one after them still runs.
void TestProgramRunner::missingProgram()
{
    const QString missing = file(QStringLiteral("no-such-program"));
    const QString good = script(QStringLiteral("good"), "exit 0");
    ProgramRunner runner;
    QSignalSpy ended(&runner, &ProgramRunner::ended);
    QSignalSpy warnings(&runner, &ProgramRunner::warning);
    for (int i = 0; i < ProgramRunner::MaxRunning + 1; ++i)
        runner.run({ missing, QStringLiteral("arg") }, {});
    runner.run({ good }, {});
    // A failed start emits ended() too, so the count is MaxRunning + 1 failures plus the good run.
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), ProgramRunner::MaxRunning + 2, 10'000);

    QCOMPARE(warnings.count(), ProgramRunner::MaxRunning + 1);
    // Only the beginning of the text is compared; the reason that follows it is left open.
    for (const QList<QVariant>& warning : warnings)
        QVERIFY2(
            warning.first().toString().startsWith(missing + QStringLiteral(": could not start: ")),
            qPrintable(warning.first().toString()));
    QVERIFY(ended.last().first().value<RunOutcome>().succeeded);
    QCOMPARE(runner.running(), 0);
}

void TestProgramRunner::timeLimit_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<bool>("trapsTerm");

    // The sleep in the background is in the script's process group and ends
    // with it.
    QTest::newRow("sleeps") << QByteArray("echo sleeping\nsleep 60 &\necho $! > child\nwait")
                            << QStringLiteral("sleeping") << false;
    // The handler notes the signal and the loop goes on, so SIGTERM alone does not end this
    // script.
    QTest::newRow("traps SIGTERM")
        << QByteArray("trap 'echo TERM >> got' TERM\necho trapping\nsleep 60 &\n"
                      "echo $! > child\nwhile :; do sleep 0.1; done")
        << QStringLiteral("trapping") << true;
}

void TestProgramRunner::timeLimit()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, firstLine);
    QFETCH(bool, trapsTerm);

    const QString program = script(QStringLiteral("slow"), body);
    ProgramRunner runner;
    // The first limit, 1000 ms, is the "1 s" in the warning expected below.
    runner.setTimeLimits(1000, 500);
    QSignalSpy ended(&runner, &ProgramRunner::ended);
    QSignalSpy warnings(&runner, &ProgramRunner::warning);
    runner.run({ program }, {});
    // Left alone, the scripts run for a minute or forever, so an end within 20 s comes from the
    // time limit.
    QVERIFY(ended.wait(20'000));

    QCOMPARE(warnings.count(), 1);
    QCOMPARE(warnings.first().first().toString(),
        program + QStringLiteral(": ended after 1 s: ") + firstLine);
    // The handler must have run exactly once. Without a handler the file is never created and
    // reads as empty.
    QCOMPARE(ReadFile(file(QStringLiteral("got"))), trapsTerm ? "TERM\n" : "");
    // This is the background sleep, not the script: its end shows that the whole process group was
    // reached. A missing record converts to 0 and is caught by the check that follows.
    const qint64 child = ReadFile(file(QStringLiteral("child"))).trimmed().toLongLong();
    QVERIFY(child > 0);
    QTRY_VERIFY_WITH_TIMEOUT(Gone(child), 10'000);
}

void TestProgramRunner::atMostFourAtOnce()
{
    const QString gate = gateScript();
    ProgramRunner runner;
    int most = 0;
    connect(&runner, &ProgramRunner::started, this,
        [&runner, &most] { most = std::max(most, runner.running()); });
    QSignalSpy started(&runner, &ProgramRunner::started);
    QSignalSpy ended(&runner, &ProgramRunner::ended);
    QSignalSpy warnings(&runner, &ProgramRunner::warning);
    for (int i = 0; i < 6; ++i)
        runner.run({ gate }, {});
    // No event loop has run since the calls, so run() itself must take the places and queue the
    // other two.
    QCOMPARE(runner.running(), ProgramRunner::MaxRunning);
    QCOMPARE(runner.waiting(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), ProgramRunner::MaxRunning, 10'000);
    // started() does not yet mean that the script has reached its echo, so the log is polled
    // separately.
    QTRY_COMPARE_WITH_TIMEOUT(ReadFile(file(QStringLiteral("log"))).count("start"), 4, 10'000);

    QVERIFY(QFile(file(QStringLiteral("go"))).open(QIODevice::WriteOnly));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 6, 10'000);
    QCOMPARE(started.count(), 6);
    QCOMPARE(warnings.count(), 0);
    QCOMPARE(most, ProgramRunner::MaxRunning);
    // The scripts' own record: started and ended in order, never more than
    // four between.
    const QList<QByteArray> log = ReadFile(file(QStringLiteral("log"))).split('\n');
    int now = 0;
    int recorded = 0;
    for (const QByteArray& line : log) {
        // A running count of open scripts: four starts, an end and a start give 1, 2, 3, 4, 3, 4.
        // Other lines, such as the empty one after the last newline, count 0.
        now += line == "start" ? 1 : line == "end" ? -1 : 0;
        recorded = std::max(recorded, now);
    }
    QCOMPARE(log.count("start"), 6);
    QCOMPARE(log.count("end"), 6);
    QVERIFY(recorded <= ProgramRunner::MaxRunning);
}

void TestProgramRunner::givenUpBeyondTheQueue()
{
    const QString gate = gateScript();
    constexpr int extra = 6;
    // What the runner can hold while the gate is shut: the running places plus the full queue.
    // Runs beyond that are given up.
    constexpr int kept = ProgramRunner::MaxRunning + ProgramRunner::MaxWaiting;
    ProgramRunner runner;
    QSignalSpy givenUp(&runner, &ProgramRunner::givenUp);
    QSignalSpy ended(&runner, &ProgramRunner::ended);
    QSignalSpy warnings(&runner, &ProgramRunner::warning);
    for (int i = 0; i < kept + extra; ++i)
        runner.run({ gate }, {});
    QCOMPARE(runner.running(), ProgramRunner::MaxRunning);
    QCOMPARE(runner.waiting(), ProgramRunner::MaxWaiting);

    QVERIFY(QFile(file(QStringLiteral("go"))).open(QIODevice::WriteOnly));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), kept, 60'000);
    // One signal carries the number for the whole burst, 6, rather than one signal for each run.
    QCOMPARE(givenUp.count(), 1);
    QCOMPARE(givenUp.first().first().toInt(), extra);
    QCOMPARE(warnings.count(), 0);
    QCOMPARE(ReadFile(file(QStringLiteral("log"))).count("end"), kept);

    // A new burst is counted afresh.
    QFile::remove(file(QStringLiteral("go")));
    for (int i = 0; i < kept + 1; ++i)
        runner.run({ gate }, {});
    QVERIFY(QFile(file(QStringLiteral("go"))).open(QIODevice::WriteOnly));
    // wait() notices only signals emitted after it is called, so givenUp() has to come later from
    // the event loop and not from within run().
    QVERIFY(givenUp.wait(60'000));
    QCOMPARE(givenUp.count(), 2);
    QCOMPARE(givenUp.last().first().toInt(), 1);
}

void TestProgramRunner::finishKillsWhatIsLeft()
{
    // Ignores SIGTERM; only SIGKILL ends it.
    const QString stubborn = script(QStringLiteral("stubborn"),
        "trap '' TERM\n"
        "echo $$ > pid$1\n"
        "sleep 60 &\n"
        "echo $! > child$1\n"
        "while :; do sleep 0.1; done");
    ProgramRunner runner;
    QSignalSpy started(&runner, &ProgramRunner::started);
    QSignalSpy ended(&runner, &ProgramRunner::ended);
    QSignalSpy warnings(&runner, &ProgramRunner::warning);
    for (int i = 0; i < 6; ++i)
        runner.run({ stubborn, QString::number(i) }, {});
    QList<qint64> pids;
    // Only runs 0 to MaxRunning - 1 have a place and write records; the last two are still
    // waiting, so polling for their files would time out.
    for (int i = 0; i < ProgramRunner::MaxRunning; ++i) {
        for (const QString& name : { QStringLiteral("pid"), QStringLiteral("child") }) {
            const QString path = file(name + QString::number(i));
            // The shell creates the file before echo writes to it; the newline at the end shows
            // that the id is complete.
            QTRY_VERIFY_WITH_TIMEOUT(ReadFile(path).endsWith('\n'), 10'000);
            pids.append(ReadFile(path).trimmed().toLongLong());
        }
    }

    // These scripts never end by themselves, so the 200 ms pass in full. The counts must be zero
    // as soon as finish() returns, with no event loop in between.
    runner.finish(200);
    QCOMPARE(runner.running(), 0);
    QCOMPARE(runner.waiting(), 0);
    for (qint64 pid : pids)
        QTRY_VERIFY_WITH_TIMEOUT(Gone(pid), 10'000);
    // Killed at the end on purpose: nothing to warn about. The waiting runs
    // were dropped, and nothing runs after the end.
    QCOMPARE(ended.count(), 0);
    QCOMPARE(warnings.count(), 0);
    // After finish() a new run is neither started nor queued, so the number of starts stays at
    // MaxRunning.
    runner.run({ stubborn, QStringLiteral("late") }, {});
    QCOMPARE(runner.running(), 0);
    QCOMPARE(runner.waiting(), 0);
    QCOMPARE(started.count(), ProgramRunner::MaxRunning);
}

// A run that ends within the wait is let end, and reported as usual.
void TestProgramRunner::finishWaitsForRunsEnding()
{
    const QString gate = gateScript();
    ProgramRunner runner;
    QSignalSpy started(&runner, &ProgramRunner::started);
    QSignalSpy ended(&runner, &ProgramRunner::ended);
    runner.run({ gate }, {});
    QVERIFY(started.wait(10'000));
    QTRY_COMPARE_WITH_TIMEOUT(ReadFile(file(QStringLiteral("log"))), QByteArray("start\n"), 10'000);

    // The gate is opened before finish(), because this thread is busy inside that call until the
    // run has ended.
    QVERIFY(QFile(file(QStringLiteral("go"))).open(QIODevice::WriteOnly));
    runner.finish(20'000);
    // Checked without waiting: ended() must have been emitted before finish() returned.
    QCOMPARE(ended.count(), 1);
    QVERIFY(ended.first().first().value<RunOutcome>().succeeded);
    QCOMPARE(ReadFile(file(QStringLiteral("log"))), "start\nend\n");
}

// This main creates a QCoreApplication, whose event loop the spies' wait() and the QTRY checks
// rely on.
QTEST_GUILESS_MAIN(TestProgramRunner)
#include "tst_programrunner.moc"
