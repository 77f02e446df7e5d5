// The bot left alone, as a randomized walk: a thousand steps of drops at
// every phase of the sign-on, bursts of sign-ons and sign-offs, instant and
// late connect failures, silent servers, refusals, edits during the back-off
// and Log out / Login Bot, on a fake socket and a manual timeline. After
// every step the promise is checked: while the user wants the bot signed on,
// it is signed on, or an attempt runs with a deadline, or a retry waits; at
// the end every sign-on the bot saw was announced exactly once and no edit
// was lost. A failure names the seed (BRINDLE_SOAK_SEED repeats a run).
#include "buddylist/config.h"
#include "session/sessionparts.h"
#include "support/canned.h"
#include "support/flapframe.h"
#include "support/manualtimeline.h"
#include "support/testbot.h"
#include "toc/pacer.h"

#include <map>
#include <random>
#include <set>

#include <QtTest>

using namespace brindle;
using namespace brindle::test;

namespace {

const QByteArray Greeting = FlapGreeting.toByteArray();
constexpr int PresenceBuddies = 16;

QByteArray Presence(int i)
{
    return "p" + QByteArray::number(i);
}

// The server's side: its stored list, who is online with which sign-on
// time, and how far the connection in hand got.
struct Soak {
    explicit Soak(quint32 seed)
        : rng(seed)
    {
        PartsOf(session).supervisor.policy().setRandom([this] { return uniform(rng); });
        session.reconfigure([&](BotConfig& c) {
            c.rules.setRecipients(QStringLiteral("alice"));
            c.rules.setMessage(QStringLiteral("hi"));
            c.rules.setSending(true);
        });
        socket.autoConnect = false;
        QObject::connect(&session, &BotSession::eventOccurred, [this](const SessionEvent& event) {
            if (Connecting(event)) {
                // What the client wrote on the old connection reached the
                // server before it ended.
                serverReads();
                starts.append(socket.written.size());
                phase = Phase::Connecting;
                watched.clear();
                reported = 0;
            }
        });
        QObject::connect(&session, &BotSession::eventOccurred, [this](const SessionEvent& event) {
            const auto* presence = std::get_if<event::Presence>(&event);
            if (!presence || presence->change.kind != PresenceEvent::SignOn)
                return;
            const QString name = presence->change.buddy;
            const auto it = online.find(name);
            const auto key = std::make_pair(name, it == online.end() ? qint64(-1) : it->second);
            announcedTwice |= !announced.insert(key).second;
        });
        QObject::connect(&session, &BotSession::eventOccurred, [this](const SessionEvent& event) {
            if (const auto* dropped = std::get_if<event::MessagesGivenUp>(&event))
                givenUp += dropped->count;
        });
        QByteArray list = "{m 1\ng Friends\n";
        for (int i = 1; i <= PresenceBuddies; ++i)
            list += "b " + Presence(i) + '\n';
        serverList = list + "g Edits\n}";
    }

    enum class Phase { None, Connecting, Greeted, SignOnSent, Live };

    std::mt19937 rng;
    std::uniform_real_distribution<double> uniform { 0.0, 1.0 };
    ManualTimeline time;
    TestBot front { {}, &time };
    BotSession& session = front.session();
    FakeSocket& socket = *front.fakeSocket();

    Phase phase = Phase::None;
    QList<qsizetype> starts;
    quint16 serverSeq = 0;
    QByteArray serverList;
    // Screen name -> sign-on time, for the presence buddies online now.
    std::map<QString, qint64> online;
    qint64 clock = 1'700'000'000;
    // Names the connection in hand asked the server to watch.
    std::set<QString> watched;
    int reported = 0; // client frames of this connection already read
    // What the user did to the "Edits" group, in order.
    std::set<QString> edits;
    int nextEdit = 1;
    bool editedSinceSignOn = false;

    std::set<std::pair<QString, qint64>> announced;
    bool announcedTwice = false;
    int givenUp = 0;
    int droppedByLogOut = 0;
    int logins = 0;
    bool refused = false;

    bool chance(double p) { return uniform(rng) < p; }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    bool login()
    {
        ++logins;
        refused = false;
        return session.login(
            QStringLiteral("Soak Bot"), QStringLiteral("secret"), QStringLiteral("127.0.0.1:9898"));
    }

    // The client's frames on the connection in hand, after the greeting.
    QList<QByteArray> clientFrames() const
    {
        QList<QByteArray> payloads;
        if (starts.isEmpty())
            return payloads;
        const QByteArray wire = socket.written.mid(starts.last());
        qsizetype pos = wire.startsWith(Greeting) ? Greeting.size() : 0;
        while (pos + FlapHeaderSize <= wire.size()) {
            const auto length = static_cast<qsizetype>(
                (quint8(wire.at(pos + 4)) << 8) | quint8(wire.at(pos + 5)));
            payloads.append(wire.mid(pos + FlapHeaderSize, length));
            pos += FlapHeaderSize + length;
        }
        return payloads;
    }

    int imsOnTheWire() const
    {
        return static_cast<int>(socket.written.count(QByteArray("toc_send_im alice ")));
    }

    // Reads what the client wrote since the last look, as the server would.
    void serverReads()
    {
        const QList<QByteArray> frames = clientFrames();
        for (qsizetype i = reported; i < frames.size(); ++i) {
            const QByteArray& payload = frames.at(i);
            if (payload.startsWith("toc_add_buddy")) {
                for (const QByteArray& word : payload.chopped(1).split(' ').mid(1))
                    watched.insert(QString::fromLatin1(word).remove(QLatin1Char('"')).toLower());
            } else if (payload.startsWith("toc_set_config ")) {
                serverList = payload.mid(15).chopped(1);
            } else if (payload.startsWith("toc_signon") && phase == Phase::Greeted) {
                phase = Phase::SignOnSent;
            }
        }
        reported = static_cast<int>(frames.size());
    }

    QByteArray update(const QString& name) const
    {
        const auto it = online.find(name);
        if (it == online.end())
            return "UPDATE_BUDDY:" + name.toLatin1() + ":F:0:0:0:   ";
        return "UPDATE_BUDDY:" + name.toLatin1() + ":T:0:" + QByteArray::number(it->second)
            + ":0: O ";
    }

    QByteArray frame(qint32 type, const QByteArray& payload)
    {
        return FlapFrame(type, serverSeq++, payload);
    }

    // Sends bytes to the client; now and then the server closes in the same
    // read, and the frames are lost with the connection.
    void serverWrites(const QByteArray& bytes)
    {
        if (!socket.isConnected())
            return;
        if (chance(0.04)) {
            socket.receiveAndClose(bytes);
            phase = Phase::None;
        } else {
            socket.receive(bytes);
        }
        serverReads();
    }

    // The server takes the next step of the sign-on, or reports what
    // changed once signed on.
    void serverProgress()
    {
        serverReads();
        switch (phase) {
        case Phase::Connecting:
            if (socket.isConnected() || socket.connectCalls == 0)
                return;
            if (chance(0.7)) {
                socket.acceptConnection();
                phase = Phase::Greeted;
            } else {
                socket.failConnection(ConnectionEnd::Cause::Refused);
                phase = Phase::None;
            }
            return;
        case Phase::Greeted:
            serverWrites(frame(FlapSignOn, canned::ServerSignOn()));
            return;
        case Phase::SignOnSent: {
            if (chance(0.03)) {
                serverWrites(frame(FlapData, QByteArrayLiteral("ERROR:983")));
                return;
            }
            if (chance(0.01)) {
                refused = true;
                serverWrites(frame(FlapData, QByteArrayLiteral("ERROR:980")));
                return;
            }
            QByteArray bytes = frame(FlapData, canned::SignOnMessage());
            bytes += frame(FlapData, "CONFIG:" + serverList);
            serverWrites(bytes);
            if (PartsOf(session).supervisor.isSignedOn()) {
                phase = Phase::Live;
                // A real server reports the buddies online right after the
                // sign-on, in one burst.
                QByteArray burst;
                for (const auto& [name, since] : online) {
                    if (watched.count(name))
                        burst += frame(FlapData, update(name));
                }
                if (!burst.isEmpty())
                    serverWrites(burst);
            }
            return;
        }
        default:
            return;
        }
    }

    // A presence buddy signs on (a new sign-on time) or off, on the
    // server's side; a live connection hears of it.
    void presenceChange()
    {
        const QString name = QString::fromLatin1(Presence(1 + pick(PresenceBuddies)));
        if (online.count(name))
            online.erase(name);
        else
            online[name] = ++clock;
        if (phase == Phase::Live && watched.count(name))
            serverWrites(frame(FlapData, update(name)));
    }

    void edit()
    {
        BuddyTree& stored = session.lists().storedList();
        TreeSelection& storedSelection = session.lists().storedSelection();
        if (!edits.empty() && chance(0.4)) {
            auto it = edits.begin();
            std::advance(it, pick(static_cast<int>(edits.size())));
            storedSelection.select(stored.findFirst(NameKey::of(*it)));
            session.deleteSelected();
            edits.erase(it);
        } else {
            BuddyTree::Node* group = stored.findFirst(NameKey::of(u"Edits"));
            if (!group)
                return;
            storedSelection.select(group);
            QVERIFY(!session.addBuddy().isRejected());
            const QString name = QStringLiteral("e") + QString::number(nextEdit++);
            QVERIFY(!PartsOf(session)
                         .list.finishLabelEdit(storedSelection.selectedNode()->id(), name)
                         .isRejected());
            edits.insert(name);
        }
        editedSinceSignOn = true;
    }

    // The buddies of the "Edits" group as the bot holds them.
    std::set<QString> heldEdits() const
    {
        std::set<QString> names;
        const BuddyTree& stored = session.lists().storedList();
        for (const BuddyTree::Node* node : stored.findAllNormalized(NameKey::of(u"Edits"))) {
            for (const BuddyTree::Node* child : node->children())
                names.insert(child->label());
        }
        return names;
    }

    void step()
    {
        const double r = uniform(rng);
        if (r < 0.25) {
            time.advance(pick(2500));
        } else if (r < 0.32) {
            time.advance(5000 + pick(40'000));
        } else if (r < 0.40) {
            const qint64 due = time.nextDue();
            if (due >= 0)
                time.advance(due);
        } else if (r < 0.62) {
            serverProgress();
        } else if (r < 0.80) {
            presenceChange();
        } else if (r < 0.85) {
            if (socket.isConnected()) {
                socket.dropConnection();
                phase = Phase::None;
            } else if (phase == Phase::Connecting && socket.connectCalls > 0) {
                socket.failConnection(ConnectionEnd::Cause::NetworkError);
                phase = Phase::None;
            }
        } else if (r < 0.88) {
            // The network goes away or comes back: connects fail at once.
            if (socket.failAtOnce)
                socket.failAtOnce.reset();
            else
                socket.failAtOnce = ConnectionEnd { ConnectionEnd::Cause::NetworkError,
                    QStringLiteral("Network unreachable") };
        } else if (r < 0.95) {
            // Mostly while the bot is away, now and then while signed on.
            if (session.lists().storedList().count() > 0
                && (!PartsOf(session).supervisor.isSignedOn() || chance(0.3)))
                edit();
        } else if (r < 0.96) {
            droppedByLogOut += PartsOf(session).pacer.queued();
            session.logout();
            phase = Phase::None;
        } else if (r < 0.975 || refused || !PartsOf(session).supervisor.keepsSignedOn()) {
            if (!PartsOf(session).supervisor.keepsSignedOn() || chance(0.3))
                QVERIFY(login());
        }
    }

    // While the user wants the bot signed on, something is always under
    // way to get it there.
    QString brokenPromise() const
    {
        if (!PartsOf(session).supervisor.keepsSignedOn())
            return {};
        if (PartsOf(session).supervisor.isSignedOn()
            && PartsOf(session).connection.state() == ConnectionState::Connected)
            return {};
        if (PartsOf(session).connection.state() != ConnectionState::Closed
            && PartsOf(session).supervisor.isSignOnDeadlineRunning())
            return {};
        if (PartsOf(session).supervisor.isRetryPending())
            return {};
        return QStringLiteral("nothing under way: state %1, retry %2, deadline %3")
            .arg(int(PartsOf(session).connection.state()))
            .arg(PartsOf(session).supervisor.isRetryPending())
            .arg(PartsOf(session).supervisor.isSignOnDeadlineRunning());
    }
};

quint32 SeedFor(int run)
{
    bool ok = false;
    const quint32 given = qEnvironmentVariable("BRINDLE_SOAK_SEED").toUInt(&ok);
    return ok ? given + quint32(run) : 20261217u + quint32(run) * 7919u;
}

} // namespace

class TestSoak : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void staysUp_data();
    void staysUp();
};

void TestSoak::staysUp_data()
{
    QTest::addColumn<quint32>("seed");
    for (int run = 0; run < 4; ++run) {
        const quint32 seed = SeedFor(run);
        QTest::addRow("seed %u", seed) << seed;
    }
}

void TestSoak::staysUp()
{
    QFETCH(quint32, seed);
    const QByteArray where = "seed " + QByteArray::number(seed);
    Soak soak(seed);
    QVERIFY(soak.login());
    for (int i = 0; i < 1000; ++i) {
        soak.step();
        const QString broken = soak.brokenPromise();
        QVERIFY2(broken.isEmpty(),
            QByteArray(where + ", step " + QByteArray::number(i) + ": " + broken.toLatin1())
                .constData());
        QVERIFY2(!soak.announcedTwice,
            QByteArray(where + ": a sign-on was announced twice").constData());
        QVERIFY2(soak.front.notices.size() <= soak.logins,
            QByteArray(where + ": more logged-in boxes than log-ins").constData());
        // Held edits are what the user made, whatever the server said.
        if (PartsOf(soak.session).supervisor.isSignedOn())
            QVERIFY2(soak.heldEdits() == soak.edits,
                QByteArray(where + ": an edit was lost").constData());
    }

    // Calm: the network is back, the server answers, time passes.
    soak.socket.failAtOnce.reset();
    if (!PartsOf(soak.session).supervisor.keepsSignedOn())
        QVERIFY(soak.login());
    for (int i = 0; i < 400
         && !(soak.phase == Soak::Phase::Live && PartsOf(soak.session).supervisor.isSignedOn());
         ++i) {
        soak.serverReads();
        if (soak.phase == Soak::Phase::Connecting && soak.socket.connectCalls > 0
            && !soak.socket.isConnected()) {
            soak.socket.acceptConnection();
            soak.phase = Soak::Phase::Greeted;
        } else if (soak.phase == Soak::Phase::Greeted && soak.socket.isConnected()) {
            soak.socket.receive(soak.frame(FlapSignOn, canned::ServerSignOn()));
        } else if (soak.phase == Soak::Phase::SignOnSent && soak.socket.isConnected()) {
            soak.socket.receive(soak.frame(FlapData, canned::SignOnMessage())
                + soak.frame(FlapData, "CONFIG:" + soak.serverList));
            soak.serverReads();
            QByteArray burst;
            for (const auto& [name, since] : soak.online) {
                if (soak.watched.count(name))
                    burst += soak.frame(FlapData, soak.update(name));
            }
            if (!burst.isEmpty())
                soak.socket.receive(burst);
            soak.phase = Soak::Phase::Live;
        } else {
            const qint64 due = soak.time.nextDue();
            soak.time.advance(due >= 0 ? due : 1000);
        }
    }
    QVERIFY2(PartsOf(soak.session).supervisor.isSignedOn(),
        QByteArray(where + ": not signed on after the calm").constData());
    soak.time.advance(20 * 60'000);
    soak.serverReads();

    // Every buddy online now was announced, once; every announcement went
    // out as one message on the wire unless given up or logged out.
    for (const auto& [name, since] : soak.online) {
        QVERIFY2(soak.announced.count({ name, since }),
            QByteArray(where + ": " + name.toLatin1() + " never announced").constData());
    }
    QVERIFY2(
        !soak.announcedTwice, QByteArray(where + ": a sign-on was announced twice").constData());
    QCOMPARE(soak.imsOnTheWire(), soak.session.messagesSent());
    QCOMPARE(PartsOf(soak.session).pacer.queued(), 0);
    QCOMPARE(soak.session.messagesSent() + soak.givenUp + soak.droppedByLogOut,
        static_cast<int>(soak.announced.size()));
    // No edit lost: the bot holds them and the server stored them.
    QVERIFY2(soak.heldEdits() == soak.edits, QByteArray(where + ": an edit was lost").constData());
    BuddyTree& stored = soak.session.lists().storedList();
    QCOMPARE(soak.serverList, BuildConfig(stored, soak.session.lists().permitDeny()).toLatin1());
    QVERIFY(!PartsOf(soak.session).list.hasUnsentChanges());
}

QTEST_GUILESS_MAIN(TestSoak)
#include "transport/flap.h"
#include "tst_soak.moc"
