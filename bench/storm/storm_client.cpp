// The client side of the sign-on storm: the real socket, the connection, the
// buddy lists and the TOC client in one process, as the window wires them,
// with a minimal window of its own ("Start Brindle" on). It logs in to the
// storm server, takes the buddy list from CONFIG and answers every listed
// buddy's sign-on with toc_send_im. Pacing is lifted unless --pacing.
//
//   storm_client --port P [--probe] [--pacing] [--cycles C] [--window]
//
// --probe   records the longest gap between two event-loop turns (a 1 ms
//           timer) from the sign-on to the end of the connection, and the
//           longest single delivery of received bytes.
// --cycles  logs in again after every end of a connection until C
//           connections have ended (the long run).
// --window  the real main window frmAIM instead of the minimal one: its own
//           socket, connection, lists and client, with the two tree views
//           shown (needs a display or QT_QPA_PLATFORM=offscreen).
// Prints one line "CLIENT key=value ..." at the end.

#include "app/frmaim.h"
#include "transport/tcpsocket.h"
#include "buddylist/buddylists.h"
#include "common/benchutil.h"
#include "toc/botwindow.h"
#include "toc/pacer.h"
#include "toc/tocclient.h"
#include "transport/connection.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

using namespace brindle;
using brindle::bench::MonotonicNs;

namespace {

// The window as the client sees it, with nothing on screen.
class BenchWindow : public BotWindow, public ListUi {
public:
    int checkValue(CheckBox box) const override
    {
        return box == CheckBox::Check1 ? CheckOn : CheckOff;
    }
    QString text(TextBox box) const override
    {
        switch (box) {
        case TextBox::Text3:
            return QStringLiteral("storm target");
        case TextBox::Text4:
            return QStringLiteral("Hello from the bench bot, \"quoted\" & <b>marked</b>\r\n"
                                  "second line");
        case TextBox::Text5:
            return QStringLiteral("A bench bot");
        default:
            return {};
        }
    }
    QString label6() const override { return label6_; }
    void setLabel6(const QString& caption) override { label6_ = caption; }
    void showNotice(const QString&, const QString&) override { ++notices; }
    void playWav(const QString&) override { }
    void setStatus(const QString& text) override { status = text; }

    void showError(const QString&, bool) override { ++errors; }
    void processPendingEvents() override { QCoreApplication::processEvents(); }
    void startTimer1() override { }
    void stopTimer1() override { }

    QString status;
    int notices = 0;
    int errors = 0;

private:
    QString label6_ = QStringLiteral("0");
};

struct Probe {
    bool active = false;
    qint64 lastTurnNs = 0;
    qint64 maxGapNs = 0;
    qint64 turns = 0;
    qint64 readStartNs = 0;
    qint64 maxReadNs = 0;
    qint64 framesThisRead = 0;
    qint64 maxFramesPerRead = 0;
    qint64 reads = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    bool withWindow = false;
    for (int i = 1; i < argc; ++i)
        withWindow = withWindow || std::strcmp(argv[i], "--window") == 0;
    std::unique_ptr<QCoreApplication> app = withWindow
        ? std::make_unique<QApplication>(argc, argv)
        : std::make_unique<QCoreApplication>(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption portOption(
        QStringLiteral("port"), QStringLiteral("server port"), QStringLiteral("port"));
    const QCommandLineOption probeOption(
        QStringLiteral("probe"), QStringLiteral("event-loop probe"));
    const QCommandLineOption pacingOption(
        QStringLiteral("pacing"), QStringLiteral("keep message pacing on"));
    const QCommandLineOption cyclesOption(QStringLiteral("cycles"),
        QStringLiteral("connections to make"), QStringLiteral("count"), QStringLiteral("1"));
    const QCommandLineOption windowOption(QStringLiteral("window"), QStringLiteral("real window"));
    parser.addOptions({ portOption, probeOption, pacingOption, cyclesOption, windowOption });
    parser.process(*app);
    const QString port = parser.value(portOption);
    const bool probing = parser.isSet(probeOption);
    const int cycles = parser.value(cyclesOption).toInt();

    Probe probe;
    // Either the minimal window with the parts wired as the window wires
    // them, or the window itself.
    std::unique_ptr<TcpSocket> socket;
    std::unique_ptr<BotConnection> ownConnection;
    std::unique_ptr<BenchWindow> benchWindow;
    std::unique_ptr<BuddyLists> ownLists;
    std::unique_ptr<TocClient> ownClient;
    std::unique_ptr<frmAIM> mainWindow;
    BotConnection* connection = nullptr;
    BuddyLists* lists = nullptr;
    TocClient* client = nullptr;
    BotWindow* window = nullptr;
    if (withWindow) {
        mainWindow = std::make_unique<frmAIM>();
        mainWindow->setCheckValue(1, CheckOn);
        mainWindow->setCheckValue(2, CheckOff);
        mainWindow->setText(3, BenchWindow().text(TextBox::Text3));
        mainWindow->setText(4, BenchWindow().text(TextBox::Text4));
        mainWindow->show();
        connection = &mainWindow->connection();
        lists = &mainWindow->lists();
        client = &mainWindow->client();
        window = mainWindow.get();
    } else {
        socket = std::make_unique<TcpSocket>();
        if (probing) {
            // Connected before the connection's own slot: runs before the walk.
            QObject::connect(socket.get(), &Socket::readyRead, app.get(), [&probe] {
                probe.readStartNs = MonotonicNs();
                probe.framesThisRead = 0;
            });
        }
        ownConnection = std::make_unique<BotConnection>(*socket);
        if (probing) {
            // Connected after it: runs once every frame of the read was handled.
            QObject::connect(socket.get(), &Socket::readyRead, app.get(), [&probe] {
                ++probe.reads;
                probe.maxReadNs = std::max(probe.maxReadNs, MonotonicNs() - probe.readStartNs);
                probe.maxFramesPerRead = std::max(probe.maxFramesPerRead, probe.framesThisRead);
            });
        }
        benchWindow = std::make_unique<BenchWindow>();
        ownLists = std::make_unique<BuddyLists>(*benchWindow);
        ownClient
            = std::make_unique<TocClient>(*ownConnection, *ownLists, *benchWindow, *benchWindow);
        connection = ownConnection.get();
        lists = ownLists.get();
        client = ownClient.get();
        window = benchWindow.get();
    }
    client->pacer().setPacingEnabled(parser.isSet(pacingOption));
    if (probing) {
        auto handler = connection->frameHandler;
        connection->frameHandler = [&probe, handler](qint32 type, const QByteArray& payload) {
            ++probe.framesThisRead;
            handler(type, payload);
        };
    }

    QTimer turnTimer;
    turnTimer.setTimerType(Qt::PreciseTimer);
    turnTimer.setInterval(1);
    QObject::connect(&turnTimer, &QTimer::timeout, app.get(), [&probe] {
        const qint64 now = MonotonicNs();
        if (probe.lastTurnNs > 0)
            probe.maxGapNs = std::max(probe.maxGapNs, now - probe.lastTurnNs);
        probe.lastTurnNs = now;
        ++probe.turns;
    });
    QObject::connect(client, &TocClient::signedOn, app.get(), [&] {
        if (probing && !probe.active) {
            probe.active = true;
            probe.lastTurnNs = 0;
            turnTimer.start();
        }
    });

    const QString server = QStringLiteral("127.0.0.1:") + port;
    int ended = 0;
    const auto login = [&] {
        connection->login(QStringLiteral("Bench Bot"), QStringLiteral("bench password"), server);
    };
    QObject::connect(connection, &BotConnection::connectionEnded, app.get(), [&] {
        turnTimer.stop();
        probe.active = false;
        ++ended;
        if (ended < cycles)
            QTimer::singleShot(100, app.get(), login);
        else
            QCoreApplication::exit(0);
    });
    QTimer::singleShot(0, app.get(), login);
    const int rc = QCoreApplication::exec();

    std::printf("CLIENT connections=%d messages=%s online=%d listed=%d errors=%d "
                "max_gap_us=%lld turns=%lld reads=%lld max_read_us=%lld "
                "max_frames_per_read=%lld peak_rss_kib=%ld\n",
        ended, qPrintable(window->label6()), lists->onlineList().count(), lists->storedList().count(),
        benchWindow ? benchWindow->errors : 0, probe.maxGapNs / 1000, probe.turns, probe.reads,
        probe.maxReadNs / 1000, probe.maxFramesPerRead, bench::PeakRssKib());
    std::fflush(stdout);
    return rc;
}
