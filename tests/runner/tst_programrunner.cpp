// Real programs run as the Run key asks: small shell scripts written for each
// test record what they were given, wait on a file the test creates, sleep,
// ignore SIGTERM or fail, and the runner's signals and counts are checked.
#include "runner/commandwords.h"
#include "runner/programrunner.h"

#include <cerrno>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace brindle;

namespace {

// A missing file and an empty one both give an empty array, so tests can poll a record before its
// script has written it. Where the difference matters, QFile::exists is asked as well.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Ended and reaped, or ended and waiting for its parent to reap it.
bool Gone(qint64 pid)
{
    // The line reads "id (name) state ...", and the name may itself hold blanks or brackets, so
    // the search is for the last closing bracket. For "812 (sleep) Z 1" it stands at 10 and the
    // state letter at 12.
    const QByteArray stat = ReadFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return stat.isEmpty() || (close > 0 && stat.mid(close + 2, 1) == "Z");
}

// Ended and reaped: no process of that id, not even a zombie.
bool Reaped(qint64 pid)
{
    // Signal 0 sends nothing and only asks whether the process exists; a zombie still answers, so
    // this is stricter than Gone(). The test for a positive id comes first because an unreadable
    // record parses to 0, and kill(0, ...) would address the test's own process group. errno
    // counts only once kill() has failed.
    return pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// The signals as the service sets them for itself while it lives: SIGTERM
// and SIGINT blocked (they are read from a signalfd), SIGXFSZ ignored.
class ServiceSignals {
public:
    // Child processes inherit blocked signals and ignored ones, even across exec, so an object of
    // this class must exist before run() is called. The previous mask and action are kept and the
    // destructor puts them back, so later tests start from the old state.
    ServiceSignals()
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGINT);
        ::sigprocmask(SIG_BLOCK, &set, &mask_);
        // The empty braces zero the flags and the mask. SIG_IGN matters here, since an ignored
        // signal stays ignored after exec while a handler would be reset to the default.
        struct sigaction ignore { };
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &fileSize_);
    }
    ~ServiceSignals()
    {
        ::sigaction(SIGXFSZ, &fileSize_, nullptr);
        ::sigprocmask(SIG_SETMASK, &mask_, nullptr);
    }
    // A copy would restore the saved state a second time, perhaps over a state set in between.
    ServiceSignals(const ServiceSignals&) = delete;
    ServiceSignals& operator=(const ServiceSignals&) = delete;

private:
    // What the process had before the constructor ran; only the destructor reads them.
    sigset_t mask_ {};
    struct sigaction fileSize_ { };
};

} // namespace

// Qt Test calls the private slots: initTestCase() once, init() before each test function and each
// data row, and a slot ending in _data to supply the rows of its namesake. Scripts and tests talk
// through files in the working folder, which init() makes new each time, so no record carries over
// from one row to the next.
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
    void signalsOfANewProgram();
    void termAtTheTimeLimitReachesTheProgram();
    void jobsEndWithTheRun_data();
    void jobsEndWithTheRun();
    void aJobKeepsItsRunsPlace();
    void finishEndsWhatAProgramLeft();
    void programPaths_data();
    void programPaths();

private:
    // An executable script in the test's folder, for /bin/sh unless said;
    // its path.
    QString script(
        const QString& name, const QByteArray& body, const QByteArray& shell = "/bin/sh");
    QString file(const QString& name) const { return dir_->filePath(name); }
    // Waits until the script's gate is open; a run that must stay running
    // until the test says so.
    QString gateScript();

    // Null until the first init(), then the folder of the current test or row; replacing it
    // deletes the previous folder with its files.
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestProgramRunner::initTestCase()
{
    // The signal spies store a RunOutcome inside a QVariant, and the tests take it out again with
    // value<RunOutcome>().
    qRegisterMetaType<RunOutcome>();
}

void TestProgramRunner::init()
{
    // The scripts write their records where they run.
    auto dir = std::make_unique<QTemporaryDir>();
    // A failed QVERIFY returns from init() at once, so dir_ takes only a folder that exists and
    // has become the working folder.
    QVERIFY(dir->isValid());
    QVERIFY(QDir::setCurrent(dir->path()));
    // The old folder is deleted here, after the process has moved to the new one; the other order
    // would delete the folder the process is standing in.
    dir_ = std::move(dir);
}

// Gives an empty path when the file cannot be opened or written. The file is closed as the
// function returns, so its text is complete on disk before a caller runs it; Linux also refuses to
// execute a file still open for writing.
QString TestProgramRunner::script(
    const QString& name, const QByteArray& body, const QByteArray& shell)
{
    const QString path = file(name);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write("#!" + shell + '\n' + body + '\n') < 0)
        return {};
    out.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QString TestProgramRunner::gateScript()
{
    // Both files are named relative to the working folder, so the program has to run in the test's
    // folder. Appending lets several copies share one log: "start" shows that a copy is really
    // running, and "end" appears only after the file "go" exists.
    return script(QStringLiteral("gate"),
        "echo start >> log\n"
        "while [ ! -e go ]; do sleep 0.02; done\n"
        "echo end >> log");
}

void TestProgramRunner::environmentAndArguments()
{
    // The brackets make an empty argument visible, as "[]", and show where each argument begins
    // and ends.
    const QString record = script(QStringLiteral("record"),
        "cat > stdin\n"
        "env > env\n"
        "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > args");
    // Two inherited variables with different fates: the first must reach the program untouched,
    // the second must be replaced by the value passed to run().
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
    // One word for each way of quoting: single quotes around blanks, an empty pair of double
    // quotes, and a backslash before a blank. The program should get three arguments: "Bob is
    // here", an empty one and "plain word".
    const CommandWords words
        = ParseCommandLine(QStringLiteral("'%1' 'Bob is here' \"\" plain\\ word").arg(record));
    QVERIFY(words.ok());

    ProgramRunner runner;
    QSignalSpy ended(&runner, &ProgramRunner::ended);
    QSignalSpy warnings(&runner, &ProgramRunner::failed);
    runner.run(words.words, extra);
    QVERIFY(ended.wait(10'000));
    qunsetenv("BRINDLE_TEST_INHERITED");
    qunsetenv("BRINDLE_BUDDY");

    QVERIFY(ended.first().first().value<RunOutcome>().succeeded());
    QCOMPARE(warnings.count(), 0);
    QCOMPARE(ReadFile(file(QStringLiteral("args"))), "[Bob is here]\n[]\n[plain word]\n");
    // stdin is /dev/null: cat read nothing and ended.
    QVERIFY(QFile::exists(file(QStringLiteral("stdin"))));
    QCOMPARE(ReadFile(file(QStringLiteral("stdin"))), QByteArray());
    const QStringList env = QString::fromUtf8(ReadFile(file(QStringLiteral("env")))).split(u'\n');
    QVERIFY(env.contains(QStringLiteral("BRINDLE_TEST_INHERITED=kept")));
    QVERIFY(env.contains(QStringLiteral("PATH=") + qEnvironmentVariable("PATH")));
    for (const auto& [name, value] : variables) {
        // The pattern is anchored and includes the equals sign, so BRINDLE_EVENT does not also
        // match BRINDLE_EVENT_TEXT. Comparing the whole list shows that the name occurs exactly
        // once, so the stale BRINDLE_BUDDY may not stand beside the new one.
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
    // The first line is taken from both streams together: here it comes from the error output
    // because that was written first, while in the row above normal output wins.
    QTest::newRow("error output first")
        << QByteArray("echo oops >&2\necho later\nexit 2") << QStringLiteral("exit status 2")
        << QStringLiteral("oops") << false;
    QTest::newRow("no output") << QByteArray("exit 1") << QStringLiteral("exit status 1")
                               << QString() << false;
    QTest::newRow("killed") << QByteArray("echo bye\nkill -KILL $$")
                            << QStringLiteral("killed by a signal") << QStringLiteral("bye")
                            << false;
    // 100000 letters without a line break, so the line can only end at the limit; the expected
    // text is exactly OutputLimit letters long.
    QTest::newRow("first line cut")
        << QByteArray("head -c 100000 /dev/zero | tr '\\0' a\nexit 4")
        << QStringLiteral("exit status 4") << QString(ProgramRunner::OutputLimit, u'a') << false;
    QTest::newRow("exit 0") << QByteArray("echo fine\nexit 0") << QStringLiteral("exit status 0")
                            << QStringLiteral("fine") << true;
    // The output must be taken in to its end although only the first line is kept. A program
    // writing into a full pipe that nobody reads would block in head and never reach its exit.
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
    QSignalSpy warnings(&runner, &ProgramRunner::failed);
    runner.run({ program }, {});
    QVERIFY(ended.wait(10'000));

    const auto outcome = ended.first().first().value<RunOutcome>();
    QCOMPARE(outcome.program, program);
    QCOMPARE(RunStatusText(outcome), status);
    QCOMPARE(outcome.firstLine, firstLine);
    QCOMPARE(outcome.succeeded(), succeeded);
    // A failed run gives one warning besides its ended signal, a successful one none.
    QCOMPARE(warnings.count(), succeeded ? 0 : 1);
    if (!succeeded) {
        // For example the program's path followed by ": exit status 3: first line"; with no output
        // the last part and its colon are left out.
        const QString expected = program + QStringLiteral(": ") + status
            + (firstLine.isEmpty() ? QString() : QStringLiteral(": ") + firstLine);
        QCOMPARE(WarningText(warnings.first().first().value<RunOutcome>()), expected);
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
    QSignalSpy warnings(&runner, &ProgramRunner::failed);
    // With four places this makes five failing runs and then a good one, six ends in all. If a
    // failed start kept its place, the good program would never get one.
    for (int i = 0; i < ProgramRunner::MaxRunning + 1; ++i)
        runner.run({ missing, QStringLiteral("arg") }, {});
    runner.run({ good }, {});
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), ProgramRunner::MaxRunning + 2, 10'000);

    QCOMPARE(warnings.count(), ProgramRunner::MaxRunning + 1);
    for (const QList<QVariant>& warning : warnings) {
        const QString text = WarningText(warning.first().value<RunOutcome>());
        QVERIFY2(
            text.startsWith(missing + QStringLiteral(": could not start: ")), qPrintable(text));
    }
    // Only the good program can succeed, so this also shows that it ended after the failing ones.
    QVERIFY(ended.last().first().value<RunOutcome>().succeeded());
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
    // The trap only notes the signal and the loop goes on, so SIGTERM does not end this script and
    // the SIGKILL after it must.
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
    // Milliseconds: SIGTERM is due one second after the start, and SIGKILL half a second later for
    // what is still alive.
    runner.setTimeLimits(1000, 500);
    QSignalSpy ended(&runner, &ProgramRunner::ended);
    QSignalSpy warnings(&runner, &ProgramRunner::failed);
    runner.run({ program }, {});
    QVERIFY(ended.wait(20'000));

    QCOMPARE(warnings.count(), 1);
    QCOMPARE(WarningText(warnings.first().first().value<RunOutcome>()),
        program + QStringLiteral(": ended after 1 s: ") + firstLine);
    // Without the trap the file "got" is never made, and ReadFile() gives the same empty result.
    QCOMPARE(ReadFile(file(QStringLiteral("got"))), trapsTerm ? "TERM\n" : "");
    const qint64 child = ReadFile(file(QStringLiteral("child"))).trimmed().toLongLong();
    // Needed before Gone(), which would take the id 0 of a missing record for an ended process.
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
    QSignalSpy warnings(&runner, &ProgramRunner::failed);
    for (int i = 0; i < 6; ++i)
        runner.run({ gate }, {});
    // Checked before the event loop has run again: run() itself must give out the places and queue
    // the rest, so six calls leave four running and two waiting.
    QCOMPARE(runner.running(), ProgramRunner::MaxRunning);
    QCOMPARE(runner.waiting(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), ProgramRunner::MaxRunning, 10'000);
    // The started signals alone do not show that the scripts got as far as their first line, so
    // the log is polled too.
    QTRY_COMPARE_WITH_TIMEOUT(ReadFile(file(QStringLiteral("log"))).count("start"), 4, 10'000);

    // Opening for writing creates the file, and the temporary closes it at once; its existence is
    // all the scripts look for. The two waiting runs find it already there and go straight
    // through.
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
        // For start, start, start, start, end, start the count goes 1, 2, 3, 4, 3, 4, so the peak
        // is 4. The empty piece after the last line break adds 0.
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
    // The number of runs that can be accepted while the gate is shut; whatever is asked for beyond
    // it is dropped.
    constexpr int kept = ProgramRunner::MaxRunning + ProgramRunner::MaxWaiting;
    ProgramRunner runner;
    QSignalSpy givenUp(&runner, &ProgramRunner::givenUp);
    QSignalSpy ended(&runner, &ProgramRunner::ended);
    QSignalSpy warnings(&runner, &ProgramRunner::failed);
    for (int i = 0; i < kept + extra; ++i)
        runner.run({ gate }, {});
    QCOMPARE(runner.running(), ProgramRunner::MaxRunning);
    QCOMPARE(runner.waiting(), ProgramRunner::MaxWaiting);

    QVERIFY(QFile(file(QStringLiteral("go"))).open(QIODevice::WriteOnly));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), kept, 60'000);
    // The six dropped runs are reported by a single signal that carries their number, not by one
    // signal each.
    QCOMPARE(givenUp.count(), 1);
    QCOMPARE(givenUp.first().first().toInt(), extra);
    QCOMPARE(warnings.count(), 0);
    QCOMPARE(ReadFile(file(QStringLiteral("log"))).count("end"), kept);

    // A new burst is counted afresh.
    QFile::remove(file(QStringLiteral("go")));
    for (int i = 0; i < kept + 1; ++i)
        runner.run({ gate }, {});
    QVERIFY(QFile(file(QStringLiteral("go"))).open(QIODevice::WriteOnly));
    // wait() needs a signal that comes after the call, so the report has to arrive through the
    // event loop and not from within run().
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
    QSignalSpy warnings(&runner, &ProgramRunner::failed);
    for (int i = 0; i < 6; ++i)
        runner.run({ stubborn, QString::number(i) }, {});
    QList<qint64> pids;
    // Only the first four of the six runs have started, so only the files numbered 0 to 3 are
    // expected: two ids each, eight in all.
    for (int i = 0; i < ProgramRunner::MaxRunning; ++i) {
        for (const QString& name : { QStringLiteral("pid"), QStringLiteral("child") }) {
            const QString path = file(name + QString::number(i));
            // The shell creates the file before echo fills it; waiting for the line break keeps an
            // empty record from being read as id 0.
            QTRY_VERIFY_WITH_TIMEOUT(ReadFile(path).endsWith('\n'), 10'000);
            pids.append(ReadFile(path).trimmed().toLongLong());
        }
    }

    // The counts are checked directly afterwards, so finish() must have ended the runs and emptied
    // the queue by the time it returns.
    runner.finish(200);
    QCOMPARE(runner.running(), 0);
    QCOMPARE(runner.waiting(), 0);
    for (qint64 pid : pids)
        QTRY_VERIFY_WITH_TIMEOUT(Gone(pid), 10'000);
    // Killed at the end on purpose: nothing to warn about. The waiting runs
    // were dropped, and nothing runs after the end.
    QCOMPARE(ended.count(), 0);
    QCOMPARE(warnings.count(), 0);
    // After finish() a request is neither started nor queued, and the started count below stays at
    // four.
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

    QVERIFY(QFile(file(QStringLiteral("go"))).open(QIODevice::WriteOnly));
    // The spy is read right after this call with no event loop between, so the end of the run must
    // be reported from within finish().
    runner.finish(20'000);
    QCOMPARE(ended.count(), 1);
    QVERIFY(ended.first().first().value<RunOutcome>().succeeded());
    QCOMPARE(ReadFile(file(QStringLiteral("log"))), "start\nend\n");
}

// Whatever the service blocks and ignores for itself, a program starts with
// no signal blocked or ignored (awk reads its own status).
void TestProgramRunner::signalsOfANewProgram()
{
    // Must stand before run(), or the program would have nothing to inherit and the test would
    // prove nothing.
    const ServiceSignals service;
    ProgramRunner runner;
    QSignalSpy ended(&runner, &ProgramRunner::ended);
    // /proc/self is awk itself, as awk opens the file. Printing with a blank instead of a line
    // break puts both masks on one line, because firstLine keeps only one; the blank after the
    // second is not part of the expected text.
    runner.run({ QStringLiteral("awk"), QStringLiteral("/^Sig(Blk|Ign)/ { printf \"%s \", $0 }"),
                   QStringLiteral("/proc/self/status") },
        {});
    QVERIFY(ended.wait(10'000));
    QCOMPARE(ended.first().first().value<RunOutcome>().firstLine,
        QStringLiteral("SigBlk:\t0000000000000000 SigIgn:\t0000000000000000"));
}

// Started by the service, a program that traps SIGTERM gets it at the time
// limit and ends there, long before the SIGKILL. (Bash, as most programs,
// keeps the signal mask it is given; dash clears it.)
void TestProgramRunner::termAtTheTimeLimitReachesTheProgram()
{
    const QString program = script(QStringLiteral("trapper"),
        "trap 'echo TERM >> got; exit 0' TERM\n"
        "echo trapping\n"
        "while :; do sleep 0.1; done",
        "/bin/bash");
    const ServiceSignals service;
    ProgramRunner runner;
    // The 30 seconds before SIGKILL leave the trap ample time, so the end must come from SIGTERM;
    // SIGKILL cannot be trapped and would leave no record.
    runner.setTimeLimits(300, 30'000);
    QSignalSpy ended(&runner, &ProgramRunner::ended);
    runner.run({ program }, {});
    QVERIFY(ended.wait(60'000));
    QCOMPARE(ReadFile(file(QStringLiteral("got"))), "TERM\n");
    // The trap exits with 0, yet the status names the time limit: reaching the limit outweighs the
    // exit status.
    QCOMPARE(RunStatusText(ended.first().first().value<RunOutcome>()),
        QStringLiteral("ended after 0.3 s"));
}

// What a program starts in the background ends with the run, whether the
// program exits by itself or at the time limit, and whether the job minds
// SIGTERM or not; the run ends only when the job is gone.
void TestProgramRunner::jobsEndWithTheRun_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("succeeded");

    // In all three rows the job's output goes to /dev/null, so it does not hold the run's output
    // open. The run has to notice the living process itself.
    QTest::newRow("a job, the program exits")
        << QByteArray("sleep 300 >/dev/null 2>&1 &\necho $! > job\nexit 0")
        << QStringLiteral("exit status 0") << true;
    // The subshell ignores SIGTERM and then becomes sleep through exec, so the ignoring stays in
    // force and $! is the id of the sleep itself. Only SIGKILL ends such a job.
    QTest::newRow("a job that ignores SIGTERM, the program exits")
        << QByteArray("(trap '' TERM; exec sleep 300) >/dev/null 2>&1 &\necho $! > job\nexit 3")
        << QStringLiteral("exit status 3") << false;
    QTest::newRow("a job that ignores SIGTERM, the program at the time limit") << QByteArray(
        "(trap '' TERM; exec sleep 300) >/dev/null 2>&1 &\necho $! > job\n"
        "exec sleep 300") << QStringLiteral("ended after 1 s") << false;
}

void TestProgramRunner::jobsEndWithTheRun()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, status);
    QFETCH(bool, succeeded);

    const QString program = script(QStringLiteral("leaves-a-job"), body);
    ProgramRunner runner;
    runner.setTimeLimits(1000, 500);
    qint64 job = 0;
    bool jobGoneAtTheEnd = false;
    // The job is examined inside the signal, at the moment the run is reported as ended. A check
    // after wait() could pass although the job had outlived the run by a little.
    connect(&runner, &ProgramRunner::ended, this, [&] {
        job = ReadFile(file(QStringLiteral("job"))).trimmed().toLongLong();
        jobGoneAtTheEnd = Reaped(job);
    });
    QSignalSpy ended(&runner, &ProgramRunner::ended);
    runner.run({ program }, {});
    QVERIFY(ended.wait(30'000));
    QVERIFY(job > 0);
    QVERIFY2(jobGoneAtTheEnd, qPrintable(QStringLiteral("job %1 outlived its run").arg(job)));
    const auto outcome = ended.first().first().value<RunOutcome>();
    QCOMPARE(RunStatusText(outcome), status);
    QCOMPARE(outcome.succeeded(), succeeded);
    QCOMPARE(runner.running(), 0);
}

// A job still alive after its program has exited counts against the runs at
// once: the fifth run waits until one of the four jobs is gone.
void TestProgramRunner::aJobKeepsItsRunsPlace()
{
    const QString program = script(QStringLiteral("leaves-a-job"),
        "(trap '' TERM; exec sleep 300) >/dev/null 2>&1 &\n"
        "echo $! > job$1\n"
        "exit 0");
    const QString fifth = script(QStringLiteral("fifth"), "exit 0");
    ProgramRunner runner;
    // The programs exit at once, far from the ten-second limit; the half second is how long each
    // job survives its SIGTERM, and so how long it keeps its place.
    runner.setTimeLimits(10'000, 500);
    const auto jobsGone = [this] {
        int gone = 0;
        // A job whose file is not written yet parses to id 0, which Reaped() refuses, so it is not
        // counted as gone.
        for (int i = 0; i < ProgramRunner::MaxRunning; ++i)
            gone += Reaped(ReadFile(file(QStringLiteral("job%1").arg(i))).trimmed().toLongLong());
        return gone;
    };
    // Stays -1 if the fifth run is never seen to start, which fails the check below just as 0
    // does.
    int goneAtTheFifth = -1;
    connect(&runner, &ProgramRunner::started, this, [&](const QString& started) {
        if (started == fifth)
            goneAtTheFifth = jobsGone();
    });
    QSignalSpy ended(&runner, &ProgramRunner::ended);
    for (int i = 0; i < ProgramRunner::MaxRunning; ++i)
        runner.run({ program, QString::number(i) }, {});
    runner.run({ fifth }, {});
    QCOMPARE(runner.waiting(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), ProgramRunner::MaxRunning + 1, 30'000);
    QVERIFY2(goneAtTheFifth >= 1,
        qPrintable(QStringLiteral("the fifth run started with %1 jobs gone").arg(goneAtTheFifth)));
    QCOMPARE(jobsGone(), ProgramRunner::MaxRunning);
}

// At the program's end, a job whose program has exited is killed too, and
// reaped before finish() returns.
void TestProgramRunner::finishEndsWhatAProgramLeft()
{
    const QString program = script(QStringLiteral("leaves-a-job"),
        "(trap '' TERM; exec sleep 300) >/dev/null 2>&1 &\n"
        "echo $! > job\n"
        "echo done > done");
    ProgramRunner runner;
    // Both limits lie far beyond the test's length, so neither the time limit nor the wait before
    // SIGKILL can end the job; only finish() can.
    runner.setTimeLimits(60'000, 60'000);
    runner.run({ program }, {});
    // The script writes this file last, so the job's id is already recorded.
    QTRY_COMPARE_WITH_TIMEOUT(ReadFile(file(QStringLiteral("done"))), "done\n", 10'000);
    const qint64 job = ReadFile(file(QStringLiteral("job"))).trimmed().toLongLong();
    QVERIFY(job > 0);
    // Shows that the job outlived its program; without it the check after finish() could pass for
    // a job that had ended by itself.
    QVERIFY(!Reaped(job));
    runner.finish(100);
    QCOMPARE(runner.running(), 0);
    QVERIFY2(Reaped(job), qPrintable(QStringLiteral("job %1 outlived finish()").arg(job)));
}

// A program named by a path relative to the working folder is not run; a
// bare name is found in PATH, a whole path is run as it is.
void TestProgramRunner::programPaths_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("status");

    const QString relative = QStringLiteral(
        "could not start: the program \"%1\" is a relative path (a bare name is looked up in "
        "PATH; any other path must start with /)");
    QTest::newRow("a folder and a name") << QStringLiteral("bin/mark") << relative.arg(u"bin/mark");
    QTest::newRow("the working folder")
        << QStringLiteral("./bin/mark") << relative.arg(u"./bin/mark");
    QTest::newRow("a bare name in PATH")
        << QStringLiteral("true") << QStringLiteral("exit status 0");
    // The place for the folder stays open because the rows are made before init() creates the
    // folder of each row; programPaths() fills it in.
    QTest::newRow("a whole path") << QStringLiteral("%1/bin/mark")
                                  << QStringLiteral("exit status 0");
}

void TestProgramRunner::programPaths()
{
    QFETCH(QString, program);
    QFETCH(QString, status);

    // The script really exists below the working folder, so the relative rows would run it if such
    // paths were accepted; they cannot pass merely because the file is missing.
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("bin")));
    QVERIFY(!script(QStringLiteral("bin/mark"), "echo ran >> ran").isEmpty());
    if (program.contains(u'%'))
        program = program.arg(dir_->path());
    ProgramRunner runner;
    QSignalSpy ended(&runner, &ProgramRunner::ended);
    runner.run({ program }, {});
    // Counting also accepts an end reported while run() is still being called, which wait() would
    // miss.
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 10'000);
    QCOMPARE(RunStatusText(ended.first().first().value<RunOutcome>()), status);
    // Only the whole path leaves a record: "bin/mark" and "./bin/mark" do not begin with a slash,
    // and "true" does not touch the file.
    QCOMPARE(QFile::exists(file(QStringLiteral("ran"))),
        program.endsWith(QStringLiteral("/bin/mark")) && program.startsWith(u'/'));
}

// Supplies main() with an event loop but no display. The moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestProgramRunner)
#include "tst_programrunner.moc"
