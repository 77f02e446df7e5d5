// Brindle: one window that logs a bot in to a TOC server.
#include "app/frmaim.h"

#include <csignal>

#include <QApplication>
#include <QCommandLineParser>
#include <QPushButton>
#include <QTimer>

int main(int argc, char* argv[])
{
    // A save that passes a file-size limit must fail like a full disk (the
    // settings writer keeps the old file), not end the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brindle"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    QApplication::setDesktopFileName(QStringLiteral("brindle"));
    // The window hides into the tray; a box closed meanwhile must not end
    // the program. The window's exit sequence ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A TOC instant-messaging bot."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption loginOption(QStringLiteral("login"),
        QStringLiteral("Log the bot in once the window is shown, as \"Login Bot\" does, with "
                       "the values the settings file filled in (for a desktop autostart "
                       "entry)."));
    parser.addOption(loginOption);
    parser.process(app);

    brindle::frmAIM window;
    QObject::connect(&window, &brindle::frmAIM::ended, &app, [] { QCoreApplication::exit(0); });
    window.show();
    if (parser.isSet(loginOption)) {
        // Without the option nothing connects by itself.
        QTimer::singleShot(0, &window, [&window] {
            if (auto* login = window.findChild<QPushButton*>(QStringLiteral("Command1")))
                login->click();
        });
    }
    return QApplication::exec();
}
