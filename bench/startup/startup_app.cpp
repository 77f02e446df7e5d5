// Start-up of the window: builds the application and frmAIM exactly as the
// program's main() does, shows it, and stops at the first idle turn after the
// window was painted. Prints when that was (CLOCK_MONOTONIC, so the parent
// can subtract the moment it started this process) and the peak memory.
//
//   startup_app [--nodes N]
//
// With --nodes, once the empty window is idle, a config text of N nodes
// (groups of 150 buddies) goes through the sign-on's own path, the frame
// handler's CONFIG, into the window's lists; the figures are taken at the
// next idle turn. --nodes 0 takes the same path with an empty list.
// Output: "STARTUP main_ns= app_ns= window_ns= idle_ns= peak_rss_kib= ..."

#include "app/frmaim.h"
#include "brindle_version.h"
#include "buddylist/buddylists.h"
#include "common/benchutil.h"
#include "common/idleprobe.h"
#include "session/botsession.h"
#include "session/sessionparts.h"
#include "toc/tocclient.h"
#include "transport/flap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QApplication>

using namespace brindle;
using brindle::bench::MonotonicNs;

namespace {

constexpr int BuddiesPerGroup = 150;

// "CONFIG:" and a list of `nodes` nodes in all: 217 groups of 150 buddies
// make 32,767.
QByteArray ConfigPayload(int nodes)
{
    QByteArray text = QByteArrayLiteral("CONFIG:m 1\n");
    int group = 0;
    for (int i = 0; i < nodes; ++i) {
        if (i % (BuddiesPerGroup + 1) == 0)
            text += "g Group " + QByteArray::number(group++) + '\n';
        else
            text += "b Buddy " + QByteArray::number(i) + '\n';
    }
    return text;
}

} // namespace

int main(int argc, char* argv[])
{
    const qint64 mainNs = MonotonicNs();
    int nodes = -1;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--nodes") == 0)
            nodes = std::atoi(argv[i + 1]);
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brindle"));
    QApplication::setApplicationVersion(QStringLiteral(BrindleVersion));
    QApplication::setDesktopFileName(QStringLiteral(BrindleAppId));
    QApplication::setQuitOnLastWindowClosed(false);
    const qint64 appNs = MonotonicNs();
    const long appRss = bench::ProcStatusKib(0, "VmRSS");

    frmAIM window;
    QObject::connect(&window, &frmAIM::ended, &app, [] { QCoreApplication::exit(0); });
    const qint64 windowNs = MonotonicNs();
    const long windowRss = bench::ProcStatusKib(0, "VmRSS");

    qint64 idleNs = 0;
    long idleRss = 0;
    qint64 loadNs = 0;
    qint64 loadedIdleNs = 0;
    bench::IdleProbe probe(&window);
    probe.onIdle = [&] {
        if (idleNs == 0) {
            idleNs = MonotonicNs();
            idleRss = bench::PeakRssKib();
            if (nodes < 0) {
                QCoreApplication::exit(0);
                return;
            }
            const QByteArray payload = ConfigPayload(nodes);
            const qint64 t = MonotonicNs();
            PartsOf(window.session()).client.ProcessFlap(FlapData, payload);
            loadNs = MonotonicNs() - t;
            probe.rearm();
            return;
        }
        loadedIdleNs = MonotonicNs();
        QCoreApplication::exit(0);
    };
    window.show();
    const int rc = QApplication::exec();

    std::printf("STARTUP main_ns=%lld app_ns=%lld window_ns=%lld idle_ns=%lld "
                "idle_peak_rss_kib=%ld load_ns=%lld loaded_idle_ns=%lld peak_rss_kib=%ld "
                "nodes=%d groups_online=%d app_rss_kib=%ld window_rss_kib=%ld\n",
        mainNs, appNs, windowNs, idleNs, idleRss, loadNs, loadedIdleNs, bench::PeakRssKib(),
        window.session().lists().storedList().count(),
        window.session().lists().onlineList().count(), appRss, windowRss);
    std::fflush(stdout);
    return rc;
}
