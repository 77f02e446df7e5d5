// brindled: the bot without a window, for a server or a service manager.
// "brindle --headless" hands over to it. It links the core alone: no widget,
// GUI or multimedia library is loaded.
#include "brindle_version.h"
#include "commandline/commandline.h"
#include "headless/headlessbot.h"
#include "headless/logging.h"

#include <csignal>
#include <cstdio>
#include <optional>

#include <QCommandLineParser>
#include <QCoreApplication>

int main(int argc, char* argv[])
{
    // A history write that passes a file-size limit (ulimit -f) must fail
    // like a full disk, leaving the bot without history, not end the bot.
    // Started as "brindle --headless" it inherits this; started on its own
    // it must say it itself.
    std::signal(SIGXFSZ, SIG_IGN);
    // Before any thread exists, so that every thread keeps them blocked.
    const bool signalsBlocked = brindle::BlockTerminationSignals();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Brindle"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BrindleVersion));

    QCommandLineParser parser;
    const QStringList arguments = QCoreApplication::arguments();
    const brindle::CommandLine line
        = brindle::CommandLine::parse(parser, arguments, brindle::CommandLine::Program::Service);
    if (const std::optional<int> status = brindle::AnswerAtOnce(parser, line, arguments)) {
        return *status;
    }

    brindle::InstallLogHandler(line.verbose());
    brindle::HeadlessOptions options;
    options.settingsFile = line.settingsFile();
    options.server = line.server();
    options.passwordFile = line.passwordFile();
    // Set by systemd when the unit loads credentials (LoadCredential=).
    options.credentialsDirectory = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
    options.historyFile = line.historyFile();
    // The settings are looked up beside the program that was started
    // ("brindle", which hands over to this one), then in the user's folder.
    options.programFolder
        = qEnvironmentVariable("BRINDLE_PROGRAM_FOLDER", QCoreApplication::applicationDirPath());
    // Meant for this program alone: the programs Run starts see the user's
    // environment and their own BRINDLE_ variables, not the hand-over.
    qunsetenv("BRINDLE_PROGRAM_FOLDER");

    brindle::HeadlessBot bot(options);
    QObject::connect(&bot, &brindle::HeadlessBot::finished, &app,
        [](int status) { QCoreApplication::exit(status); });
    if (!signalsBlocked || !brindle::WatchTerminationSignals(&app, [&bot] { bot.stop(); })) {
        std::fputs("brindled: cannot watch SIGTERM and SIGINT\n", stderr);
    }
    if (const std::optional<int> status = bot.start()) {
        return *status;
    }
    return QCoreApplication::exec();
}
