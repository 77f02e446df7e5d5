// "--history" and "--last-seen" answered by the built programs (brindle and
// brindled) from a known history, with no display and in a time zone with
// summer time; usage errors and unreadable files.
#include "history/historystore.h"
#include "historytestdb.h"
#include "support/testfiles.h"

#include <grp.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace brindle;
using brindle::test::Utc;

namespace {

// Holds the outcome of one finished run. exitCode keeps -1 unless the program ends normally, so a
// crash or a timeout cannot match the 0, 1 or 2 that the tests expect.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Exit code of a child that could not become nobody.
constexpr int NoNobody = 77;

// The program with no display, its own home and state folder, and Central
// European time; as nobody when asked (root reads every file whatever its
// mode).
Run RunProgram(const QString& program, const QStringList& arguments, const QString& home,
    bool asNobody = false)
{
    // Starts from the test's own environment and changes only what matters here. Without the
    // removals, a developer's desktop session would lend the child a display and the no-display
    // case would go untested.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" }) {
        env.remove(QString::fromLatin1(name));
    }
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    // A POSIX rule string carries its own offsets and changeover dates, so no time zone database
    // is needed. Its sign is reversed: CET-1 means one hour ahead of UTC, and CEST two hours ahead
    // from the last Sunday of March to the last of October.
    env.insert(QStringLiteral("TZ"), QStringLiteral("CET-1CEST,M3.5.0,M10.5.0/3"));
    QProcess process;
    process.setProcessEnvironment(env);
    if (asNobody) {
        // Runs in the child between fork and exec, so it may make only plain system calls. The
        // groups and the group id go before the user id, because after setuid() the process no
        // longer has the right to change them. On failure _exit() ends the child at once, and the
        // parent sees NoNobody as an ordinary exit code.
        process.setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
                ::_exit(NoNobody);
            }
        });
    }
    process.start(program, arguments);
    Run run;
    // waitForFinished() is false on a timeout and also when the program could not be started.
    // Killing the child and waiting again reaps it before the QProcess is destroyed.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("did not exit normally");
        return run;
    }
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// Eight events in time order, placed to sit on the edges the rows below check. Alice's sign-on is
// one millisecond before local midnight of 1 July and Bob's is exactly on it. Alice comes back
// under another spelling and never signs off, Bob signs off before the bot loses its connection,
// and Carol signs on after the bot is back and stays.
QList<HistoryEvent> KnownHistory()
{
    const QString bot = QStringLiteral("MyBot");
    return {
        HistoryEvent::forBot(BotEvent::SignOn, Utc("2026-06-30T21:00:00.000Z"), bot),
        HistoryEvent::forBuddy(PresenceEvent::SignOn, Utc("2026-06-30T21:59:59.999Z"), bot,
            QStringLiteral("Alice Smith"), NameKey::of(u"Alice Smith"), QStringLiteral("Friends"),
            1782856000, 0, QStringLiteral(" O"), 1),
        HistoryEvent::forBuddy(PresenceEvent::SignOn, Utc("2026-06-30T22:00:00.000Z"), bot,
            QStringLiteral("Bob"), NameKey::of(u"Bob"), QStringLiteral("Work"), 1782856800, 0,
            QStringLiteral(" O"), 0),
        HistoryEvent::forBuddy(PresenceEvent::Away, Utc("2026-07-01T10:00:00.000Z"), bot,
            QStringLiteral("alice smith"), NameKey::of(u"alice smith"), QStringLiteral("Friends"),
            1782856000, 0, QStringLiteral(" OU"), 0),
        HistoryEvent::forBuddy(PresenceEvent::SignOff, Utc("2026-12-16T20:30:05.123Z"), bot,
            QStringLiteral("Bob"), NameKey::of(u"Bob"), QStringLiteral("Work"), 1782856800, 0,
            QStringLiteral(" O"), 0),
        HistoryEvent::forBot(BotEvent::Lost, Utc("2026-12-16T20:31:00.000Z"), bot),
        HistoryEvent::forBot(BotEvent::SignOn, Utc("2026-12-16T20:32:00.000Z"), bot),
        HistoryEvent::forBuddy(PresenceEvent::SignOn, Utc("2026-12-16T20:32:01.000Z"), bot,
            QStringLiteral("Carol"), NameKey::of(u"Carol"), QStringLiteral("Friends"), 1797453100,
            5, QStringLiteral(" O"), 1),
    };
}

// Ends each line with a newline, the last one too, as the programs' output does. The comparison in
// answers() is exact, so a missing final newline would fail it.
QString Lines(std::initializer_list<const char*> lines)
{
    QString text;
    for (const char* line : lines) {
        text += QString::fromUtf8(line) + QLatin1Char('\n');
    }
    return text;
}

} // namespace

// The slots share one history file, which initTestCase() writes and the others only read or copy.
// QTest calls initTestCase() before any other slot, and home_ keeps the folder alive until the
// test object is destroyed.
class TestHistoryCommand : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void answers_data();
    void answers();
    void unchanged();
    void readOnlyFolder();

private:
    QTemporaryDir home_;
    QString file_;
};

void TestHistoryCommand::initTestCase()
{
    QVERIFY(home_.isValid());
    // The usual place, found through XDG_STATE_HOME.
    file_ = home_.path() + QStringLiteral("/state/brindle/history.sqlite");
    // Writes the known history through the real store, then closes it before any program runs, so
    // that the file is complete on its own. readOnlyFolder() depends on this when it copies just
    // the one file.
    HistoryStore store;
    QVERIFY(store.open(file_, HistoryStore::Access::Write));
    QVERIFY(store.append(KnownHistory()));
    store.close();
    // 8192 bytes of 'x' lack the header SQLite looks for, so the file exists and can be read but
    // is refused as a database.
    QVERIFY(test::WriteFileBytes(
        home_.path() + QStringLiteral("/corrupt.sqlite"), QByteArray(8192, 'x')));
}

void TestHistoryCommand::answers_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    // Times are local and cut to the second, not rounded: 21:59:59.999Z in June shows as 23:59:59,
    // two hours on, while 20:30:05.123Z in December shows as 21:30:05, one hour on.
    const QString everything = Lines({
        "2026-06-30 23:00:00  MyBot  bot signed on",
        "2026-06-30 23:59:59  Alice Smith  signed on  Friends",
        "2026-07-01 00:00:00  Bob  signed on  Work",
        "2026-07-01 12:00:00  alice smith  went away  Friends",
        "2026-12-16 21:30:05  Bob  signed off  Work",
        "2026-12-16 21:31:00  MyBot  bot lost the connection",
        "2026-12-16 21:32:00  MyBot  bot signed on",
        "2026-12-16 21:32:01  Carol  signed on  Friends",
    });
    // JSON keeps UTC and the milliseconds, so it does not depend on the time zone. Both spellings
    // of Alice's name are found, each printed as it was recorded.
    const QString aliceJson = Lines({
        R"({"time":"2026-06-30T21:59:59.999Z","bot":"MyBot","buddy":"Alice Smith","group":"Friends","event":"signon","signon_time":1782856000,"idle":0,"class":" O","messages":1})",
        R"({"time":"2026-07-01T10:00:00.000Z","bot":"MyBot","buddy":"alice smith","group":"Friends","event":"away","signon_time":1782856000,"idle":0,"class":" OU","messages":0})",
    });
    const QString none;
    // Builds the whole error output of a usage mistake: the program's name, the complaint, then
    // the line that points to --help. The name differs between brindle and brindled, so it is a
    // parameter.
    const auto usage = [](const char* program, const char* words) -> QString {
        return QString::fromLatin1(program) + QStringLiteral(": ") + QString::fromLatin1(words)
            + QStringLiteral("\nTry '") + QString::fromLatin1(program)
            + QStringLiteral(" --help' for more information.\n");
    };
    // Some rows name the file with this option and the others leave it out, so both ways of
    // finding the same history are covered.
    const QString file = QStringLiteral("--history-file=") + file_;

    for (const char* program : { "brindle", "brindled" }) {
        // The tag starts with the program's name, as in "brindled: last seen", and answers() picks
        // the program to run from that prefix. The return type has to be spelled as a reference: a
        // deduced one would be a copy, and the values streamed in must reach the row QTest holds.
        const auto row = [program](const char* name) -> QTestData& {
            return QTest::addRow("%s: %s", program, name);
        };
        row("everything, oldest first, local time")
            << QStringList { QStringLiteral("--history") } << 0 << everything << none;
        row("one buddy, any spelling, JSON") << QStringList { QStringLiteral("--history"),
            QStringLiteral("ALICESMITH"), QStringLiteral("--json"), file }
                                             << 0 << aliceJson << none;
        // The day begins at local midnight, which is 22:00:00.000Z on 30 June. Bob's sign-on at
        // that very instant is included and Alice's, one millisecond earlier, is not; a day
        // counted in UTC would drop Bob's as well.
        row("from a local day on")
            << QStringList { QStringLiteral("--history"), QStringLiteral("--since"),
                   QStringLiteral("2026-07-01") }
            << 0 << everything.mid(everything.indexOf(QStringLiteral("2026-07-01 00"))) << none;
        // An event of the bot itself has no buddy, so the fields about one are null instead of
        // empty or zero. Its event words carry a "bot_" prefix, which keeps a bot's sign-on apart
        // from a buddy's.
        row("a bot's event in JSON")
            << QStringList { QStringLiteral("--history"), QStringLiteral("--json"),
                   QStringLiteral("--since=2026-12-16") }
            << 0
            << Lines({
                   R"({"time":"2026-12-16T20:30:05.123Z","bot":"MyBot","buddy":"Bob","group":"Work","event":"signoff","signon_time":1782856800,"idle":0,"class":" O","messages":0})",
                   R"({"time":"2026-12-16T20:31:00.000Z","bot":"MyBot","buddy":null,"group":null,"event":"bot_lost","signon_time":null,"idle":null,"class":null,"messages":null})",
                   R"({"time":"2026-12-16T20:32:00.000Z","bot":"MyBot","buddy":null,"group":null,"event":"bot_signon","signon_time":null,"idle":null,"class":null,"messages":null})",
                   R"({"time":"2026-12-16T20:32:01.000Z","bot":"MyBot","buddy":"Carol","group":"Friends","event":"signon","signon_time":1797453100,"idle":5,"class":" O","messages":1})",
               })
            << none;
        // Finding nothing is not an error: the exit code is 0 and both outputs stay empty.
        row("a buddy never seen") << QStringList { QStringLiteral("--history"),
            QStringLiteral("Dave") }
                                  << 0 << none << none;
        // Alice has no sign-off, so she was last seen when the bot lost its connection, 20:31:00Z
        // or 21:31:00 local. Bob's own sign-off came earlier and stands. Carol signed on after the
        // bot returned, so she is online. Alice appears under her latest spelling.
        row("last seen") << QStringList { QStringLiteral("--last-seen"), file } << 0
                         << Lines({
                                "alice smith  last seen 2026-12-16 21:31:00",
                                "Bob  last seen 2026-12-16 21:30:05",
                                "Carol  online now",
                            })
                         << none;
        row("last seen, JSON")
            << QStringList { QStringLiteral("--json"), QStringLiteral("--last-seen") } << 0
            << Lines({
                   R"({"buddy":"alice smith","online":false,"last_seen":"2026-12-16T20:31:00.000Z"})",
                   R"({"buddy":"Bob","online":false,"last_seen":"2026-12-16T20:30:05.123Z"})",
                   R"({"buddy":"Carol","online":true,"last_seen":null})",
               })
            << none;

        // From here on the command line itself is wrong: exit code 2, nothing on standard output,
        // and the usage text on standard error.
        row("a name without --history") << QStringList { QStringLiteral("Alice") } << 2 << none
                                        << usage(program, "Unexpected argument 'Alice'.");
        row("two names") << QStringList { QStringLiteral("--history"), QStringLiteral("Alice"),
            QStringLiteral("Bob") }
                         << 2 << none << usage(program, "Unexpected argument 'Bob'.");
        row("a name for --last-seen")
            << QStringList { QStringLiteral("--last-seen"), QStringLiteral("Alice") } << 2 << none
            << usage(program, "Unexpected argument 'Alice'.");
        // A single space is an argument but holds no name. It must be refused, not taken as a
        // request for everybody's history.
        row("a blank name") << QStringList { QStringLiteral("--history"), QStringLiteral(" ") } << 2
                            << none << usage(program, "--history takes a buddy's name, not ' '");
        // The form is right but the date does not exist; the next row has a real date without the
        // leading zeros. Both get the same complaint, which quotes the text as typed.
        row("no month 13") << QStringList {
            QStringLiteral("--history"), QStringLiteral("--since=2026-13-01")
        } << 2 << none << usage(program, "--since takes a date as YYYY-MM-DD, not '2026-13-01'");
        row("a date in another form") << QStringList {
            QStringLiteral("--history"), QStringLiteral("--since"), QStringLiteral("2026-7-1")
        } << 2 << none << usage(program, "--since takes a date as YYYY-MM-DD, not '2026-7-1'");
        row("--since alone") << QStringList { QStringLiteral("--since=2026-07-01") } << 2 << none
                             << usage(program, "--since goes with --history");
        row("--since with --last-seen")
            << QStringList { QStringLiteral("--last-seen"), QStringLiteral("--since=2026-07-01") }
            << 2 << none << usage(program, "--since goes with --history");
        row("--json alone") << QStringList { QStringLiteral("--json") } << 2 << none
                            << usage(program, "--json goes with --history or --last-seen");
        row("both listings") << QStringList {
            QStringLiteral("--history"), QStringLiteral("--last-seen")
        } << 2 << none << usage(program, "--history and --last-seen cannot be used together");

        // An unreadable file gives exit code 1 and no hint about --help, since the command line
        // was correct. Both programs are given the same missing path, so if the first one created
        // the file, the second one's row would fail.
        const QString missing = home_.path() + QStringLiteral("/none.sqlite");
        row("no such file") << QStringList { QStringLiteral("--history"),
            QStringLiteral("--history-file"), missing }
                            << 1 << none
                            << QString::fromLatin1(program) + QStringLiteral(": cannot read ")
                + missing + QStringLiteral(": no such file\n");
        const QString corrupt = home_.path() + QStringLiteral("/corrupt.sqlite");
        row("not a database") << QStringList { QStringLiteral("--last-seen"),
            QStringLiteral("--history-file"), corrupt }
                              << 1 << none
                              << QString::fromLatin1(program) + QStringLiteral(": cannot read ")
                + corrupt + QStringLiteral(": file is not a database\n");
    }
}

void TestHistoryCommand::answers()
{
    QFETCH(QStringList, arguments);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    // The colon belongs to the prefix and ends the program's name, so rows tagged "brindle:" go to
    // the other variable.
    const QString program = qEnvironmentVariable(
        tag.startsWith(QStringLiteral("brindled:")) ? "BRINDLED_PROGRAM" : "BRINDLE_PROGRAM");
    const Run run = RunProgram(program, arguments, home_.path());
    // QTEST leaves the function at the first mismatch. With the error text compared first, a run
    // that went wrong reports its own message before any difference in output or exit code.
    QTEST(run.err, "err");
    QTEST(run.out, "out");
    QTEST(run.exitCode, "exitCode");
}

void TestHistoryCommand::unchanged()
{
    // Reading leaves the file as it was.
    const QByteArray before = test::FileBytes(file_);
    const Run run = RunProgram(
        qEnvironmentVariable("BRINDLE_PROGRAM"), { QStringLiteral("--history") }, home_.path());
    // A run that failed early would also leave the bytes alone, so success is checked before the
    // comparison means anything.
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(test::FileBytes(file_), before);
}

void TestHistoryCommand::readOnlyFolder()
{
    // A history kept where the reader may not write (a backup, a mounted
    // copy, another user's folder): it is read all the same, and nothing is
    // made beside it. The reader is nobody when the test runs as root.
    const bool root = ::geteuid() == 0;
    QTemporaryDir top;
    const QString folder = top.path() + QStringLiteral("/copy");
    const QString file = folder + QStringLiteral("/history.sqlite");
    QVERIFY(QDir().mkpath(folder));
    // The writer closed it: everything is in the file itself, no log beside.
    QVERIFY(QFile::copy(file_, file));
    QVERIFY(::chmod(QFile::encodeName(file).constData(), 0644) == 0);
    // The folder loses its write permission only after the copy is in place, as the copy could not
    // be made otherwise. Mode 0555 still lets everyone list and enter it.
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
    if (root) {
        // QTemporaryDir makes a folder only its owner may enter. When the reader is nobody, it
        // could not reach the copy inside without this.
        QVERIFY(::chmod(QFile::encodeName(top.path()).constData(), 0755) == 0);
    }
    const QByteArray before = test::FileBytes(file);
    for (const char* variable : { "BRINDLE_PROGRAM", "BRINDLED_PROGRAM" }) {
        const Run run = RunProgram(qEnvironmentVariable(variable),
            { QStringLiteral("--history"), QStringLiteral("--history-file"), file }, top.path(),
            root);
        // Tested before the exit code is required to be 0, so a system that does not allow the
        // change of user skips the test instead of failing it.
        if (root && run.exitCode == NoNobody) {
            QSKIP("cannot run as nobody here");
        }
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // Each event takes one line, so counting newlines shows that all eight were read.
        QCOMPARE(run.out.count(QLatin1Char('\n')), KnownHistory().size());
        QVERIFY2(run.out.contains(QStringLiteral("Carol  signed on")), qPrintable(run.out));
    }
    // SQLite may put a journal, a log or a shared memory file next to a database. The history must
    // still be the only file there after both programs have run.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList { QStringLiteral("history.sqlite") });
    QCOMPARE(test::FileBytes(file), before);
    // Gives the write permission back so that QTemporaryDir, run by an ordinary user, can delete
    // the copy when top goes out of scope.
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
}

// Creates a QCoreApplication with no GUI, so the test itself needs no display either.
QTEST_GUILESS_MAIN(TestHistoryCommand)
#include "tst_historycommand.moc"
