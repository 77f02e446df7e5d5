// The session as a front end drives it: inputs, actions and what it reports.
#include "session/botsession.h"
#include "session/sessionparts.h"
#include "support/canned.h"
#include "support/manualtimeline.h"
#include "support/testbot.h"
#include "support/transcript.h"
#include "toc/pacer.h"

#include <QSignalSpy>
#include <QtTest>

using namespace brindle;
using namespace brindle::test;

namespace {

// A bot signed on to a fake server with the stored list "Friends: bobsmith,
// carol"; the frames that answered the list are already read.
struct SignedOn {
    TestBot front;
    BotSession& session = front.session();
    Transcript wire { front.fakeSocket()->written };

    SignedOn()
    {
        PartsOf(session).pacer.setPacingEnabled(false);
        front.login();
        front.serverSends(canned::ConfigFriends());
        wire.skipAll();
    }
};

} // namespace

class TestSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void inputsReadWhenNeeded();
    void presenceChanges_data();
    void presenceChanges();
    void storeScheduledAfterLoad();
    void labelTypedInPlace_data();
    void labelTypedInPlace();
    void oversizeUploadReported();
    void groupDeletionContinuesOnLaterTurns();
    void shutDownSendsNothing();
    void logoutKeepsListsAndCounter();
};

void TestSession::inputsReadWhenNeeded()
{
    SignedOn bot;
    QSignalSpy counter(&bot.session, &BotSession::messagesSentChanged);

    // Off: nothing goes out, the buddy is still shown.
    bot.front.serverSends(canned::UpdateBobOnline());
    EXPECT_NOTHING_SENT(bot.wire);
    const QList<PresenceChange> signedOnBuddy = bot.front.presenceChanges();
    QCOMPARE(signedOnBuddy.size(), 1);
    QCOMPARE(signedOnBuddy.at(0).kind, PresenceEvent::SignOn);
    QVERIFY(bot.front.presencePlans().at(0).messages.isEmpty());

    // Changed between two sign-ons: the second one uses the new values.
    bot.session.reconfigure([&](BotConfig& c) {
        c.rules.setSending(true);
        c.rules.setSound(true);
        c.rules.setRecipients(QStringLiteral("Alice B"));
        c.rules.setMessage(QStringLiteral("hi\r\nthere"));
    });
    bot.front.fakeSocket()->receive(
        FlapFrame(FlapData, bot.front.nextServerSeq(), canned::UpdateBobOffline())
        + FlapFrame(FlapData, bot.front.nextServerSeq(), canned::UpdateBobOnline()));
    EXPECT_SENT(bot.wire, Cmd("toc_send_im AliceB \"<HTML>hi\r\nthere</HTML>\""));
    EXPECT_NOTHING_SENT(bot.wire);
    QCOMPARE(bot.session.messagesSent(), 1);
    QCOMPARE(counter.size(), 1);
    QCOMPARE(counter.at(0).at(0).toInt(), 1);
    QCOMPARE(bot.front.sounds, 1);
}

void TestSession::presenceChanges_data()
{
    QTest::addColumn<QList<QByteArray>>("updates");
    // Kind letters: N signed on, F signed off, A away, B back, I idle,
    // W no longer idle.
    QTest::addColumn<QString>("kinds");
    using L = QList<QByteArray>;
    const QByteArray on = canned::UpdateBobOnline();
    const QByteArray away = canned::UpdateBobAway();
    const QByteArray off = canned::UpdateBobOffline();
    const QByteArray idle = "UPDATE_BUDDY:Bob Smith:T:0:1700000000:12: O ";
    const QByteArray idleAway = "UPDATE_BUDDY:Bob Smith:T:0:1700000000:12: OU";
    QTest::newRow("sign-on") << L { on } << QStringLiteral("N");
    QTest::newRow("the same report again says nothing") << L { on, on } << QStringLiteral("N");
    QTest::newRow("away and back") << L { on, away, on } << QStringLiteral("NAB");
    QTest::newRow("signed on away: no away change") << L { away, away } << QStringLiteral("N");
    QTest::newRow("idle and active") << L { on, idle, on } << QStringLiteral("NIW");
    QTest::newRow("away and idle at once") << L { on, idleAway } << QStringLiteral("NAI");
    QTest::newRow("signed off") << L { on, off } << QStringLiteral("NF");
    QTest::newRow("off without being shown says nothing") << L { off } << QString();
    QTest::newRow("signed on again") << L { on, off, on } << QStringLiteral("NFN");
    QTest::newRow("unlisted buddy says nothing")
        << L { canned::UpdateOnline("stranger"), "UPDATE_BUDDY:stranger:F:0:0:0:   " } << QString();
    QTest::newRow("unreadable class keeps away")
        << L { on, away, "UPDATE_BUDDY:Bob Smith:T:0:1700000000:0:??" } << QStringLiteral("NA");
}

void TestSession::presenceChanges()
{
    QFETCH(QList<QByteArray>, updates);
    QFETCH(QString, kinds);
    SignedOn bot;
    for (const QByteArray& update : updates)
        bot.front.serverSends(update);
    // In the order of PresenceEvent.
    const QString letters = QStringLiteral("NFBWAI");
    QString seen;
    for (const PresenceChange& change : bot.front.presenceChanges()) {
        seen += letters.at(int(change.kind));
        QCOMPARE(change.buddy, QStringLiteral("Bob Smith"));
        QCOMPARE(change.group, QStringLiteral("Friends"));
    }
    QCOMPARE(seen, kinds);
    // Presence says nothing in the status line.
    QVERIFY(bot.front.statuses.filter(QStringLiteral("Bob")).isEmpty());
}

void TestSession::storeScheduledAfterLoad()
{
    SignedOn bot;
    QVERIFY(PartsOf(bot.session).list.isStoreScheduled());
    QTRY_VERIFY(!PartsOf(bot.session).list.isStoreScheduled());
    EXPECT_SENT(bot.wire, Cmd("toc_set_config {m 1\ng friends\nb bobsmith\nb carol\n}"));
    EXPECT_NOTHING_SENT(bot.wire);
}

// A session as the programs run it: a group's buddies go one per turn of the
// event loop, the list is stored after the last one, and the handler never
// runs the event loop itself.
void TestSession::groupDeletionContinuesOnLaterTurns()
{
    auto socket = std::make_unique<FakeSocket>();
    FakeSocket& fake = *socket;
    BotSession session(OneSocket(std::move(socket)));
    Transcript wire { fake.written };
    PartsOf(session).pacer.setPacingEnabled(false);
    session.login(
        QStringLiteral("Brindle Bot"), QStringLiteral("secret"), QStringLiteral("127.0.0.1:9898"));
    fake.receive(FlapFrame(FlapData, 1, canned::ConfigFriends()));
    wire.skipAll();
    BuddyTree& stored = session.lists().storedList();
    TreeSelection& storedSelection = session.lists().storedSelection();
    storedSelection.select(stored.findFirst(NameKey::of(u"Friends")));

    session.deleteSelected();
    // The group's children come in the tree's order: carol before bobsmith.
    EXPECT_SENT(wire, Cmd("toc_remove_buddy \"carol\""));
    EXPECT_NOTHING_SENT(wire);
    QVERIFY(stored.findFirst(NameKey::of(u"Friends")));

    QTRY_VERIFY(!stored.findFirst(NameKey::of(u"Friends")));
    EXPECT_SENT(wire, Cmd("toc_remove_buddy \"bobsmith\""));
    const QList<SentFrame> rest = wire.takeAll();
    QCOMPARE(rest.size(), 1);
    QVERIFY(rest.first().payload.startsWith("toc_set_config "));
}

// A label typed in place reaches the session through the buddy-list tree's
// setData, the way the window's view delivers it: taken, its commands go
// out at once and the list a second later; refused, setData says so, the
// reason is told once the edit is carried out (a placeholder gone, the
// upload timer started), and nothing goes out but the list.
void TestSession::labelTypedInPlace_data()
{
    QTest::addColumn<QString>("edited"); // a label, or "+" for a buddy placeholder
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refusal"); // empty: taken
    QTest::addColumn<QByteArrayList>("sent"); // the upload last

    const QByteArray loaded = Cmd("toc_set_config {m 1\ng friends\nb bobsmith\nb carol\n}");
    QTest::newRow("buddy renamed")
        << "carol"
        << "Zed"
        << ""
        << QByteArrayList { Cmd("toc_add_buddy Zed"),
               Cmd("toc_set_config {m 1\ng friends\nb bobsmith\nb zed\n}") };
    QTest::newRow("group renamed")
        << "Friends"
        << "Pals"
        << "" << QByteArrayList { Cmd("toc_set_config {m 1\ng pals\nb bobsmith\nb carol\n}") };
    QTest::newRow("placeholder named")
        << "+"
        << "Amy"
        << ""
        << QByteArrayList { Cmd("toc_add_buddy Amy"),
               Cmd("toc_set_config {m 1\ng friends\nb bobsmith\nb carol\nb amy\n}") };
    QTest::newRow("invalid characters")
        << "carol"
        << "a-b"
        << "Item can contain only letters, numbers, and spaces." << QByteArrayList { loaded };
    QTest::newRow("a name the list holds")
        << "carol"
        << "Bob Smith"
        << "\"Bob Smith\"Already exists." << QByteArrayList { loaded };
    QTest::newRow("placeholder refused") << "+"
                                         << "  "
                                         << "Item can not be nothing." << QByteArrayList { loaded };
}

void TestSession::labelTypedInPlace()
{
    QFETCH(QString, edited);
    QFETCH(QString, typed);
    QFETCH(QString, refusal);
    QFETCH(QByteArrayList, sent);

    ManualTimeline time;
    TestBot front { {}, &time };
    BotSession& session = front.session();
    Transcript wire { front.fakeSocket()->written };
    PartsOf(session).pacer.setPacingEnabled(false);
    front.login();
    front.serverSignsOn();
    time.advance(ListSync::StoreDelayMs);
    wire.skipAll();

    BuddyTree& stored = session.lists().storedList();
    TreeSelection& selection = session.lists().storedSelection();
    BuddyTree::Node* node = nullptr;
    if (edited == u"+") {
        selection.select(stored.findFirst(NameKey::of(u"carol")));
        const EditResult placed = session.addBuddy();
        node = selection.selectedNode();
        QCOMPARE(placed, EditResult::opensLabel(node->id()));
    } else {
        node = stored.findFirst(NameKey::of(edited));
    }
    QVERIFY(node);
    const BuddyTree::NodeId id = node->id();
    const bool placeholder = node->isPendingPlaceholder();
    // What the tree and the timer stood at when the refusal was told.
    QStringList told;
    QObject::connect(&stored, &BuddyTree::labelEditRefused, &session,
        [&](BuddyTree::NodeId refused, const QString& reason) {
            told << QString::number(refused == id) + u' ' + reason + u' '
                    + QString::number(stored.byId(id) != nullptr)
                    + QString::number(PartsOf(session).list.isStoreScheduled());
        });

    const bool taken = stored.setData(stored.modelIndex(node), typed);

    QCOMPARE(taken, refusal.isEmpty());
    QCOMPARE(told,
        refusal.isEmpty() ? QStringList {}
                          : QStringList { QStringLiteral("1 ") + refusal + u' '
                              + QString::number(!placeholder) + u'1' });
    QVERIFY(PartsOf(session).list.isStoreScheduled());
    const QByteArrayList commands = sent.mid(0, sent.size() - 1);
    for (const QByteArray& command : commands)
        EXPECT_SENT(wire, command);
    EXPECT_NOTHING_SENT(wire);
    time.advance(ListSync::StoreDelayMs - 1);
    EXPECT_NOTHING_SENT(wire);
    time.advance(1);
    EXPECT_SENT(wire, sent.last());
    EXPECT_NOTHING_SENT(wire);
    QVERIFY(!PartsOf(session).list.isStoreScheduled());
}

void TestSession::oversizeUploadReported()
{
    SignedOn bot;
    QByteArray config = "CONFIG:{m 1\ng Crowd\n";
    for (int i = 0; config.size() < 2100; ++i)
        config += "b buddy" + QByteArray::number(i) + '\n';
    config += '}';
    bot.front.fakeSocket()->receive(FlapFrame(FlapData, 2, config));
    bot.wire.skipAll();
    bot.front.statuses.clear();

    // Stored back as loaded: the server keeps its list, nothing is lost.
    PartsOf(bot.session).list.storeList();
    EXPECT_NOTHING_SENT(bot.wire);
    QCOMPARE(bot.front.statuses, QStringList());

    // With a buddy added, the list that could not be stored is named.
    BuddyTree& stored = bot.session.lists().storedList();
    TreeSelection& storedSelection = bot.session.lists().storedSelection();
    storedSelection.select(stored.nodeAt(1));
    QVERIFY(!bot.session.addBuddy().isRejected());
    QCOMPARE(PartsOf(bot.session)
                 .list.finishLabelEdit(storedSelection.selectedNode()->id(), QStringLiteral("Zed")),
        EditResult::done());
    EXPECT_SENT(bot.wire, Cmd("toc_add_buddy Zed"));
    PartsOf(bot.session).list.storeList();
    EXPECT_NOTHING_SENT(bot.wire);
    QCOMPARE(bot.front.statuses.size(), 1);
    QVERIFY2(bot.front.lastStatus().startsWith(QStringLiteral("Buddy list not stored on the "
                                                              "server: at ")),
        qPrintable(bot.front.lastStatus()));
    QVERIFY(bot.front.lastStatus().contains(QStringLiteral("over the server's limit of 2048")));
}

void TestSession::shutDownSendsNothing()
{
    SignedOn bot;
    QVERIFY(PartsOf(bot.session).list.isStoreScheduled());
    bot.session.shutDown();
    QVERIFY(!PartsOf(bot.session).list.isStoreScheduled());
    QVERIFY(!bot.front.fakeSocket()->isConnected());
    EXPECT_NOTHING_SENT(bot.wire);
}

void TestSession::logoutKeepsListsAndCounter()
{
    SignedOn bot;
    bot.session.reconfigure([&](BotConfig& c) {
        c.rules.setSending(true);
        c.rules.setRecipients(QStringLiteral("alice"));
    });
    bot.front.serverSends(canned::UpdateBobOnline());
    QCOMPARE(bot.session.messagesSent(), 1);

    bot.session.logout();
    QCOMPARE(PartsOf(bot.session).connection.state(), ConnectionState::Closed);
    QCOMPARE(bot.front.lastStatus(), QStringLiteral("Logged out"));
    QCOMPARE(bot.session.lists().storedList().count(), 3);
    QCOMPARE(bot.session.lists().onlineList().count(), 2);
    QCOMPARE(bot.session.messagesSent(), 1);
    QCOMPARE(bot.session.config().rules.recipientsText(), QStringLiteral("alice"));
}

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
