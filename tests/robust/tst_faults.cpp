// The whole bot on a real loopback socket against the scripted server, under
// everything a server, the network or the disk can do to it. After each
// fault the bot is still running, its list is what it was (or what the
// server legitimately sent), the status line says what happened, and a new
// log-in completes.
#include "buddylist/buddylists.h"
#include "buddylist/config.h"
#include "session/sessionparts.h"
#include "settings/settings.h"
#include "support/canned.h"
#include "support/fakes.h"
#include "support/flapframe.h"
#include "support/testbot.h"
#include "support/testserver.h"
#include "toc/tocclient.h"
#include "transport/connection.h"
#include "transport/tcpsocket.h"

#include <csignal>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace brindle;
using namespace brindle::test;

namespace {

// What the server has stored for the bot: two groups, four buddies.
const QByteArray StoredList
    = QByteArrayLiteral("{m 1\ng Friends\nb bobsmith\nb carol\nb dave\ng Work\nb amy\n}");

const QString ClosedByServer = QStringLiteral("Closed by the server");
const QString NotToc = QStringLiteral("The server sent data that is not TOC");

QByteArray Config(const QByteArray& text)
{
    return "CONFIG:" + text;
}

// A status line that names the server's error 901 for marker: the frames
// before it have all been handled once it shows.
QByteArray Marker(int n)
{
    return "ERROR:901:marker" + QByteArray::number(n);
}
QString MarkerStatus(int n)
{
    return QStringLiteral("Error 901: marker") + QString::number(n)
        + QStringLiteral(" not currently available");
}

struct LiveBot {
    TestTocServer server;
    TestBot front { std::make_unique<TcpSocket>() };
    BotSession& session = front.session();
    TcpSocket& socket = static_cast<TcpSocket&>(PartsOf(session).socket);
    BotConnection& connection = PartsOf(session).connection;
    BuddyLists& lists = session.lists();
    TocClient& client = PartsOf(session).client;
    int markers = 0;

    LiveBot()
    {
        server.setSplitWrites(true);
        server.setStrict(true);
        server.setSignOnReply(StoredList);
        socket.setConnectTimeout(500);
    }

    // Logs in to the scripted server and waits until the sign-on completed
    // (the profile went out after the list was loaded).
    bool signOn()
    {
        const int from = server.frames().size();
        return connection.login(
                   QStringLiteral("Brindle Bot"), QStringLiteral("secret"), server.address())
            && server.waitForFrame("toc_set_info", 5000, from).has_value();
    }

    QString list() const { return BuildConfig(lists.storedList(), lists.permitDeny()); }
    QString lastStatus() const { return front.lastStatus(); }

    // The server sends a marker and the bot shows it: it is alive and has
    // handled everything sent before.
    bool answers()
    {
        ++markers;
        if (!server.sendData(Marker(markers)))
            return false;
        return QTest::qWaitFor([&] { return lastStatus() == MarkerStatus(markers); }, 5000);
    }

    // The connection ended and the status line says why.
    bool closed(const QString& status)
    {
        return QTest::qWaitFor(
            [&] { return connection.state() == ConnectionState::Closed && lastStatus() == status; },
            5000);
    }
    bool closedByServer() { return closed(ClosedByServer); }
};

QByteArray Frame(qint32 type, const QByteArray& payload)
{
    return FlapFrame(type, 7, payload);
}

// The whole list of the test server's reply, as the bot renders it.
QString Rendered(const QByteArray& configText)
{
    FakeHost host;
    BuddyLists lists(host);
    lists.loadConfig(QString::fromLatin1(configText));
    return BuildConfig(lists.storedList(), lists.permitDeny());
}

enum class Fault {
    CloseMidHeader,
    CloseMidPayload,
    LongLengthThenClose,
    RandomMegabyte,
    FrameType0,
    FrameType3,
    FrameType5,
    FrameType9,
    SignOffFrame,
};

} // namespace

class TestFaults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void connectFailures_data();
    void connectFailures();
    void silentServerLeavesTheBotInCharge();
    void serverFaults_data();
    void serverFaults();
    void closeDuringConfig();
    void closeDuringGroupDeletion();
    void hugeConfig();
    void oddPresence_data();
    void oddPresence();
    void refusedSettingsWrite_data();
    void refusedSettingsWrite();
};

void TestFaults::connectFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("status");
    QTest::newRow("refused") << QStringLiteral("refused") << QStringLiteral("Connection refused");
    // A label above 63 characters is no host name: the lookup fails on this
    // machine, no name server is asked.
    QTest::newRow("unknown host") << QStringLiteral("unknown") << QStringLiteral("Host not found");
    QTest::newRow("connect never answered")
        << QStringLiteral("blackhole") << QStringLiteral("Connection timed out");
}

void TestFaults::connectFailures()
{
    QFETCH(QString, kind);
    QFETCH(QString, status);
    LiveBot bot;
    QVERIFY(bot.server.listen());
    QVERIFY(bot.signOn());
    const QString before = bot.list();

    BlackholeServer blackhole;
    QString address;
    if (kind == QStringLiteral("refused")) {
        const quint16 port = TestTocServer::refusedPort();
        QVERIFY(port != 0);
        address = QStringLiteral("127.0.0.1:") + QString::number(port);
    } else if (kind == QStringLiteral("unknown")) {
        address = QString(64, QLatin1Char('q')) + QStringLiteral(".invalid");
    } else {
        QVERIFY(blackhole.listen());
        address = blackhole.address();
    }
    QVERIFY(bot.connection.login(QStringLiteral("Brindle Bot"), QStringLiteral("secret"), address));
    QTRY_COMPARE(bot.connection.state(), ConnectionState::Closed);
    QVERIFY2(bot.lastStatus().startsWith(status), qPrintable(bot.lastStatus()));
    QCOMPARE(bot.list(), before);

    QVERIFY(bot.signOn());
    QCOMPARE(bot.list(), before);
}

void TestFaults::silentServerLeavesTheBotInCharge()
{
    // A server that takes the connection and never says a word: no sign-on
    // frame ever comes. The user can still log out and go elsewhere.
    LiveBot bot;
    QVERIFY(bot.server.listen());
    QVERIFY(bot.signOn());
    const QString before = bot.list();

    TestTocServer silent;
    silent.setSilent(true);
    QVERIFY(silent.listen());
    QVERIFY(bot.connection.login(
        QStringLiteral("Brindle Bot"), QStringLiteral("secret"), silent.address()));
    QTRY_COMPARE(bot.connection.state(), ConnectionState::Connected);
    QVERIFY(!silent.waitForFrames(1, 300));
    QCOMPARE(bot.connection.state(), ConnectionState::Connected);

    bot.session.logout();
    QCOMPARE(bot.lastStatus(), QStringLiteral("Logged out"));
    QCOMPARE(bot.connection.state(), ConnectionState::Closed);
    QCOMPARE(bot.list(), before);

    QVERIFY(bot.signOn());
    QVERIFY(bot.answers());
}

void TestFaults::serverFaults_data()
{
    QTest::addColumn<Fault>("fault");
    // The status the fault leaves; empty: the bot only goes on answering.
    QTest::addColumn<QString>("status");

    QTest::newRow("close in the header") << Fault::CloseMidHeader << ClosedByServer;
    QTest::newRow("close in the payload") << Fault::CloseMidPayload << ClosedByServer;
    QTest::newRow("length 65535, then close") << Fault::LongLengthThenClose << ClosedByServer;
    QTest::newRow("1 MB of random bytes") << Fault::RandomMegabyte << NotToc;
    QTest::newRow("frame type 0") << Fault::FrameType0 << NotToc;
    QTest::newRow("frame type 3") << Fault::FrameType3 << QString();
    QTest::newRow("frame type 5") << Fault::FrameType5 << QString();
    QTest::newRow("frame type 9") << Fault::FrameType9 << NotToc;
    QTest::newRow("frame type 4 (sign-off)")
        << Fault::SignOffFrame << QStringLiteral("signed off by the server");
}

void TestFaults::serverFaults()
{
    QFETCH(Fault, fault);
    QFETCH(QString, status);
    LiveBot bot;
    QVERIFY(bot.server.listen());
    QVERIFY(bot.signOn());
    const QString before = bot.list();
    QCOMPARE(before, Rendered(StoredList));

    // What a frame of another type carries must never reach the list.
    const QByteArray evil = Config("{m 1\ng Evil\nb mallory\n}");
    const QByteArray update = canned::UpdateOnline("carol");
    switch (fault) {
    case Fault::CloseMidHeader:
        bot.server.closeMidFrame(FlapData, update, 3);
        break;
    case Fault::CloseMidPayload:
        bot.server.closeMidFrame(FlapData, update, 20);
        break;
    case Fault::LongLengthThenClose:
        bot.server.sendRaw(QByteArray("*\x02\x00\x09\xff\xff", 6) + update);
        QTRY_VERIFY(bot.connection.receiver().pendingBytes() > 0);
        bot.server.closeClient();
        break;
    case Fault::RandomMegabyte: {
        QRandomGenerator random(20240917);
        QByteArray bytes(1 << 20, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        bot.server.sendRaw(bytes);
        bot.server.closeClient();
        break;
    }
    case Fault::FrameType0:
        bot.server.sendRaw(Frame(0, evil));
        break;
    case Fault::FrameType3:
        bot.server.sendRaw(Frame(3, evil));
        break;
    case Fault::FrameType5:
        bot.server.sendRaw(Frame(5, evil));
        break;
    case Fault::FrameType9:
        bot.server.sendRaw(Frame(9, evil));
        break;
    case Fault::SignOffFrame:
        bot.server.sendRaw(Frame(4, QByteArray()));
        break;
    }

    if (status == ClosedByServer || status == NotToc) {
        QVERIFY2(bot.closed(status), qPrintable(bot.lastStatus()));
    } else {
        QVERIFY(bot.answers());
        QVERIFY(bot.connection.isConnected());
        if (!status.isEmpty())
            QVERIFY(bot.front.statuses.contains(status));
    }
    QCOMPARE(bot.list(), before);
    QVERIFY(bot.lists.onlineList().findFirst(NameKey::of(u"evil")) == nullptr);
    QVERIFY(bot.lists.onlineList().findFirst(NameKey::of(u"carol")) == nullptr);

    QVERIFY(bot.signOn());
    QCOMPARE(bot.connection.receiver().pendingBytes(), 0);
    QVERIFY(bot.answers());
    QCOMPARE(bot.list(), before);
}

void TestFaults::closeDuringConfig()
{
    // A second sign-on whose stored list is cut off by the close: the list
    // of the first sign-on stays.
    LiveBot bot;
    QVERIFY(bot.server.listen());
    QVERIFY(bot.signOn());
    const QString before = bot.list();

    bot.server.setSignOnReply(std::nullopt);
    const int from = bot.server.frames().size();
    QVERIFY(bot.connection.login(
        QStringLiteral("Brindle Bot"), QStringLiteral("secret"), bot.server.address()));
    QVERIFY(bot.server.waitForFrame("toc_signon", 5000, from));
    bot.server.sendData(canned::SignOnMessage());
    bot.server.closeMidFrame(FlapData, Config("{m 1\ng Other\nb zed\n}"), 14);
    QVERIFY2(bot.closedByServer(), qPrintable(bot.lastStatus()));
    QCOMPARE(bot.front.notices.size(), 2);
    QCOMPARE(bot.list(), before);

    bot.server.setSignOnReply(StoredList);
    QVERIFY(bot.signOn());
    QVERIFY(bot.answers());
    QCOMPARE(bot.list(), before);
}

void TestFaults::closeDuringGroupDeletion()
{
    // " delete" on a group lets pending events in between its buddies; the
    // server closes the connection right then. The deletion finishes in the
    // tree, the commands that can no longer go out are dropped.
    LiveBot bot;
    QVERIFY(bot.server.listen());
    QVERIFY(bot.signOn());
    const int sentBefore = bot.server.frames().size();

    bool closed = false;
    bot.front.onProcessPendingEvents = [&] {
        if (!closed) {
            closed = true;
            bot.server.closeClient();
            QVERIFY(QTest::qWaitFor(
                [&] { return bot.connection.state() == ConnectionState::Closed; }, 5000));
        }
        QCoreApplication::processEvents();
    };
    bot.lists.storedSelection().select(bot.lists.storedList().findFirst(NameKey::of(u"Friends")));
    bot.session.deleteSelected();
    bot.front.onProcessPendingEvents = nullptr;

    QVERIFY(closed);
    QCOMPARE(bot.front.pendingEventCalls, 3);
    QCOMPARE(bot.lastStatus(), ClosedByServer);
    QCOMPARE(bot.list(), QStringLiteral("{m 1\ng work\nb amy\n}"));
    QCOMPARE(bot.lists.storedList().count(), 2);
    // Nothing after the close went out: the later buddies' commands and the
    // upload were dropped.
    QVERIFY(!bot.server.waitForFrame("toc_remove_buddy \"carol\"", 200, sentBefore));
    QVERIFY(!bot.server.waitForFrame("toc_set_config", 0, sentBefore));

    // The deletion the server never received is not undone by its old list:
    // the next sign-on watches the list held and stores it at once.
    const int signOnFrom = bot.server.frames().size();
    QVERIFY(bot.signOn());
    QVERIFY(bot.answers());
    QCOMPARE(bot.list(), QStringLiteral("{m 1\ng work\nb amy\n}"));
    QList<QByteArray> payloads;
    for (int i = signOnFrom; i < bot.server.frames().size(); ++i)
        payloads.append(bot.server.frames().at(i).payload);
    const qsizetype initDone = payloads.indexOf(QByteArray("toc_init_done\0", 14));
    QVERIFY(initDone >= 0);
    QCOMPARE(
        payloads.value(initDone + 1), QByteArray("toc_set_config {m 1\ng work\nb amy\n}\0", 35));
    QVERIFY(bot.server.waitForFrame("toc_add_buddy \"amy\"", 0, signOnFrom));
    QVERIFY(!bot.server.waitForFrame("toc_add_buddy \"bobsmith\"", 0, signOnFrom));
}

void TestFaults::hugeConfig()
{
    // A frame holds at most 65535 bytes, so a stored list of 100,000
    // characters reaches the frame handler only in one piece from inside;
    // it loads, the names go out in batches, and the upload that cannot fit
    // a frame is dropped without harm.
    LiveBot bot;
    QVERIFY(bot.server.listen());
    QVERIFY(bot.signOn());

    QByteArray text = "{m 1\ng Crowd\n";
    int buddies = 0;
    while (text.size() < 99900) {
        text += "b buddy" + QByteArray::number(++buddies) + '\n';
    }
    text += "g Last\n";
    text += QByteArray(100000 - 1 - text.size(), 'z') + '}';
    QCOMPARE(text.size(), 100000);

    const int from = bot.server.frames().size();
    bot.client.ProcessFlap(FlapData, Config(text));
    QCOMPARE(bot.lists.storedList().count(), buddies + 2);
    QVERIFY(bot.lists.storedList().findFirst(
        NameKey::of(QString(u"buddy" + QString::number(buddies)))));
    QVERIFY(bot.server.waitForFrame("toc_init_done", 10000, from));
    PartsOf(bot.session).list.storeList();
    QVERIFY(bot.answers());
    // The strict server closes on any payload above 2048 bytes: none came.
    QVERIFY(bot.connection.isConnected());
    int batches = 0;
    for (int i = from; i < bot.server.frames().size(); ++i) {
        const QByteArray& payload = bot.server.frames().at(i).payload;
        QVERIFY(payload.size() <= MaxFlapPayload);
        QVERIFY(!payload.startsWith("toc_set_config"));
        batches += payload.startsWith("toc_add_buddy") ? 1 : 0;
    }
    QCOMPARE(batches, (buddies + 9) / 10);

    QVERIFY(bot.signOn());
    QCOMPARE(bot.list(), Rendered(StoredList));
}

void TestFaults::oddPresence_data()
{
    QTest::addColumn<QByteArray>("message");
    // The node the online tree gains, empty: none.
    QTest::addColumn<QString>("online");

    QTest::newRow("no fields, no colon") << QByteArray("UPDATE_BUDDY") << QString();
    QTest::newRow("no fields") << QByteArray("UPDATE_BUDDY:") << QString();
    QTest::newRow("empty name") << QByteArray("UPDATE_BUDDY::T:0:1700000000:0: O ") << QString();
    QByteArray many = "UPDATE_BUDDY:carol:T:0:1700000000:0: O ";
    for (int i = 7; i <= 200; ++i)
        many += ":f" + QByteArray::number(i);
    QTest::newRow("200 fields") << many << QStringLiteral("carol");
    QTest::newRow("only a name") << QByteArray("UPDATE_BUDDY:dave") << QStringLiteral("dave");
    QTest::newRow("a group's name") << QByteArray("UPDATE_BUDDY:Friends:T:0:0:0: O ") << QString();
}

void TestFaults::oddPresence()
{
    QFETCH(QByteArray, message);
    QFETCH(QString, online);
    LiveBot bot;
    QVERIFY(bot.server.listen());
    QVERIFY(bot.signOn());
    const QString before = bot.list();
    const int onlineBefore = bot.lists.onlineList().count();

    QVERIFY(bot.server.sendData(message));
    QVERIFY(bot.answers());
    QCOMPARE(bot.list(), before);
    QCOMPARE(bot.lists.onlineList().count(), onlineBefore + (online.isEmpty() ? 0 : 1));
    if (!online.isEmpty()) {
        const BuddyTree::Node* node = bot.lists.onlineList().findFirst(NameKey::of(online));
        QVERIFY(node && !node->isGroup());
        QCOMPARE(node->label(), online);
    }

    QVERIFY(bot.signOn());
    QVERIFY(bot.answers());
}

void TestFaults::refusedSettingsWrite_data()
{
    QTest::addColumn<bool>("sizeLimit");
    QTest::newRow("file size limit") << true;
    QTest::newRow("no folder takes the file") << false;
}

void TestFaults::refusedSettingsWrite()
{
    // Saving runs in a child process with the fault, so this process keeps
    // its own limits; the child reports what SaveSettings returned.
    QFETCH(bool, sizeLimit);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("program"));
    const QString config = dir.filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(program));
    const QByteArray old = "[General]\r\nSet=1\r\nbot=old bot\r\nUser=old user\r\n";
    const QString file = program + QStringLiteral("/Config.ini");
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(old), old.size());
    }
    // A file where the folders should be: nothing can be created there.
    const QString blocked = dir.filePath(QStringLiteral("blocked"));
    QVERIFY(QFile(blocked).open(QIODevice::WriteOnly));
    const SettingsLocation location = sizeLimit
        ? SettingsLocation(program, config)
        : SettingsLocation(blocked, blocked + QStringLiteral("/config"));

    struct Controls : SettingsControls {
        QString text(SettingsText box) const override
        {
            return box == SettingsText::ScreenName ? QString(4000, QLatin1Char('n'))
                                                   : QStringLiteral("x");
        }
        void setText(SettingsText, const QString&) override { }
        int checkValue(SettingsCheck box) const override
        {
            return box == SettingsCheck::SaveSettings ? CheckOn : CheckOff;
        }
        void setCheckValue(SettingsCheck, int) override { }
    } controls;

    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        if (sizeLimit) {
            // As a full disk does: the write fails, the process goes on.
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit { };
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 64;
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        SecretStore secrets(dir.filePath(QStringLiteral("key")), {});
        const bool saved = SaveSettings(controls, location, secrets);
        ::_exit(saved ? 0 : 3);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY2(WIFEXITED(status), "the save ended the process");
    QCOMPARE(WEXITSTATUS(status), 3);

    QFile in(file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(in.readAll(), old);
    QVERIFY(!QFile::exists(config + QStringLiteral("/Config.ini")));

    // The bot itself carries on.
    LiveBot bot;
    QVERIFY(bot.server.listen());
    QVERIFY(bot.signOn());
    QVERIFY(bot.answers());
}

QTEST_GUILESS_MAIN(TestFaults)
#include "tst_faults.moc"
