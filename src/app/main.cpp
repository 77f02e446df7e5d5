// Brindle: one window that logs a bot in to a TOC server.
#include "app/frmaim.h"

#include <csignal>

#include <QApplication>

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

    brindle::frmAIM window;
    QObject::connect(&window, &brindle::frmAIM::ended, &app, [] { QCoreApplication::exit(0); });
    window.show();
    return QApplication::exec();
}
