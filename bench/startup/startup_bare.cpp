// The reference for start-up: a bare Qt Widgets program that shows one empty
// window of the main window's size and stops the same way, at the first idle
// turn after it was painted.
//
// Output: "STARTUP main_ns= app_ns= window_ns= idle_ns= peak_rss_kib="

#include "common/benchutil.h"
#include "common/idleprobe.h"

#include <cstdio>

#include <QApplication>
#include <QWidget>

using brindle::bench::MonotonicNs;

int main(int argc, char* argv[])
{
    const qint64 mainNs = MonotonicNs();
    QApplication app(argc, argv);
    const qint64 appNs = MonotonicNs();
    const long appRss = brindle::bench::ProcStatusKib(0, "VmRSS");

    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.setFixedSize(481, 353);
    const qint64 windowNs = MonotonicNs();
    const long windowRss = brindle::bench::ProcStatusKib(0, "VmRSS");

    qint64 idleNs = 0;
    brindle::bench::IdleProbe probe(&window);
    probe.onIdle = [&] {
        idleNs = MonotonicNs();
        QCoreApplication::exit(0);
    };
    window.show();
    const int rc = QApplication::exec();
    std::printf("STARTUP main_ns=%lld app_ns=%lld window_ns=%lld idle_ns=%lld peak_rss_kib=%ld "
                "app_rss_kib=%ld window_rss_kib=%ld\n",
        mainNs, appNs, windowNs, idleNs, brindle::bench::PeakRssKib(), appRss, windowRss);
    std::fflush(stdout);
    return rc;
}
