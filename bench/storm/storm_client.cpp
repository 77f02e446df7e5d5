// The client side of the sign-on storm: the real socket, the connection, the
// buddy lists and the TOC client in one process, as the window wires them,
// with a minimal window of its own ("Start Brindle" on). It logs in to the
// storm server, takes the buddy list from CONFIG and answers every listed
// buddy's sign-on with toc_send_im. Pacing is lifted unless --pacing.
//
//   storm_client --port P [--probe] [--pacing] [--cycles C] [--window] [--notify]
//                [--headless [--no-history]] [--history-dialog EVENTS]
//
// --probe   records the longest gap between two event-loop turns (a 1 ms
//           timer) from the sign-on to the end of the connection, and the
//           longest single delivery of received bytes.
// --cycles  logs in again after every end of a connection until C
//           connections have ended (the long run).
// --window  the real main window frmAIM instead of the minimal one: its own
//           socket, connection, lists and client, with the two tree views
//           shown (needs a display or QT_QPA_PLATFORM=offscreen).
// --notify  all four presence events, two recipients and a message template:
//           two messages per sign-on.
// --headless  the headless service's bot with its settings file and log;
//           --no-history turns its presence history off (History=0).
// --history-dialog  with --window: the window's history file is first filled
//           up to EVENTS events, and the history dialog is open during the
//           storm, following what the bot records.
// Prints one line "CLIENT key=value ..." at the end.

#include "app/frmaim.h"
#include "buddylist/buddylists.h"
#include "common/benchutil.h"
#include "headless/headlessbot.h"
#include "headless/logging.h"
#include "history/historycommand.h"
#include "history/historyevent.h"
#include "history/historystore.h"
#include "session/botsession.h"
#include "session/sessionparts.h"
#include "settings/inivalue.h"
#include "support/testbot.h"
#include "toc/pacer.h"
#include "toc/tocclient.h"
#include "transport/connection.h"
#include "transport/tcpsocket.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

using namespace brindle;
using brindle::bench::MonotonicNs;

namespace {

const QString Recipient = QStringLiteral("storm target");
const QString Message = QStringLiteral("Hello from the bench bot, \"quoted\" & <b>marked</b>\r\n"
                                       "second line");
const QString Profile = QStringLiteral("A bench bot");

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

// Fills the history file up to events events of made-up buddies, one a
// minute back from now, so the dialog has a file of a long-running bot to read.
bool FillHistory(const QString& path, int events)
{
    HistoryStore store;
    if (!store.open(path, HistoryStore::Access::Write))
        return false;
    qint64 have = 0;
    store.readEvents({}, 0, [&have](const HistoryEvent&) { ++have; });
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<HistoryEvent> batch;
    for (qint64 i = have; i < events; ++i) {
        const QString buddy = QStringLiteral("old buddy %1").arg(i % 500);
        batch.append(HistoryEvent::forBuddy(i % 2 ? PresenceEvent::SignOff : PresenceEvent::SignOn,
            now - (events - i) * 60'000, QStringLiteral("benchbot"), buddy, NameKey::of(buddy),
            QStringLiteral("Old"), 0, 0, QStringLiteral(" O"), 0));
        if (batch.size() == 10'000 || i + 1 == events) {
            if (!store.append(batch))
                return false;
            batch.clear();
        }
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    bool withWindow = false;
    for (int i = 1; i < argc; ++i)
        withWindow = withWindow || std::strcmp(argv[i], "--window") == 0;
    std::optional<QTemporaryDir> settingsFolder;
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
    const QCommandLineOption headlessOption(
        QStringLiteral("headless"), QStringLiteral("the headless service's bot"));
    const QCommandLineOption notifyOption(
        QStringLiteral("notify"), QStringLiteral("four events, two recipients, a template"));
    const QCommandLineOption noHistoryOption(
        QStringLiteral("no-history"), QStringLiteral("the headless bot with History=0"));
    const QCommandLineOption rulesOption(QStringLiteral("rules"),
        QStringLiteral("with --notify: <count> [Buddy] rule sections of listed buddies"),
        QStringLiteral("count"), QStringLiteral("0"));
    const QCommandLineOption historyDialogOption(QStringLiteral("history-dialog"),
        QStringLiteral("the window's history dialog open over a file of <events> events"),
        QStringLiteral("events"));
    parser.addOptions({ portOption, probeOption, pacingOption, cyclesOption, windowOption,
        headlessOption, notifyOption, noHistoryOption, historyDialogOption, rulesOption });
    parser.process(*app);
    const bool notifying = parser.isSet(notifyOption);
    const QString port = parser.value(portOption);
    const bool probing = parser.isSet(probeOption);
    const int cycles = parser.value(cyclesOption).toInt();

    Probe probe;
    // Either the bot alone, built as every test builds it, or the window.
    std::unique_ptr<test::TestBot> bot;
    std::unique_ptr<HeadlessBot> headless;
    std::unique_ptr<frmAIM> mainWindow;
    BotSession* session = nullptr;
    if (withWindow) {
        mainWindow = std::make_unique<frmAIM>();
        mainWindow->setCheckValue(SettingsCheck::SendOnSignOn, CheckOn);
        mainWindow->setCheckValue(SettingsCheck::PlaySound, CheckOff);
        mainWindow->setText(SettingsText::Recipient, Recipient);
        mainWindow->setText(SettingsText::Message, Message);
        mainWindow->show();
        session = &mainWindow->session();
        if (parser.isSet(historyDialogOption)) {
            if (!FillHistory(DefaultHistoryFile(), parser.value(historyDialogOption).toInt()))
                return 1;
            auto* showHistory = mainWindow->findChild<QAction*>(QStringLiteral("ShowHistory"));
            if (!showHistory)
                return 1;
            showHistory->trigger();
        }
    } else if (parser.isSet(headlessOption)) {
        // The service as it runs: its settings file, its log, its bot.
        InstallLogHandler(false);
        settingsFolder.emplace();
        const QString settings = settingsFolder->filePath(QStringLiteral("Config.ini"));
        QFile file(settings);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write("[General]\nbot=Bench Bot\nPW=bench password\nUser=storm target\nstart=1\n"
                   "Server=127.0.0.1:"
            + port.toLatin1() + "\nMsg=" + EncodeIniValue(Message).toUtf8() + '\n'
            + (parser.isSet(noHistoryOption) ? "History=0\n" : ""));
        file.close();
        HeadlessOptions options;
        options.settingsFile = settings;
        headless = std::make_unique<HeadlessBot>(options);
        session = &headless->session();
    } else {
        auto socket = std::make_unique<TcpSocket>();
        if (probing) {
            // Connected before the connection's own slot: runs before the walk.
            QObject::connect(socket.get(), &Socket::readyRead, app.get(), [&probe] {
                probe.readStartNs = MonotonicNs();
                probe.framesThisRead = 0;
            });
        }
        bot = std::make_unique<test::TestBot>(std::move(socket));
        session = &bot->session();
        if (probing) {
            // Connected after it: runs once every frame of the read was handled.
            QObject::connect(&PartsOf(*session).socket, &Socket::readyRead, app.get(), [&probe] {
                ++probe.reads;
                probe.maxReadNs = std::max(probe.maxReadNs, MonotonicNs() - probe.readStartNs);
                probe.maxFramesPerRead = std::max(probe.maxFramesPerRead, probe.framesThisRead);
            });
        }
        session->reconfigure([&](BotConfig& c) {
            c.rules.setSending(true);
            c.rules.setRecipients(Recipient);
            c.rules.setMessage(Message);
            c.profile = Profile;
        });
        if (notifying) {
            session->reconfigure([&](BotConfig& c) {
                c.rules.setEvents({ PresenceEvent::SignOn, PresenceEvent::SignOff,
                    PresenceEvent::Back, PresenceEvent::Unidle });
                c.rules.setRecipients(QStringLiteral("alice, carol"));
                c.rules.setMessage(QStringLiteral("{buddy} {event} at {time}"));
            });
            // Rules of their own for some of the buddies: two recipients and
            // a message of their own, so every sign-on still sends two.
            QList<SectionRule> sections;
            for (int i = 0; i < parser.value(rulesOption).toInt(); ++i) {
                sections.append(
                    { SectionRule::Scope::Buddy, QStringLiteral("Soak Buddy %1").arg(i * 7),
                        { {}, QStringLiteral("dave, erin"),
                            QStringLiteral("{buddy} {event} ({group}, own rule)"), {}, {} } });
            }
            session->reconfigure([&](BotConfig& c) { c.rules.setSectionRules(sections); });
        }
    }
    BotConnection* connection = &PartsOf(*session).connection;
    PartsOf(*session).pacer.setPacingEnabled(parser.isSet(pacingOption));
    if (probing) {
        QObject::connect(connection, &BotConnection::frameReceived, app.get(),
            [&probe] { ++probe.framesThisRead; });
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
    QObject::connect(session, &BotSession::signedOn, app.get(), [&] {
        if (probing && !probe.active) {
            probe.active = true;
            probe.lastTurnNs = 0;
            turnTimer.start();
        }
    });

    const QString server = QStringLiteral("127.0.0.1:") + port;
    int ended = 0;
    const auto login = [&] {
        if (headless) {
            if (headless->start())
                QCoreApplication::exit(1);
            return;
        }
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
        ended, qPrintable(QString::number(session->messagesSent())),
        session->lists().onlineList().count(), session->lists().storedList().count(),
        bot ? int(bot->errors.size()) : 0, probe.maxGapNs / 1000, probe.turns, probe.reads,
        probe.maxReadNs / 1000, probe.maxFramesPerRead, bench::PeakRssKib());
    std::fflush(stdout);
    return rc;
}
