// Brindle: one window that logs a bot in to a TOC server.
#include "app/frmaim.h"
#include "brindle_version.h"
#include "commandline/commandline.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>

#include <unistd.h>

namespace {

// The headless mode is its own small program, linked without the window's
// libraries (which would double the memory of a bot that never shows one):
// it replaces this process with the same arguments. Beside this program in
// the build tree; in the library folder once installed.
int HandOverToService(const QStringList& arguments)
{
    const QString folder = QCoreApplication::applicationDirPath();
    QStringList candidates { folder + QStringLiteral("/brindled"),
        folder + QStringLiteral("/../libexec/brindle/brindled") };
#ifdef BRINDLE_LIBEXEC_DIR
    candidates << QStringLiteral(BRINDLE_LIBEXEC_DIR "/brindled");
#endif
    for (const QString& path : candidates) {
        if (!QFileInfo(path).isExecutable())
            continue;
        // The settings are looked up beside the program the user started.
        qputenv("BRINDLE_PROGRAM_FOLDER", QFile::encodeName(folder));
        std::vector<QByteArray> words;
        words.push_back(QFile::encodeName(path));
        for (qsizetype i = 1; i < arguments.size(); ++i)
            words.push_back(arguments.at(i).toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        std::fprintf(
            stderr, "brindle: cannot start %s: %s\n", qPrintable(path), std::strerror(errno));
        return 1;
    }
    std::fputs("brindle: the headless service (brindled) is not installed\n", stderr);
    return 1;
}

// Answers what ends the program at once, hands the headless mode over;
// nothing when the window is to be shown.
std::optional<int> Answer(
    QCommandLineParser& parser, const brindle::CommandLine& line, const QStringList& arguments)
{
    if (line.request() == brindle::CommandLine::Request::Headless)
        return HandOverToService(arguments);
    return brindle::AnswerAtOnce(parser, line, arguments);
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
    const brindle::CommandLine line
        = brindle::CommandLine::parse(parser, given, brindle::CommandLine::Program::Window);
    if (brindle::UsesCoreApplication(line.request(), brindle::DisplayConfigured(given))) {
        QCoreApplication app(argc, argv);
        return Answer(parser, line, given).value_or(1);
    }

    QApplication app(argc, argv);
    // The application took Qt's own options (-platform, -style...) out of the
    // arguments; what remains is parsed again.
    QCommandLineParser windowParser;
    const QStringList remaining = QCoreApplication::arguments();
    const brindle::CommandLine windowLine = brindle::CommandLine::parse(
        windowParser, remaining, brindle::CommandLine::Program::Window);
    if (const auto status = Answer(windowParser, windowLine, remaining)) {
        return *status;
    }
    QApplication::setDesktopFileName(QStringLiteral(BrindleAppId));
    // The window hides into the tray; a box closed meanwhile must not end
    // the program. The window's exit sequence ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    brindle::frmAIM window(brindle::WindowOptionsFor(windowLine));
    QObject::connect(&window, &brindle::frmAIM::ended, &app, [] { QCoreApplication::exit(0); });
    window.show();
    if (windowLine.login()) {
        // Without the option nothing connects by itself.
        QTimer::singleShot(0, &window, [&window] {
            if (auto* login = window.findChild<QPushButton*>(QStringLiteral("Command1")))
                login->click();
        });
    }
    return QApplication::exec();
}
