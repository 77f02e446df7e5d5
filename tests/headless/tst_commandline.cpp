// The command line: what each set of arguments asks for, which kind of
// application serves it, and the built program answering --version, --help
// and usage errors without a display.
#include "brindle_version.h"
#include "commandline/commandline.h"

#include <QCommandLineParser>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace brindle;

// Declaring the enums as metatypes lets them travel through QVariant, which addColumn and QFETCH
// use for the test tables. The macro must stand at global scope, so it comes before the unnamed
// namespace and spells the names in full.
Q_DECLARE_METATYPE(brindle::CommandLine::Request)
Q_DECLARE_METATYPE(brindle::CommandLine::Program)

namespace {

using Request = CommandLine::Request;
using Program = CommandLine::Program;

// QCommandLineParser takes the first entry for the program's name and skips it. Without this
// prefix the first option of each row would be swallowed. The list is taken by value, so the
// caller's row stays as it was.
QStringList withProgram(QStringList arguments)
{
    arguments.prepend(QStringLiteral("brindle"));
    return arguments;
}

// The exit code stays at -1 when the program could not be run to a normal end, so it matches
// neither the 0 nor the 2 that the tests expect.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// The built program, with no display of any kind in its environment; its
// own runtime folder, so the window's application has nothing to say of it.
Run runProgram(const QStringList& arguments)
{
    // This is a copy: the removals below reach the child only, not the test's own environment.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // These are the variables that displayConfigured() checks one by one. With them gone, a
    // -platform argument is the only way a row can name a platform.
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" }) {
        env.remove(QString::fromLatin1(name));
    }
    // The folder is removed when this object is destroyed. Declared before the process, it
    // outlives it. Qt complains on stderr about a runtime folder that is unset or open to other
    // users, and the tests compare stderr exactly; QTemporaryDir makes one for the owner alone.
    const QTemporaryDir runtime;
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    QProcess process;
    process.setProcessEnvironment(env);
    // The path of the program under test comes from the environment of the test run. If the
    // variable is unset, the name is empty, nothing starts and the branch below reports it.
    process.start(qEnvironmentVariable("BRINDLE_PROGRAM"), arguments);
    Run run;
    // A failed start, a run of over 60 seconds and a crash all end here. The exit status is read
    // only once the wait has succeeded.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        // A program that is still running is ended and waited for, so that the QProcess isn't
        // destroyed around a live child.
        process.kill();
        process.waitForFinished();
        // The reason goes into err because the callers compare err first, so a failed run shows
        // its cause instead of a bare -1.
        run.err = QStringLiteral("did not exit normally: ") + process.errorString()
            + QString::fromLocal8Bit(process.readAllStandardError());
        return run;
    }
    run.exitCode = process.exitCode();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

} // namespace

// QTest runs each slot once per row of the _data slot with the same name. The parsing, application
// and display tests call the functions within this process; the three program tests go through
// runProgram() and judge the built executable by its exit code and output.
class TestCommandLine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void serviceOptions_data();
    void serviceOptions();
    void historyOptions_data();
    void historyOptions();
    void applicationKind_data();
    void applicationKind();
    void displayConfigured_data();
    void displayConfigured();
    void programWithoutDisplay_data();
    void programWithoutDisplay();
    void programVersion();
    void programHelp();
};

// Each row holds the arguments without the program's name, the request they amount to, and every
// value that must come out of them. parse() reads all rows as Program::Window.
void TestCommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Request>("request");
    QTest::addColumn<bool>("login");
    QTest::addColumn<bool>("verbose");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("passwordFile");
    QTest::addColumn<QString>("error");

    const QString none;
    QTest::newRow("nothing: the window")
        << QStringList() << Request::Window << false << false << none << none << none << none;
    // The login flag doesn't make a request of its own: it comes out beside Request::Window.
    QTest::newRow("login") << QStringList { QStringLiteral("--login") } << Request::Window << true
                           << false << none << none << none << none;
    QTest::newRow("headless with every value")
        << QStringList { QStringLiteral("--headless"), QStringLiteral("--settings"),
               QStringLiteral("/etc/bot.ini"), QStringLiteral("--server"),
               QStringLiteral("toc.example:9898"), QStringLiteral("--password-file"),
               QStringLiteral("/run/credentials/pw"), QStringLiteral("--verbose") }
        << Request::Headless << false << true << QStringLiteral("/etc/bot.ini")
        << QStringLiteral("toc.example:9898") << QStringLiteral("/run/credentials/pw") << none;
    // The value is everything after the first =, so a space in a file name survives. A server
    // without a port is kept as typed, with no default added to the text.
    QTest::newRow("values after =")
        << QStringList { QStringLiteral("--headless"), QStringLiteral("--settings=a b.ini"),
               QStringLiteral("--server=127.0.0.1"), QStringLiteral("--password-file=pw") }
        << Request::Headless << false << false << QStringLiteral("a b.ini")
        << QStringLiteral("127.0.0.1") << QStringLiteral("pw") << none;
    QTest::newRow("version") << QStringList { QStringLiteral("--version") } << Request::Version
                             << false << false << none << none << none << none;
    QTest::newRow("-v") << QStringList { QStringLiteral("-v") } << Request::Version << false
                        << false << none << none << none << none;
    QTest::newRow("help") << QStringList { QStringLiteral("--help") } << Request::Help << false
                          << false << none << none << none << none;
    QTest::newRow("-h") << QStringList { QStringLiteral("-h") } << Request::Help << false << false
                        << none << none << none << none;
    QTest::newRow("help-all") << QStringList { QStringLiteral("--help-all") } << Request::Help
                              << false << false << none << none << none << none;
    // Precedence doesn't follow the order of typing: --help comes first here and --version still
    // wins.
    QTest::newRow("version before help")
        << QStringList { QStringLiteral("--help"), QStringLiteral("--version") } << Request::Version
        << false << false << none << none << none << none;
    QTest::newRow("help before headless")
        << QStringList { QStringLiteral("--headless"), QStringLiteral("--help") } << Request::Help
        << false << false << none << none << none << none;
    QTest::newRow("unknown option")
        << QStringList { QStringLiteral("--bogus") } << Request::Error << false << false << none
        << none << none << QStringLiteral("Unknown option 'bogus'.");
    // A parser error beats even --version, though that option is valid and present.
    QTest::newRow("unknown option before version")
        << QStringList { QStringLiteral("--bogus"), QStringLiteral("--version") } << Request::Error
        << false << false << none << none << none << QStringLiteral("Unknown option 'bogus'.");
    QTest::newRow("missing value")
        << QStringList { QStringLiteral("--headless"), QStringLiteral("--settings") }
        << Request::Error << false << false << none << none << none
        << QStringLiteral("Missing value after '--settings'.");
    QTest::newRow("stray argument")
        << QStringList { QStringLiteral("--headless"), QStringLiteral("Config.ini") }
        << Request::Error << false << false << none << none << none
        << QStringLiteral("Unexpected argument 'Config.ini'.");
    // By default QCommandLineParser reads a single dash as a run of one-letter options, so
    // -platform becomes eight unknown letters. The loose "offscreen" would be a stray argument,
    // but the unknown options are reported first.
    QTest::newRow("Qt's own option before Qt took it")
        << QStringList { QStringLiteral("-platform"), QStringLiteral("offscreen") }
        << Request::Error << false << false << none << none << none
        << QStringLiteral("Unknown options: p, l, a, t, f, o, r, m.");
}

void TestCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(Request, request);
    QCommandLineParser parser;
    const CommandLine line = CommandLine::parse(parser, withProgram(arguments), Program::Window);
    QCOMPARE(line.request(), request);
    // Every error in this table comes from parsing itself, and such errors send the user to
    // --help. The refusals that don't are covered by serviceOptions().
    QCOMPARE(line.pointsToHelp(), request == Request::Error);
    // QTEST compares with the column of that name in the current row, so these columns need no
    // QFETCH.
    QTEST(line.login(), "login");
    QTEST(line.verbose(), "verbose");
    QTEST(line.settingsFile(), "settings");
    QTEST(line.server(), "server");
    QTEST(line.passwordFile(), "passwordFile");
    QTEST(line.errorText(), "error");
}

// These rows vary the program as well as the arguments: --password-file and --verbose are refused
// for the window but accepted for the service, or once --headless is given.
void TestCommandLine::serviceOptions_data()
{
    QTest::addColumn<Program>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Request>("request");
    QTest::addColumn<QString>("error");

    const QString none;
    const QString pw = QStringLiteral("--password-file=pw");
    const QString verbose = QStringLiteral("--verbose");
    const QString headless = QStringLiteral("--headless");
    QTest::newRow("window: --password-file")
        << Program::Window << QStringList { pw } << Request::Error
        << QStringLiteral("--password-file is for the headless service (brindled)");
    QTest::newRow("window: --verbose")
        << Program::Window << QStringList { QStringLiteral("--login"), verbose } << Request::Error
        << QStringLiteral("--verbose is for the headless service (brindled)");
    // The bare --password-file takes the next argument as its value, whatever it looks like, so
    // the value here is the text "--password-file=pw" and the option counts once. The message has
    // a fixed order: --verbose was typed first but is named second.
    QTest::newRow("window: both, named in order")
        << Program::Window << QStringList { verbose, QStringLiteral("--password-file"), pw }
        << Request::Error
        << QStringLiteral("--password-file and --verbose are for the headless service (brindled)");
    // The refusal depends on the option being given, not on its value, so an empty value doesn't
    // slip through.
    QTest::newRow("window: --password-file with an empty value")
        << Program::Window << QStringList { QStringLiteral("--password-file=") } << Request::Error
        << QStringLiteral("--password-file is for the headless service (brindled)");
    QTest::newRow("window: the window's own options")
        << Program::Window
        << QStringList { QStringLiteral("--login"), QStringLiteral("--settings=a.ini"),
               QStringLiteral("--server=h:1") }
        << Request::Window << none;
    // The same two options that are refused above pass here, because --headless makes the request
    // Headless.
    QTest::newRow("window: handed over with --headless")
        << Program::Window << QStringList { pw, verbose, headless } << Request::Headless << none;
    QTest::newRow("window: help wins")
        << Program::Window << QStringList { verbose, QStringLiteral("--help") } << Request::Help
        << none;
    QTest::newRow("window: version wins")
        << Program::Window << QStringList { pw, QStringLiteral("--version") } << Request::Version
        << none;
    // Parser errors come before the refusal: --verbose alone would be refused, but the message is
    // about --bogus.
    QTest::newRow("window: an unknown option first")
        << Program::Window << QStringList { verbose, QStringLiteral("--bogus") } << Request::Error
        << QStringLiteral("Unknown option 'bogus'.");
    // Without --headless the service's line is still Request::Window. The request tells what the
    // arguments ask for, not which program was started.
    QTest::newRow("service: its own options")
        << Program::Service << QStringList { pw, verbose } << Request::Window << none;
    QTest::newRow("service: with --headless as well")
        << Program::Service << QStringList { headless, pw, verbose } << Request::Headless << none;
}

void TestCommandLine::serviceOptions()
{
    QFETCH(Program, program);
    QFETCH(QStringList, arguments);
    QFETCH(Request, request);
    QFETCH(QString, error);
    QCommandLineParser parser;
    const CommandLine line = CommandLine::parse(parser, withProgram(arguments), program);
    QCOMPARE(line.request(), request);
    QCOMPARE(line.errorText(), error);
    // Refused in one line; the parser's errors point to --help.
    QCOMPARE(line.pointsToHelp(),
        request == Request::Error && !error.contains(QLatin1StringView("brindled")));
    // A refused line promises nothing about its values, so they are compared for accepted lines
    // only.
    if (request != Request::Error) {
        // What the service is handed.
        QCOMPARE(line.verbose(), arguments.contains(QStringLiteral("--verbose")));
        // Only the joined spelling is looked for. An accepted row that gives the file as a
        // separate argument, or under another name, would wrongly expect an empty value here.
        QCOMPARE(line.passwordFile(),
            arguments.contains(QStringLiteral("--password-file=pw")) ? QStringLiteral("pw")
                                                                     : QString());
    }
}

void TestCommandLine::historyOptions_data()
{
    QTest::addColumn<Program>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Request>("request");
    QTest::addColumn<QString>("historyFile");
    // "events NAME SINCE json" or "last-seen json", for History.
    QTest::addColumn<QString>("command");

    const QString file = QStringLiteral("--history-file=/var/h.sqlite");
    const QString path = QStringLiteral("/var/h.sqlite");
    QTest::newRow("the window's file")
        << Program::Window << QStringList { file, QStringLiteral("--login") } << Request::Window
        << path << QString();
    QTest::newRow("the service's file")
        << Program::Service << QStringList { QStringLiteral("--history-file"), path }
        << Request::Window << path << QString();
    QTest::newRow("handed over with --headless")
        << Program::Window << QStringList { QStringLiteral("--headless"), file }
        << Request::Headless << path << QString();
    // The two spaces in "events  - text" are no slip: the buddy's name between them is empty, and
    // the dash stands for no date.
    QTest::newRow("every event") << Program::Window << QStringList { QStringLiteral("--history") }
                                 << Request::History << QString()
                                 << QStringLiteral("events  - text");
    // --history wins over --headless. The name is a plain argument, which parse_data() shows to be
    // an error beside --headless alone; with --history it becomes the buddy.
    QTest::newRow("one buddy from a day on, JSON, before --headless")
        << Program::Window
        << QStringList { QStringLiteral("--headless"), QStringLiteral("--history"),
               QStringLiteral("Alice Smith"), QStringLiteral("--since=2026-02-28"),
               QStringLiteral("--json"), file }
        << Request::History << path << QStringLiteral("events Alice Smith 2026-02-28 json");
    QTest::newRow("last seen") << Program::Service
                               << QStringList { QStringLiteral("--last-seen"),
                                      QStringLiteral("--json") }
                               << Request::History << QString()
                               << QStringLiteral("last-seen  - json");
    // 2026 is not a leap year, so this date doesn't exist and must be refused, while 2026-02-28 in
    // the row above is accepted.
    QTest::newRow("no 29 February in 2026")
        << Program::Service
        << QStringList { QStringLiteral("--history"), QStringLiteral("--since=2026-02-29") }
        << Request::Error << QString() << QString();
    QTest::newRow("version first")
        << Program::Window << QStringList { QStringLiteral("--json"), QStringLiteral("--version") }
        << Request::Version << QString() << QString();
}

void TestCommandLine::historyOptions()
{
    QFETCH(Program, program);
    QFETCH(QStringList, arguments);
    QFETCH(Request, request);
    QFETCH(QString, command);
    QCommandLineParser parser;
    const CommandLine line = CommandLine::parse(parser, withProgram(arguments), program);
    QCOMPARE(line.request(), request);
    // A history command exists exactly when the request is History, so a caller can test either
    // one.
    QCOMPARE(line.historyCommand().has_value(), request == Request::History);
    if (request == Request::Error) {
        // Only the start of the message is compared. The early return leaves the historyFile and
        // command columns of an error row unread.
        QVERIFY(line.errorText().startsWith(QStringLiteral("--since takes a date")));
        return;
    }
    QTEST(line.historyFile(), "historyFile");
    if (const std::optional<HistoryCommand> history = line.historyCommand()) {
        QCOMPARE(history->file(), line.historyFile());
        // The command is flattened into one string so that a single column can hold it. Kind,
        // buddy, date and format join with spaces: Events, "Alice Smith", 28 February 2026 and
        // JSON give "events Alice Smith 2026-02-28 json".
        const QString described
            = (history->kind() == HistoryCommand::Kind::Events ? QStringLiteral("events ")
                                                               : QStringLiteral("last-seen "))
            + history->buddy() + QLatin1Char(' ')
            + (history->since() ? history->since()->toString(Qt::ISODate) : QStringLiteral("-"))
            + (history->json() ? QStringLiteral(" json") : QStringLiteral(" text"));
        QCOMPARE(described, command);
    }
}

// The core column is true where an application without a GUI is enough. Only two cases expect
// false: the window, with or without a display, and an error while a display is configured.
void TestCommandLine::applicationKind_data()
{
    QTest::addColumn<Request>("request");
    QTest::addColumn<bool>("display");
    QTest::addColumn<bool>("core");

    QTest::newRow("window, display") << Request::Window << true << false;
    QTest::newRow("window, no display: the window reports it") << Request::Window << false << false;
    QTest::newRow("headless, display") << Request::Headless << true << true;
    QTest::newRow("headless, no display") << Request::Headless << false << true;
    QTest::newRow("version, display") << Request::Version << true << true;
    QTest::newRow("help, no display") << Request::Help << false << true;
    QTest::newRow("history, display") << Request::History << true << true;
    QTest::newRow("history, no display") << Request::History << false << true;
    QTest::newRow("error, no display") << Request::Error << false << true;
    // The error may come only from an option of Qt's, such as -platform. A GUI application must
    // take those out before the rest can be judged.
    QTest::newRow("error, display: Qt's options first") << Request::Error << true << false;
}

void TestCommandLine::applicationKind()
{
    QFETCH(Request, request);
    QFETCH(bool, display);
    QTEST(UsesCoreApplication(request, display), "core");
}

// The variable column names the one variable to set for the row; an empty name sets none.
void TestCommandLine::displayConfigured_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("configured");

    QTest::newRow("nothing") << QString() << QStringList() << false;
    QTest::newRow("DISPLAY") << QStringLiteral("DISPLAY") << QStringList() << true;
    QTest::newRow("WAYLAND_DISPLAY") << QStringLiteral("WAYLAND_DISPLAY") << QStringList() << true;
    QTest::newRow("QT_QPA_PLATFORM") << QStringLiteral("QT_QPA_PLATFORM") << QStringList() << true;
    QTest::newRow("-platform") << QString()
                               << QStringList { QStringLiteral("-platform"), QStringLiteral("xcb") }
                               << true;
    // The option counts only as an argument of its own. Here the same text is part of the value of
    // --server.
    QTest::newRow("a value that looks like one")
        << QString() << QStringList { QStringLiteral("--server=-platform") } << false;
}

void TestCommandLine::displayConfigured()
{
    QFETCH(QString, variable);
    QFETCH(QStringList, arguments);
    const QByteArrayList names { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" };
    QList<QByteArray> saved;
    // All three are cleared first, so that the desktop or build machine running the test can't
    // decide the result.
    for (const QByteArray& name : names) {
        saved.append(qgetenv(name.constData()));
        qunsetenv(name.constData());
    }
    if (!variable.isEmpty()) {
        qputenv(variable.toLatin1().constData(), "x");
    }
    // The result is kept and compared only after the environment is restored. A failing QTEST
    // returns at once and would otherwise leave the changes to the tests that follow.
    const bool configured = DisplayConfigured(withProgram(arguments));
    for (qsizetype i = 0; i < names.size(); ++i) {
        // qgetenv() gives a null array for an unset variable and an empty one for a variable set
        // to nothing, so each goes back to exactly what it was.
        if (saved.at(i).isNull()) {
            qunsetenv(names.at(i).constData());
        } else {
            qputenv(names.at(i).constData(), saved.at(i));
        }
    }
    QTEST(configured, "configured");
}

// The whole of stdout and stderr is compared, final newlines included. Usage errors exit with 2,
// write to stderr only and leave stdout empty.
void TestCommandLine::programWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    QTest::newRow("unknown option")
        << QStringList { QStringLiteral("--bogus") } << 2 << QString()
        << QStringLiteral("brindle: Unknown option 'bogus'.\nTry 'brindle --help' for more "
                          "information.\n");
    QTest::newRow("stray argument")
        << QStringList { QStringLiteral("now") } << 2 << QString()
        << QStringLiteral("brindle: Unexpected argument 'now'.\nTry 'brindle --help' for more "
                          "information.\n");
    QTest::newRow("missing value")
        << QStringList { QStringLiteral("--headless"), QStringLiteral("--server") } << 2
        << QString()
        << QStringLiteral("brindle: Missing value after '--server'.\nTry 'brindle --help' for "
                          "more information.\n");
    // Qt's own options reach the window's application, which takes them out
    // before the program's options are parsed again.
    QTest::newRow("Qt's option, then the version")
        << QStringList { QStringLiteral("-platform"), QStringLiteral("offscreen"),
               QStringLiteral("--version") }
        << 0 << QStringLiteral("Brindle " BrindleVersion "\n") << QString();
    // A refusal is one line without the "Try 'brindle --help'" hint, which matches pointsToHelp()
    // being false for it in serviceOptions().
    QTest::newRow("the service's option")
        << QStringList { QStringLiteral("--password-file"), QStringLiteral("/run/pw") } << 2
        << QString()
        << QStringLiteral("brindle: --password-file is for the headless service (brindled)\n");
    QTest::newRow("both of the service's options beside the window's")
        << QStringList { QStringLiteral("--login"), QStringLiteral("--verbose"),
               QStringLiteral("--password-file=pw"), QStringLiteral("--settings=a.ini") }
        << 2 << QString()
        << QStringLiteral(
               "brindle: --password-file and --verbose are for the headless service (brindled)\n");
    // Refused by the window's application too, once Qt took its options.
    QTest::newRow("Qt's option, then the service's")
        << QStringList { QStringLiteral("-platform"), QStringLiteral("offscreen"),
               QStringLiteral("--verbose") }
        << 2 << QString()
        << QStringLiteral("brindle: --verbose is for the headless service (brindled)\n");
    // The message names only 'bogus'. Had Qt not removed -platform first, its letters would be
    // listed as unknown too, as in parse_data().
    QTest::newRow("Qt's option, then an unknown one")
        << QStringList { QStringLiteral("-platform"), QStringLiteral("offscreen"),
               QStringLiteral("--bogus") }
        << 2 << QString()
        << QStringLiteral("brindle: Unknown option 'bogus'.\nTry 'brindle --help' for more "
                          "information.\n");
}

void TestCommandLine::programWithoutDisplay()
{
    QFETCH(QStringList, arguments);
    const Run run = runProgram(arguments);
    // Stderr is compared first since it holds runProgram()'s own report when the program failed to
    // run.
    QTEST(run.err, "err");
    QTEST(run.exitCode, "exitCode");
    QTEST(run.out, "out");
}

void TestCommandLine::programVersion()
{
    const Run run = runProgram({ QStringLiteral("--version") });
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode, 0);
    // The literals are joined by the compiler, which works only while BrindleVersion is a macro
    // for a string literal.
    QCOMPARE(run.out, QStringLiteral("Brindle " BrindleVersion "\n"));
}

void TestCommandLine::programHelp()
{
    const Run run = runProgram({ QStringLiteral("--help") });
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.startsWith(QStringLiteral("Usage: ")), qPrintable(run.out));
    // These are fragments, not the full text, so descriptions can be reworded around them. Qt
    // wraps long descriptions, and a phrase of several words is found only if it stays on one
    // line.
    for (const char* option :
        { "--login", "--headless", "--settings <file>", "--server <host[:port]>",
            "--password-file <file>", "--verbose", "-h, --help", "-v, --version", "--history",
            "--since <date>", "--last-seen", "--json", "--history-file <file>", "[name]",
            "With --headless: reads the password", "With --headless: logs debug",
            // What the program does today: the events, the placeholders, the
            // recipients and the presence history, not only the sign-on message.
            "signoff", "unidle", "{buddy}", "{group}", "{event}", "{time}", "recipients",
            "cut to fit", "Presence history", "HistoryDays", "0 keeps everything" }) {
        // The missing fragment is the failure message; without it the loop wouldn't tell which one
        // failed.
        QVERIFY2(run.out.contains(QLatin1StringView(option)), option);
    }
}

// This main creates a QCoreApplication, so the tests themselves need no display. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
