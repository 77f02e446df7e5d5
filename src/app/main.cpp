// Brindle: one window that logs a bot in to a TOC server.
#include "app/commandline.h"
#include "app/frmaim.h"
#include "brindle_version.h"

#include <csignal>
#include <cstdio>
#include <optional>

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>

namespace {

// The parser's own words, in the form command-line tools use; exit status 2.
int UsageError(const QStringList& arguments, const QString& error)
{
    const QString program = QFileInfo(arguments.value(0, QStringLiteral("brindle"))).fileName();
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", qPrintable(program),
        qPrintable(error), qPrintable(program));
    return 2;
}

// Answers a request for help or the version (both end the program) or a usage
// error; the exit status, or nothing when the program goes on.
std::optional<int> Answer(
    QCommandLineParser& parser, const brindle::CommandLine& line, const QStringList& arguments)
{
    switch (line.request()) {
    case brindle::CommandLine::Request::Version:
        parser.showVersion();
    case brindle::CommandLine::Request::Help:
        // The parser's own handling prints the help (with Qt's options for
        // --help-all) and exits.
        parser.process(arguments);
        parser.showHelp(0);
    case brindle::CommandLine::Request::Error:
        return UsageError(arguments, line.errorText());
    case brindle::CommandLine::Request::Headless:
        std::fputs("brindle: this build has no headless mode yet\n", stderr);
        return 1;
    case brindle::CommandLine::Request::Window:
        break;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[])
{
    // A save that passes a file-size limit must fail like a full disk (the
    // settings writer keeps the old file), not end the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication::setApplicationName(QStringLiteral("Brindle"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BrindleVersion));

    // The kind of application is chosen before one exists: help, version and
    // the headless mode run without a display, where a QApplication aborts.
    const QStringList given = brindle::ArgumentList(argc, argv);
    QCommandLineParser parser;
    const brindle::CommandLine line = brindle::CommandLine::parse(parser, given);
    if (brindle::UsesCoreApplication(line.request(), brindle::DisplayConfigured(given))) {
        QCoreApplication app(argc, argv);
        return Answer(parser, line, given).value_or(1);
    }

    QApplication app(argc, argv);
    // The application took Qt's own options (-platform, -style...) out of the
    // arguments; what remains is parsed again.
    QCommandLineParser windowParser;
    const QStringList remaining = QCoreApplication::arguments();
    if (const auto status
        = Answer(windowParser, brindle::CommandLine::parse(windowParser, remaining), remaining)) {
        return *status;
    }
    QApplication::setDesktopFileName(QStringLiteral(BrindleAppId));
    // The window hides into the tray; a box closed meanwhile must not end
    // the program. The window's exit sequence ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    brindle::frmAIM window;
    QObject::connect(&window, &brindle::frmAIM::ended, &app, [] { QCoreApplication::exit(0); });
    window.show();
    return QApplication::exec();
}
