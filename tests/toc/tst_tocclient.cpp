// The frame handler against a fake socket: exact frames in, exact frames out.
#include "buddylist/buddylists.h"
#include "session/sessionparts.h"
#include "support/canned.h"
#include "support/fakes.h"
#include "support/testbot.h"
#include "support/transcript.h"
#include "toc/pacer.h"
#include "toc/tocclient.h"
#include "transport/connection.h"

#include <QSignalSpy>
#include <QtTest>

using namespace brindle;
using namespace brindle::test;

namespace {

// The bot logged in as "Brindle Bot" / "secret" on a fake socket; the
// greeting is already out, so the transcript starts with the first frame.
struct Bot {
    // Declared first because the references and the transcript below are initialised from it, in
    // declaration order. Moving it down would bind them to an object that is not built yet.
    TestBot front;
    BotSession& session = front.session();
    FakeSocket& socket = *front.fakeSocket();
    TocClient& client = PartsOf(session).client;
    BuddyLists& lists = session.lists();
    // Built on the socket's own record of written bytes, so it sees frames whether the client, the
    // pacer or the connection caused them. A check takes the frames it looks at, which is why the
    // order of checks in a test matters.
    Transcript wire { socket.written };
    // The pacer's clock. No test here moves it, so the rate level only falls: from the full 6000,
    // three messages in a row give 5700, 5415 and 5144. That is high enough for them to go out at
    // once, and no test in this class sends more than three.
    qint64 nowMs = 0;

    // Clock and scheduler are replaced before the login, so that the pacer runs on the test's time
    // from the first frame of the connection.
    Bot()
    {
        // Injected frames are handed straight to ProcessFlap and skip the socket's byte stream. A
        // test that needs the bytes cut into frames by the connection has to use the socket's
        // receive instead.
        wire.handler
            = [this](qint32 type, const QByteArray& payload) { client.ProcessFlap(type, payload); };
        PartsOf(session).pacer.setClock([this] { return nowMs; });
        // The requested delay is thrown away, so a message the pacer holds back stays queued for
        // good. A test that sends enough messages to be paced would need a scheduler that pumps,
        // as the pacer's own tests have.
        PartsOf(session).pacer.setScheduler([](qint64) {});
        front.login();
        wire.skipAll();
        // What the connection itself reported is not this test's subject.
        front.statuses.clear();
    }

    // Loads a config and forgets the frames that answered it.
    void load(const QByteArray& config)
    {
        // The client answers within this call, so the frames are already in the transcript when
        // they are skipped on the next line.
        wire.injectData(config);
        wire.skipAll();
    }

    // The online tree in index order: groups by label, buddies as
    // "<index of parent>/<label>:<picture>".
    QString online() const
    {
        // Indexes run from 1 to count() inclusive. A Friends group at index 1 with Bob Smith under
        // it and no picture gives "Friends|1/Bob Smith:0"; with the away picture the last digit is
        // 4.
        const BuddyTree& tree = lists.onlineList();
        QStringList parts;
        for (int i = 1; i <= tree.count(); ++i) {
            const BuddyTree::Node* node = tree.nodeAt(i);
            // A group is written without its picture, so a change to a group's picture does not
            // show in this string. A test that cares must ask the node itself, as
            // buddyNamedLikeGroup does.
            if (node->isGroup())
                parts.append(node->label());
            else
                parts.append(QString::number(tree.indexOf(node->parent())) + QLatin1Char('/')
                    + node->label() + QLatin1Char(':') + QString::number(node->image()));
        }
        return parts.join(QLatin1Char('|'));
    }

    // A flat list in index order, without parents or pictures: it tells that a label was stored
    // and where it comes in the order, not which group it belongs to.
    QStringList setupLabels() const
    {
        QStringList labels;
        for (int i = 1; i <= lists.storedList().count(); ++i)
            labels.append(lists.storedList().nodeAt(i)->label());
        return labels;
    }
};

// " "b<first>" ... "b<last>"": the names of an add-buddy batch.
QByteArray Names(int first, int last)
{
    // Every name brings its own leading blank, so the result can be put directly behind a command
    // word. Names(1, 2) gives a blank, "b1" in quotes, a blank and "b2" in quotes; a first above
    // last gives nothing.
    QByteArray names;
    for (int i = first; i <= last; ++i)
        names += " \"b" + QByteArray::number(i) + '"';
    return names;
}

QByteArray AddBuddy(int first, int last)
{
    return Cmd("toc_add_buddy" + Names(first, last));
}

const QByteArray InitDone = Cmd("toc_init_done");
const QByteArray Caps = Cmd("toc_set_caps");
const QByteArray EmptyInfo = Cmd("toc_set_info \"\"");
// Matches only rules set to the recipient alice and the message "hi there". The HTML wrapper is
// added by the client and is not part of the configured text.
const QByteArray ImToAlice = Cmd("toc_send_im alice \"<HTML>hi there</HTML>\"");

// What an update does to the picture of a shown buddy.
enum PictureResult { ShowsAway, ShowsNone, PictureUnchanged };

} // namespace

// Qt Test runs the private slots in the order declared and calls a slot once for each row of the
// _data slot of the same name. No state crosses from one run to the next, because every test
// builds its own Bot.
class TestTocClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void signOnAnswer();
    void ignoredFrames_data();
    void ignoredFrames();
    void configBatches_data();
    void configBatches();
    void configLinesReachTheTrees();
    void buddyBeforeGroup();
    void configAgainDoesNotDouble();
    void profileEscaped();
    void commandWordsAnyCase_data();
    void commandWordsAnyCase();
    void framesAfterSignOnNotHeld();
    void serverErrors_data();
    void serverErrors();
    void error989AfterCapsKeepsSignOn();
    void presence_data();
    void presence();
    void pictureByUserClass_data();
    void pictureByUserClass();
    void doubledGroup();
    void buddyNamedLikeGroup();
    void newNodeBroughtIntoView();
    void departureNamedAsShown();
};

// The server's sign-on frame has to draw exactly two frames, in this order: a binary sign-on
// frame, then the toc_signon command as data. Both carry the screen name in lower case without
// blanks, "Brindle Bot" becoming "brindlebot".
void TestTocClient::signOnAnswer()
{
    Bot bot;
    bot.wire.inject(FlapSignOn, canned::ServerSignOn());

    // The last two bytes before the name are its length, 0x0a for the ten letters of "brindlebot",
    // so another login name would change them too. The explicit size of 8 is needed because the
    // literal holds zero bytes and would otherwise end at the first one.
    EXPECT_SENT(
        bot.wire, QByteArray("\x00\x00\x00\x01\x00\x01\x00\x0a", 8) + "brindlebot", FlapSignOn);
    // The first frame was taken by the check above, so a single frame must be left. Reading it
    // whole instead of comparing it at once is what lets the random digit be picked out.
    const QList<SentFrame> frames = bot.wire.takeAll();
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames[0].type, FlapData);
    // The authorizer port is a random digit 1..9 followed by 234.
    const QByteArray line = frames[0].payload;
    // The command word with its blank takes 11 characters and the host with its blank 20, so the
    // digit stands at index 31. A shorter line yields a zero character, which fails the next check
    // and prints the line instead of reading past its end.
    const char digit = line.size() > 31 ? line.at(31) : char(0);
    QVERIFY2(digit >= '1' && digit <= '9', line.constData());
    // The digit found is put back into the expected text, so that everything else is compared
    // exactly, down to the two blanks after the port. A digit of 7 makes the port 7234.
    QCOMPARE(line,
        QByteArray("toc_signon login.oscar.aol.com ") + digit
            + Cmd("234  brindlebot 0x270c005d311b english \"AOLInstantMessenger\""));
}

// Each row is turned away for a reason of its own: the frame type, the length or version of a
// sign-on, or the command word. Several carry a payload that would be answered in another setting,
// which shows that the frame type is judged too.
void TestTocClient::ignoredFrames_data()
{
    QTest::addColumn<qint32>("type");
    QTest::addColumn<QByteArray>("payload");

    QTest::newRow("keepalive") << qint32(FlapKeepAlive) << QByteArray();
    QTest::newRow("keepalive with bytes") << qint32(FlapKeepAlive) << canned::ServerSignOn();
    // Sizes are given because the literals contain zero bytes. Here the first four bytes are a
    // good version 1 and the fifth alone makes the frame unwelcome; the next two rows have too few
    // bytes and the right length with a wrong version.
    QTest::newRow("sign-on of 5 bytes") << qint32(FlapSignOn) << QByteArray("\0\0\0\1\0", 5);
    QTest::newRow("sign-on of 3 bytes") << qint32(FlapSignOn) << QByteArray("\0\0\1", 3);
    QTest::newRow("sign-on version 2") << qint32(FlapSignOn) << QByteArray("\0\0\0\2", 4);
    QTest::newRow("error frame") << qint32(FlapError) << QByteArray("x");
    QTest::newRow("unknown type") << qint32(9) << canned::SignOnMessage();
    QTest::newRow("empty data") << qint32(FlapData) << QByteArray();
    QTest::newRow("IM_IN") << qint32(FlapData) << QByteArray("IM_IN:bob:F:hello");
    QTest::newRow("EVILED") << qint32(FlapData) << QByteArray("EVILED:10:bob");
    QTest::newRow("NICK") << qint32(FlapData) << QByteArray("NICK:Brindle Bot");
    QTest::newRow("RVOUS_PROPOSE") << qint32(FlapData) << QByteArray("RVOUS_PROPOSE:bob:x:y:1");
    QTest::newRow("word only") << qint32(FlapData) << QByteArray("PAUSE");
    // The command word is what stands before the first colon. Here that is empty, so the CONFIG
    // behind it does not count.
    QTest::newRow("colon only") << qint32(FlapData) << QByteArray(":CONFIG");
    // The word has to match as a whole: CONFIGX starts like a known command and is still ignored.
    QTest::newRow("config word with more") << qint32(FlapData) << QByteArray("CONFIGX:g a");
}

void TestTocClient::ignoredFrames()
{
    QFETCH(qint32, type);
    QFETCH(QByteArray, payload);
    Bot bot;
    // The spy has to exist before the frame goes in, since the signal would be raised during the
    // injection and could not be seen afterwards.
    QSignalSpy signedOn(&bot.client, &TocClient::signedOn);
    bot.wire.inject(type, payload);
    // Ignored means no trace anywhere: no frame, notice or status, no pending write of the list
    // and no sign-on signal. A new visible effect of the client belongs in this set of checks.
    EXPECT_NOTHING_SENT(bot.wire);
    QVERIFY(bot.front.notices.isEmpty());
    QVERIFY(bot.front.statuses.isEmpty());
    QVERIFY(!PartsOf(bot.session).list.isStoreScheduled());
    QCOMPARE(signedOn.count(), 0);
}

// Names go out in batches of ten, and the capabilities go just before the last batch, however full
// that one is. After it come toc_init_done and the profile. 25 names therefore give 1 to 10, 11 to
// 20, the capabilities, then 21 to 25.
void TestTocClient::configBatches_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QList<QByteArray>>("frames");

    QTest::newRow("25 buddies") << canned::ConfigWithBuddies(25)
                                << QList<QByteArray> { AddBuddy(1, 10), AddBuddy(11, 20), Caps,
                                       AddBuddy(21, 25), InitDone, EmptyInfo };
    // Exactly ten names are one batch, and no empty second one follows. A full batch is not sent
    // early: until another name turns up it may be the last, which must come after the
    // capabilities.
    QTest::newRow("10 buddies") << canned::ConfigWithBuddies(10)
                                << QList<QByteArray> { Caps, AddBuddy(1, 10), InitDone, EmptyInfo };
    // The eleventh name pushes the first ten out ahead of the capabilities and then travels alone
    // behind them.
    QTest::newRow("11 buddies") << canned::ConfigWithBuddies(
        11) << QList<QByteArray> { AddBuddy(1, 10), Caps, AddBuddy(11, 11), InitDone, EmptyInfo };
    // The second batch is full as well, yet it stays behind the capabilities, because no 21st name
    // shows that another batch follows.
    QTest::newRow("20 buddies") << canned::ConfigWithBuddies(
        20) << QList<QByteArray> { AddBuddy(1, 10), Caps, AddBuddy(11, 20), InitDone, EmptyInfo };
    // Without a name the add-buddy goes bare: the server shows the bot to
    // those who watch it only after one.
    const QByteArray bare = Cmd("toc_add_buddy");
    QTest::newRow("no buddies") << QByteArray("CONFIG:{m 1\ng Friends\n}")
                                << QList<QByteArray> { Caps, bare, InitDone, EmptyInfo };
    QTest::newRow("empty config") << canned::ConfigEmpty()
                                  << QList<QByteArray> { Caps, bare, InitDone, EmptyInfo };
    QTest::newRow("no colon") << QByteArray("CONFIG")
                              << QList<QByteArray> { Caps, bare, InitDone, EmptyInfo };
    // The first character of a line decides its kind and the rest is the name, with or without a
    // blank between. So "bx:y" gives x:y and "bob" gives ob, while the line with a capital B is no
    // buddy line and is dropped. The colon in x:y survives because the message is split at the
    // first colon only.
    QTest::newRow("names lose blanks, keep case, colons kept")
        << QByteArray("CONFIG:g Friends\nb Bob Smith\nb  Amy \nbx:y\nB upper\nbob")
        << QList<QByteArray> { Caps, Cmd("toc_add_buddy \"BobSmith\" \"Amy\" \"x:y\" \"ob\""),
               InitDone, EmptyInfo };
    QTest::newRow("last line without line feed")
        << QByteArray("CONFIG:g Friends\nb carol")
        << QList<QByteArray> { Caps, Cmd("toc_add_buddy \"carol\""), InitDone, EmptyInfo };
}

void TestTocClient::configBatches()
{
    QFETCH(QByteArray, config);
    QFETCH(QList<QByteArray>, frames);
    Bot bot;
    QSignalSpy signedOn(&bot.client, &TocClient::signedOn);

    bot.wire.injectData(config);

    // Each check takes the next frame in turn, so the loop tests the order as well as the content.
    // Together with the check for nothing left, it also catches an extra frame.
    for (const QByteArray& frame : frames)
        EXPECT_SENT(bot.wire, frame);
    EXPECT_NOTHING_SENT(bot.wire);
    // The list is due to be stored and the sign-on reported even when the config held no names or
    // was empty.
    QVERIFY(PartsOf(bot.session).list.isStoreScheduled());
    QCOMPARE(signedOn.count(), 1);
}

void TestTocClient::configLinesReachTheTrees()
{
    // Carriage returns stay at the end of the values; groupadd and buddyadd
    // trim blanks only.
    Bot bot;
    // The lines are split at line feeds alone, so the carriage return stays part of each value.
    // The closing brace has no line ending and shows up in neither tree.
    bot.wire.injectData("CONFIG:{m 1\r\ng Friends\r\nb Bob Smith\r\nb amy\r\n}");

    EXPECT_SENT(bot.wire, Caps);
    // Only blanks are taken out of a name for the wire: "Bob Smith" loses the one inside, while
    // the carriage return goes out with the name.
    EXPECT_SENT(bot.wire, Cmd("toc_add_buddy \"BobSmith\r\" \"amy\r\""));
    QCOMPARE(bot.setupLabels(),
        (QStringList {
            QStringLiteral("Friends\r"), QStringLiteral("Bob Smith\r"), QStringLiteral("amy\r") }));
    // A config puts only groups into the online tree. The buddies appear there when an update
    // reports them, so this is the group alone although two names were stored.
    QCOMPARE(bot.online(), QStringLiteral("Friends\r"));
    QVERIFY(bot.front.errors.isEmpty());
}

void TestTocClient::buddyBeforeGroup()
{
    Bot bot;
    // The first name comes before any group line, so there is nowhere to store it. The reading
    // goes on: the later group and its buddy are taken as usual and the sign-on is completed.
    bot.wire.injectData("CONFIG:b early\ng Friends\nb bobsmith\n");

    EXPECT_SENT(bot.wire, Caps);
    // The two results differ on purpose of the test: "early" is announced to the server like any
    // other name, while the stored list checked below holds only the group and bobsmith.
    EXPECT_SENT(bot.wire, Cmd("toc_add_buddy \"early\" \"bobsmith\""));
    EXPECT_SENT(bot.wire, InitDone);
    // Raised while a server frame is handled: never holds the handler.
    QCOMPARE(
        bot.front.errors, QStringList { QStringLiteral("You need a group to add buddies to.") });
    QCOMPARE(
        bot.setupLabels(), (QStringList { QStringLiteral("Friends"), QStringLiteral("bobsmith") }));
}

void TestTocClient::configAgainDoesNotDouble()
{
    Bot bot;
    // Both configs go in before anything is checked, so the labels below are the sum of the two.
    // The frames of both answers are still waiting in the transcript, which is why the loop
    // expects the same four twice.
    bot.wire.injectData(canned::ConfigFriends());
    bot.wire.injectData(canned::ConfigFriends());

    QCOMPARE(bot.setupLabels(),
        (QStringList {
            QStringLiteral("Friends"), QStringLiteral("bobsmith"), QStringLiteral("carol") }));
    // Each config answers in full.
    const QByteArray add = Cmd("toc_add_buddy \"bobsmith\" \"carol\"");
    for (int round = 0; round < 2; ++round) {
        EXPECT_SENT(bot.wire, Caps);
        EXPECT_SENT(bot.wire, add);
        EXPECT_SENT(bot.wire, InitDone);
        EXPECT_SENT(bot.wire, EmptyInfo);
    }
    EXPECT_NOTHING_SENT(bot.wire);
    QVERIFY(PartsOf(bot.session).list.isStoreScheduled());
    QCOMPARE(bot.lists.permitDeny().mode, QStringLiteral("1"));
}

// The profile is escaped for a quoted TOC argument: brackets, braces, parentheses, dollar signs
// and backslashes get a backslash, while the markup is left alone. The two quotes come out
// differently: the one before "quoted" gets a backslash, the one a blank follows becomes &quot;.
// The é fits Latin-1 and goes as the byte E9, the euro sign does not and becomes &#8364;.
void TestTocClient::profileEscaped()
{
    Bot bot;
    // Has to happen before the config arrives, because the profile is sent as part of the answer
    // to it.
    bot.session.reconfigure([](BotConfig& c) {
        c.profile = QStringLiteral("<b>Bot</b> \"quoted\" (x) [y] {z} $5 a\\b caf\u00e9 \u20ac");
    });
    bot.wire.injectData(canned::ConfigEmpty());

    EXPECT_SENT(bot.wire, Caps);
    EXPECT_SENT(bot.wire, Cmd("toc_add_buddy"));
    EXPECT_SENT(bot.wire, InitDone);
    // A quote a blank follows would end the argument on the server.
    EXPECT_SENT(bot.wire,
        Cmd("toc_set_info \"<b>Bot</b> \\\"quoted&quot; \\(x\\) \\[y\\] \\{z\\} \\$5 a\\\\b "
            "caf\xe9 &#8364;\""));
}

// Both commands are matched without regard to case. SIGN_ON shows up as a notice and sends
// nothing, while CONFIG sends frames and raises no notice, so the two expectations in a row are
// never both filled.
void TestTocClient::commandWordsAnyCase_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QList<QByteArray>>("frames");
    QTest::addColumn<int>("notices");

    QTest::newRow("config lower") << QByteArray("config:g Friends\nb amy")
                                  << QList<QByteArray> { Caps, Cmd("toc_add_buddy \"amy\""),
                                         InitDone, EmptyInfo }
                                  << 0;
    QTest::newRow("config mixed") << QByteArray(
        "Config:") << QList<QByteArray> { Caps, Cmd("toc_add_buddy"), InitDone, EmptyInfo }
                                  << 0;
    QTest::newRow("sign_on lower") << QByteArray("sign_on:TOC1.0") << QList<QByteArray> {} << 1;
    QTest::newRow("sign_on mixed") << QByteArray("Sign_On:TOC1.0") << QList<QByteArray> {} << 1;
    // The text after the colon is not needed: the word alone raises the same single notice.
    QTest::newRow("sign_on without rest") << QByteArray("SIGN_ON") << QList<QByteArray> {} << 1;
}

void TestTocClient::commandWordsAnyCase()
{
    QFETCH(QByteArray, message);
    QFETCH(QList<QByteArray>, frames);
    QFETCH(int, notices);
    Bot bot;
    bot.wire.injectData(message);
    for (const QByteArray& frame : frames)
        EXPECT_SENT(bot.wire, frame);
    EXPECT_NOTHING_SENT(bot.wire);
    QCOMPARE(bot.front.notices.size(), notices);
}

void TestTocClient::framesAfterSignOnNotHeld()
{
    // SIGN_ON, CONFIG and an update in one arrival, each frame in one piece
    // of the same read: the notice is raised first and the rest is answered
    // while it is still open (the fake never closes it).
    Bot bot;
    // With the rules on, the buddy update at the end of the read has a visible result on the wire,
    // so the test can tell that the third frame was handled as well.
    bot.session.reconfigure([&](BotConfig& c) {
        c.rules.setSending(true);
        c.rules.setRecipients(QStringLiteral("alice"));
        c.rules.setMessage(QStringLiteral("hi there"));
    });
    // Stays -1 if the notice never comes, which the later comparison with 0 tells apart from a
    // notice that came before any frame went out.
    int framesAtNotice = -1;
    // This runs inside the handling of SIGN_ON. It takes whatever has been sent by then, so a
    // config answered too early would give a count above 0. With the expected 0 nothing is removed
    // and the checks further down find every frame.
    bot.front.onNotice = [&](const TestBot::Notice&) {
        framesAtNotice = static_cast<int>(bot.wire.takeAll().size());
    };

    // The three frames go through the socket as one block of bytes, so the connection has to cut
    // them apart itself, unlike in the tests that inject. They are numbered 1 to 3 as a server
    // would number them.
    bot.socket.receive(FlapFrame(FlapData, 1, canned::SignOnMessage())
        + FlapFrame(FlapData, 2, canned::ConfigFriends())
        + FlapFrame(FlapData, 3, canned::UpdateBobOnline()));

    QCOMPARE(framesAtNotice, 0);
    QCOMPARE(bot.front.notices,
        (QList<TestBot::Notice> {
            { QStringLiteral("Brindle"), QStringLiteral("Brindle Bot Logged In") } }));
    QCOMPARE(bot.front.pendingEventCalls, 0);
    EXPECT_SENT(bot.wire, Caps);
    EXPECT_SENT(bot.wire, Cmd("toc_add_buddy \"bobsmith\" \"carol\""));
    EXPECT_SENT(bot.wire, InitDone);
    EXPECT_SENT(bot.wire, EmptyInfo);
    EXPECT_SENT(bot.wire, ImToAlice);
    EXPECT_NOTHING_SENT(bot.wire);
    QCOMPARE(bot.front.statuses, QStringList { QStringLiteral("Signed on") });
}

// An empty last column also says that the connection stays up. Where it holds a line, the error
// has closed the connection, and the line tells whether and when the session tries again.
void TestTocClient::serverErrors_data()
{
    QTest::addColumn<qint32>("type");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("status");
    // What the session adds when the error ends the connection.
    QTest::addColumn<QStringList>("then");

    // A refused password ends the connection with no new attempt, since repeating the same login
    // could not succeed.
    QTest::newRow("bad password") << qint32(FlapData) << canned::ErrorBadPassword()
                                  << QStringLiteral("Error 980: Incorrect nickname or password")
                                  << QStringList { QStringLiteral(
                                         "Wrong screen name or password; not trying again") };
    QTest::newRow("not available")
        << qint32(FlapData) << canned::ErrorNotAvailable()
        << QStringLiteral("Error 901: bobsmith not currently available") << QStringList();
    QTest::newRow("too fast to") << qint32(FlapData) << QByteArray("ERROR:960:carol")
                                 << QStringLiteral(
                                        "Error 960: You are sending messages too fast to carol")
                                 << QStringList();
    QTest::newRow("dropped") << qint32(FlapData) << canned::ErrorTooFast()
                             << QStringLiteral("Error 903: A message has been dropped, you are "
                                               "exceeding the server speed limit")
                             << QStringList();
    // The code also picks the waiting time: after 983 the next attempt comes in 10 minutes, while
    // a plain sign-off by the server, in the last row, is followed by one after 2 seconds.
    QTest::newRow("too frequent") << qint32(FlapData) << QByteArray("error:983")
                                  << QStringLiteral("Error 983: You have been connecting and "
                                                    "disconnecting too frequently. Wait 10 minutes "
                                                    "and try again.")
                                  << QStringList { QStringLiteral(
                                         "The server says the bot signs on too often; trying "
                                         "again in 10 min (attempt 1)") };
    // The client has sent no capabilities yet, so 989 counts as a refused sign-on. After them the
    // same message is passed over, as error989AfterCapsKeepsSignOn shows.
    QTest::newRow("989 before sign-on: refused, an older session held?")
        << qint32(FlapData) << canned::ErrorInternal()
        << QStringLiteral("The server refused the sign-on (error 989); it may still hold an "
                          "older session of this name")
        << QStringList();
    // A text that names somebody gets "(unknown)" in the gap when the server leaves the argument
    // out.
    QTest::newRow("argument missing")
        << qint32(FlapData) << QByteArray("ERROR:901")
        << QStringLiteral("Error 901: (unknown) not currently available") << QStringList();
    // A code without a text of its own is still reported, with everything behind it in brackets.
    // The colon inside "odd:thing" is kept.
    QTest::newRow("unknown code") << qint32(FlapData) << QByteArray("ERROR:999:odd:thing")
                                  << QStringLiteral(
                                         "Error 999: The server reported an error (odd:thing)")
                                  << QStringList();
    QTest::newRow("no code") << qint32(FlapData) << QByteArray("ERROR")
                             << QStringLiteral("Error: The server reported an error")
                             << QStringList();
    QTest::newRow("markup stays text")
        << qint32(FlapData) << QByteArray("ERROR:901:<b>x</b>")
        << QStringLiteral("Error 901: <b>x</b> not currently available") << QStringList();
    // The literal is cut in two after \x01 because the b that follows is a hex digit and would be
    // read as part of the escape. The size of 17 covers ten characters up to the second colon,
    // five of the name and the two zero bytes, which must not be displayed.
    QTest::newRow("control characters shown, trailing NULs dropped")
        << qint32(FlapData)
        << QByteArray("ERROR:901:bo\x01"
                      "b\x7F\0\0",
               17)
        << QStringLiteral("Error 901: bo\\x01b\\x7F not currently available") << QStringList();
    // Nine characters and the zero byte make the size of 10. The zero byte must not become part of
    // the code, or 980 would not be recognised and the session would not stop trying.
    QTest::newRow("code ended by a NUL")
        << qint32(FlapData) << QByteArray("ERROR:980\0", 10)
        << QStringLiteral("Error 980: Incorrect nickname or password")
        << QStringList { QStringLiteral("Wrong screen name or password; not trying again") };
    // The code is read as a number, so 0980 is treated and displayed as 980.
    QTest::newRow("code with a leading zero")
        << qint32(FlapData) << QByteArray("ERROR:0980")
        << QStringLiteral("Error 980: Incorrect nickname or password")
        << QStringList { QStringLiteral("Wrong screen name or password; not trying again") };
    QTest::newRow("sign-off frame")
        << qint32(FlapSignOff) << QByteArray() << QStringLiteral("signed off by the server")
        << QStringList { QStringLiteral(
               "Connection lost (signed off by the server); trying again in 2 s (attempt 1)") };
}

void TestTocClient::serverErrors()
{
    QFETCH(qint32, type);
    QFETCH(QByteArray, payload);
    QFETCH(QString, status);
    QFETCH(QStringList, then);
    Bot bot;
    QSignalSpy errors(&bot.client, &TocClient::serverError);
    QSignalSpy signOffs(&bot.client, &TocClient::signedOffByServer);
    bot.wire.inject(type, payload);
    // The server's sign-off is said once, in the line of the loss.
    const bool signOff = type == FlapSignOff;
    // For a sign-off the expected list is therefore just the line about the lost connection. For
    // errors the line of the error comes first and what the session adds comes after it.
    const QStringList said = signOff ? QStringList {} : QStringList { status };
    QCOMPARE(bot.front.statuses, said + then);
    // Closed is expected even where another attempt is announced, because that attempt is still
    // waiting for its time.
    QCOMPARE(PartsOf(bot.session).connection.state(),
        then.isEmpty() ? ConnectionState::Connected : ConnectionState::Closed);
    // One frame raises exactly one of the two signals. The branch below relies on it: after a
    // sign-off there is no recorded error to read.
    QCOMPARE(errors.count() + signOffs.count(), 1);
    if (signOff) {
        QCOMPARE(signOffs.count(), 1);
    } else {
        // The signal has to carry enough to build the status line again: making the line from its
        // code and arguments must give the same text the front was shown.
        const auto error = errors.at(0).at(0).value<server::Error>();
        QCOMPARE(StatusLine(event::ServerError { error.code, error.args }), status);
    }
    EXPECT_NOTHING_SENT(bot.wire);
}

void TestTocClient::error989AfterCapsKeepsSignOn()
{
    Bot bot;
    QSignalSpy errors(&bot.client, &TocClient::serverError);
    QSignalSpy signedOn(&bot.client, &TocClient::signedOn);
    // The newest server answers what it cannot parse with 913 at any time.
    bot.wire.injectData("ERROR:913:internal server error");
    QCOMPARE(errors.count(), 0);
    // Answering the config sends the capabilities, and from that point the meaning of 989 changes.
    // The sign-on spy was set up earlier so that it catches this one.
    bot.load(canned::ConfigFriends());
    bot.wire.injectData(canned::ErrorInternal());
    bot.wire.injectData("ERROR:913:internal server error");

    // Neither the 989 nor the two 913 messages, one before and one after the config, may count as
    // an error or end the sign-on.
    QCOMPARE(signedOn.count(), 1);
    QCOMPARE(errors.count(), 0);
    // Told once a connection, whatever the server keeps answering.
    QCOMPARE(bot.front.statuses,
        QStringList { QStringLiteral(
            "The server did not understand a command (913: internal server error)") });
    QVERIFY(PartsOf(bot.session).connection.isConnected());

    // Other errors still count as errors after sign-on.
    bot.wire.injectData(canned::ErrorNotAvailable());
    // Tests that the tolerance is tied to the codes: 901 is still raised as an error on the same
    // connection.
    QCOMPARE(errors.count(), 1);

    // A new connection starts over: 989 before caps is a failed sign-on.
    PartsOf(bot.session)
        .connection.login(
            QStringLiteral("Brindle Bot"), QStringLiteral("secret"), QStringLiteral("127.0.0.1"));
    // The count goes from 1 to 2, so the client has forgotten that it sent capabilities on the
    // connection before. Without that, a refused second login would pass unnoticed.
    bot.wire.injectData(canned::ErrorInternal());
    QCOMPARE(errors.count(), 2);
    // Only the newest line is compared, because the new login can add lines of its own before it.
    QCOMPARE(bot.front.statuses.constLast(),
        QStringLiteral("The server refused the sign-on (error 989); it may still hold an older "
                       "session of this name"));
}

// In each row, the first two numbers are the states of the message box and the sound box, followed
// by recipient and message. The server messages are then played in order, and the last four
// columns are the result after all of them.
void TestTocClient::presence_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<int>("check1");
    QTest::addColumn<int>("check2");
    QTest::addColumn<QString>("text3");
    QTest::addColumn<QString>("text4");
    QTest::addColumn<QList<QByteArray>>("messages"); // server messages, in order
    QTest::addColumn<QList<QByteArray>>("sent");
    QTest::addColumn<QString>("counter");
    QTest::addColumn<QString>("online");
    QTest::addColumn<int>("sounds");

    const QByteArray friends = "CONFIG:{m 1\ng Friends\nb bobsmith\n}";
    const QString alice = QStringLiteral("alice");
    const QString hi = QStringLiteral("hi there");
    const QByteArray on = canned::UpdateBobOnline();
    const QByteArray away = canned::UpdateBobAway();
    const QByteArray off = canned::UpdateBobOffline();
    // Builds an update for a buddy who is online, with the class as the sixth field. The return
    // type is spelled out so that the result is a QByteArray even if Qt's string builder makes +
    // yield an expression that refers to temporaries.
    const auto withClass = [](const char* userClass) -> QByteArray {
        return QByteArray("UPDATE_BUDDY:Bob Smith:T:0:1700000000:0:") + userClass;
    };
    using L = QList<QByteArray>;
    const QString shown = QStringLiteral("Friends|1/Bob Smith:0");
    const QString shownAway = QStringLiteral("Friends|1/Bob Smith:4");

    QTest::newRow("sign-on sends, counts, adds")
        << friends << 1 << 0 << alice << hi << L { on } << L { ImToAlice } << "1" << shown << 0;
    // Only a buddy who is not yet shown counts as signing on. The second update finds him in the
    // tree, so it sends and counts nothing.
    QTest::newRow("second sign-on only pictures")
        << friends << 1 << 0 << alice << hi << L { on, on } << L { ImToAlice } << "1" << shown << 0;
    QTest::newRow("away") << friends << 1 << 0 << alice << hi << L { on, away } << L { ImToAlice }
                          << "1" << shownAway << 0;
    // The class " U" has two characters, so it is read without its blank. A single U remains,
    // which stands for present, whereas two of them in the next but one row mean away.
    QTest::newRow("away then U clears")
        << friends << 1 << 0 << alice << hi << L { on, away, withClass(" U") } << L { ImToAlice }
        << "1" << shown << 0;
    QTest::newRow("away then present clears")
        << friends << 1 << 0 << alice << hi << L { on, away, on } << L { ImToAlice } << "1" << shown
        << 0;
    QTest::newRow("UU is away") << friends << 1 << 0 << alice << hi << L { on, withClass("UU") }
                                << L { ImToAlice } << "1" << shownAway << 0;
    QTest::newRow("A O U is away")
        << friends << 1 << 0 << alice << hi << L { on, withClass("A O U") } << L { ImToAlice }
        << "1" << shownAway << 0;
    QTest::newRow("away at first sign-on") << friends << 1 << 0 << alice << hi << L { away }
                                           << L { ImToAlice } << "1" << shownAway << 0;
    QTest::newRow("AO clears") << friends << 1 << 0 << alice << hi << L { away, withClass("AO") }
                               << L { ImToAlice } << "1" << shown << 0;
    // The two classes take different paths to the same result. " o" is read without its blank and
    // " ou" by its third character, and a small letter is known on neither.
    QTest::newRow("small letters change nothing")
        << friends << 1 << 0 << alice << hi << L { away, withClass(" o"), withClass(" ou") }
        << L { ImToAlice } << "1" << shownAway << 0;
    QTest::newRow("other letters change nothing")
        << friends << 1 << 0 << alice << hi << L { away, withClass("OX"), withClass("") }
        << L { ImToAlice } << "1" << shownAway << 0;
    // An update without a class leaves the picture as it was, so the away picture from the first
    // message stays.
    QTest::newRow("no class field changes nothing")
        << friends << 1 << 0 << alice << hi << L { away, "UPDATE_BUDDY:Bob Smith:T" }
        << L { ImToAlice } << "1" << shownAway << 0;
    QTest::newRow("extra fields stay in field 6")
        << friends << 1 << 0 << alice << hi
        << L { "UPDATE_BUDDY:Bob Smith:T:0:1:0: OU:more:colons" } << L { ImToAlice } << "1"
        << shownAway << 0;
    // A missing online field counts as online, while a field that is there must be a capital T, as
    // the row with the small t shows.
    QTest::newRow("name only is a sign-on")
        << friends << 1 << 0 << alice << hi << L { "UPDATE_BUDDY:Bob Smith" } << L { ImToAlice }
        << "1" << shown << 0;
    // Two kinds of comparison meet here. As a buddy, "bob smith" and "BobSmith" are the one
    // already shown, so nothing is sent or added. The picture, however, goes to a node with
    // exactly the label in the update, and none matches.
    QTest::newRow("label differs in case: no picture")
        << friends << 1 << 0 << alice << hi
        << L { on, "UPDATE_BUDDY:bob smith:T:0:0:0: OU", "UPDATE_BUDDY:BobSmith:T:0:0:0: OU" }
        << L { ImToAlice } << "1" << shown << 0;
    QTest::newRow("sign-off removes")
        << friends << 1 << 0 << alice << hi << L { on, off } << L { ImToAlice } << "1"
        << "Friends" << 0;
    QTest::newRow("small t is a sign-off")
        << friends << 1 << 0 << alice << hi << L { on, "UPDATE_BUDDY:Bob Smith:t:0:0:0: O " }
        << L { ImToAlice } << "1"
        << "Friends" << 0;
    // The sign-off removes the node, and with it the reason to keep quiet: the next sign-on counts
    // as new and the counter reaches 2.
    QTest::newRow("sign-on after sign-off sends again")
        << friends << 1 << 0 << alice << hi << L { on, off, on } << L { ImToAlice, ImToAlice }
        << "2"
        << "Friends|1/Bob Smith:0" << 0;
    QTest::newRow("no message, sound")
        << friends << 0 << 1 << alice << hi << L { on } << L {} << "0" << shown << 1;
    QTest::newRow("grayed boxes count as off")
        << friends << 2 << 2 << alice << hi << L { on } << L {} << "0" << shown << 0;
    QTest::newRow("message and sound")
        << friends << 1 << 1 << alice << hi << L { on, on } << L { ImToAlice } << "1" << shown << 1;
    QTest::newRow("sound asked for with the message")
        << friends << 1 << 1 << alice << hi << L { on } << L { ImToAlice } << "1" << shown << 1;
    // A name that is not in the stored list has no effect, even with message and sound both on.
    QTest::newRow("not listed") << friends << 1 << 1 << alice << hi
                                << L { "UPDATE_BUDDY:Zed:T:0:0:0: O " } << L {} << "0"
                                << "Friends" << 0;
    // The group has the same name as the buddy once case and blanks are ignored, and it comes
    // first. The buddy must still be found below it, under the second group. The label "Bob smith"
    // is how the online tree shows a group stored as "Bob Smith".
    QTest::newRow("a group of that name coming first is no buddy")
        << QByteArray("CONFIG:g Bob Smith\ng Friends\nb bobsmith") << 1 << 0 << alice << hi
        << L { on } << L { ImToAlice } << "1"
        << "Bob smith|Friends|2/Bob Smith:0" << 0;
    // Both entries are the same name without blanks. The buddy goes under Work, which is group 1,
    // and one message is sent rather than two.
    QTest::newRow("listed twice: first group only")
        << QByteArray("CONFIG:g Work\nb bobsmith\ng Friends\nb bob smith") << 1 << 0 << alice << hi
        << L { on } << L { ImToAlice } << "1"
        << "Work|Friends|1/Bob Smith:0" << 0;
    // Without blanks and case the name is that of the group. A sign-off may remove a buddy only;
    // taking the group would take Bob Smith out of the tree with it.
    QTest::newRow("sign-off named like a group leaves the group")
        << friends << 1 << 0 << alice << hi << L { on, "UPDATE_BUDDY:F riends:F:0:0:0:   " }
        << L { ImToAlice } << "1" << shown << 0;
    // A second config in between leaves the online tree as it is. Bob Smith is still shown, so his
    // next update is no new sign-on and no second message goes out.
    QTest::newRow("still shown from an earlier connection")
        << friends << 1 << 0 << alice << hi << L { on, friends, on } << L { ImToAlice } << "1"
        << "Friends|1/Bob Smith:0" << 0;
    // Blanks are removed all through the recipient, but the capitals stay: " Al Ice " becomes
    // AlIce.
    QTest::newRow("recipient with blanks goes out compact")
        << friends << 1 << 0 << QStringLiteral(" Al Ice ") << hi << L { on }
        << L { Cmd("toc_send_im AlIce \"<HTML>hi there</HTML>\"") } << "1" << shown << 0;
    // A comma between blanks leaves no name. Nothing is sent and the counter stays at 0, but the
    // sound does not depend on a message having gone out.
    QTest::newRow("no recipient: nothing sent, the sound still plays")
        << friends << 1 << 1 << QStringLiteral(" , ") << hi << L { on } << L {} << "0" << shown
        << 1;
    QTest::newRow("empty recipient: nothing sent")
        << friends << 1 << 0 << QString() << hi << L { on } << L {} << "0" << shown << 0;
    // The quote before hi gets a backslash, the one after it becomes &quot; because a blank
    // follows.
    QTest::newRow("body escaped") << friends << 1 << 0 << alice
                                  << QStringLiteral("say \"hi\" \\o/ ($5) [x] {y}") << L { on }
                                  << L { Cmd("toc_send_im alice \"<HTML>say \\\"hi&quot; \\\\o/ "
                                             "\\(\\$5\\) \\[x\\] \\{y\\}</HTML>\"") }
                                  << "1" << shown << 0;
    // The emoji takes two UTF-16 units in the string and still has to come out as one reference,
    // &#128512;, not as one for each half.
    QTest::newRow("body beyond Latin-1")
        << friends << 1 << 0 << alice << QStringLiteral("caf\u00e9 \u20ac \U0001F600") << L { on }
        << L { Cmd("toc_send_im alice \"<HTML>caf\xe9 &#8364; &#128512;</HTML>\"") } << "1" << shown
        << 0;
    // The 37 are what surrounds the text: 25 characters up to and including <HTML>, 3 dots, 7 for
    // </HTML>, the closing quote and the ending zero byte. That leaves 2011 of the 2100 letters
    // and makes the whole command exactly 2048 bytes long.
    QTest::newRow("body too long: cut to fit, sent, counted")
        << friends << 1 << 0 << alice << QString(2100, QLatin1Char('x')) << L { on }
        << L { Cmd("toc_send_im alice \"<HTML>" + QByteArray(2048 - 37, 'x') + "...</HTML>\"") }
        << "1" << shown << 0;
}

void TestTocClient::presence()
{
    QFETCH(QByteArray, config);
    QFETCH(int, check1);
    QFETCH(int, check2);
    QFETCH(QString, text3);
    QFETCH(QString, text4);
    QFETCH(QList<QByteArray>, messages);
    QFETCH(QList<QByteArray>, sent);
    QFETCH(QString, counter);
    QFETCH(QString, online);
    QFETCH(int, sounds);

    Bot bot;
    // Only 1 (on) counts: a grayed box (2) is off, as the window passes it.
    bot.session.reconfigure([&](BotConfig& c) {
        c.rules.setSending(check1 == 1);
        c.rules.setSound(check2 == 1);
        c.rules.setRecipients(text3);
        c.rules.setMessage(text4);
    });
    // The rules are set before this, as they would be in a running bot. Loading makes no buddy
    // online, so no message can be sent yet.
    bot.load(config);

    // The frames that answer a config are not part of what the row expects.
    QList<QByteArray> frames;
    const auto collect = [&] {
        for (const SentFrame& frame : bot.wire.takeAll())
            frames.append(frame.payload);
    };
    // Frames are collected before the next message goes in. If that message is a config, its
    // answer is skipped as a whole, and a message sent earlier would be lost with it unless it had
    // been taken first.
    for (const QByteArray& message : messages) {
        collect();
        bot.wire.injectData(message);
        if (message.startsWith("CONFIG"))
            bot.wire.skipAll();
    }
    // The loop collects at its start, so what the last message caused is still waiting here.
    collect();
    EXPECT_NOTHING_SENT(bot.wire);

    QCOMPARE(frames, sent);
    QCOMPARE(QString::number(bot.session.messagesSent()), counter);
    QCOMPARE(bot.online(), online);
    QCOMPARE(bot.front.sounds, sounds);
    QVERIFY(bot.front.errors.isEmpty());
}

// The user class decides the picture of a shown buddy. A class of three
// characters is read by position (the third: 'U' away, a blank present);
// any other is read with its spaces removed. Every row starts once from no
// picture and once from the away picture.
void TestTocClient::pictureByUserClass_data()
{
    // Several rows differ by one character, to pin down which reading applies. " U " has a blank
    // in third place and is present in spite of its U, while "OU" has only two characters and is
    // away. " Ou" fails by position and is not tried again without its blank, so the picture
    // stays.
    QTest::addColumn<QByteArray>("userClass");
    QTest::addColumn<int>("result");
    QTest::newRow("AOL user, unconfirmed, present") << QByteArray("AU ") << int(ShowsNone);
    QTest::newRow("present") << QByteArray(" O ") << int(ShowsNone);
    QTest::newRow("away") << QByteArray(" OU") << int(ShowsAway);
    QTest::newRow("unconfirmed, away") << QByteArray(" UU") << int(ShowsAway);
    QTest::newRow("unconfirmed, present") << QByteArray(" U ") << int(ShowsNone);
    QTest::newRow("mobile, present") << QByteArray(" C ") << int(ShowsNone);
    QTest::newRow("mobile, away") << QByteArray(" CU") << int(ShowsAway);
    QTest::newRow("AOL, mobile, away") << QByteArray("ACU") << int(ShowsAway);
    QTest::newRow("three, small u") << QByteArray(" Ou") << int(PictureUnchanged);
    QTest::newRow("two letters, away") << QByteArray("OU") << int(ShowsAway);
    QTest::newRow("one letter") << QByteArray("O") << int(ShowsNone);
    QTest::newRow("two letters, present") << QByteArray("AO") << int(ShowsNone);
    QTest::newRow("blank and O") << QByteArray(" O") << int(ShowsNone);
    QTest::newRow("four, away") << QByteArray("A OU") << int(ShowsAway);
    QTest::newRow("other letters") << QByteArray("OX") << int(PictureUnchanged);
    QTest::newRow("empty") << QByteArray("") << int(PictureUnchanged);
}

void TestTocClient::pictureByUserClass()
{
    QFETCH(QByteArray, userClass);
    QFETCH(int, result);
    // One start would not be enough. From no picture, a class that clears looks the same as one
    // that changes nothing; from the away picture, the same is true of a class that sets away.
    for (const int before : { int(NoPicture), int(PictureAway) }) {
        Bot bot;
        bot.load(canned::ConfigFriends());
        bot.wire.injectData(canned::UpdateBobOnline());
        BuddyTree& online = bot.lists.onlineList();
        const auto shown = online.findByLabel(QStringLiteral("Bob Smith"));
        QCOMPARE(shown.size(), std::size_t(1));
        // Sets the picture directly in the tree, past the client, so that the start does not
        // depend on the rules being tested.
        online.setImages(shown.front(), before, before);

        bot.wire.injectData("UPDATE_BUDDY:Bob Smith:T:0:1700000000:0:" + userClass);
        // An unchanged picture means whatever this pass started with, so the expectation differs
        // between the two passes in that case alone.
        const int expected = result == ShowsAway ? int(PictureAway)
            : result == ShowsNone                ? int(NoPicture)
                                                 : before;
        // Read through the node found before the update, so the update must change that node and
        // not put a new one in its place. Picture and selected picture have to change together, or
        // a selected row would show the old state.
        QCOMPARE(shown.front()->image(), expected);
        QCOMPARE(shown.front()->selectedImage(), expected);
    }
}

void TestTocClient::doubledGroup()
{
    // An online tree that holds a group twice: every copy gets the buddy, and
    // a sign-off takes only the node with the lower index.
    Bot bot;
    bot.session.reconfigure([&](BotConfig& c) {
        c.rules.setSending(true);
        c.rules.setRecipients(QStringLiteral("alice"));
        c.rules.setMessage(QStringLiteral("hi there"));
    });
    bot.load(canned::ConfigFriends());
    // Added straight to the tree, because "fri ends" is the same name as Friends without its
    // blank. The two pictures are the normal and the selected one.
    QVERIFY(bot.lists.onlineList().addTopLevel(
        QStringLiteral("fri ends"), PictureCollapsed, PictureCollapsed));

    bot.wire.injectData(canned::UpdateBobOnline());
    // Two nodes are added below, but it is one buddy signing on, so one message is sent.
    EXPECT_SENT(bot.wire, ImToAlice);
    QCOMPARE(bot.online(), QStringLiteral("Friends|fri ends|1/Bob Smith:0|2/Bob Smith:0"));

    bot.wire.injectData(canned::UpdateBobOnline());
    EXPECT_NOTHING_SENT(bot.wire);

    bot.wire.injectData(canned::UpdateBobOffline());
    QCOMPARE(bot.online(), QStringLiteral("Friends|fri ends|2/Bob Smith:0"));
    // One copy is left, so the buddy still counts as shown. The update changes the picture of that
    // copy, does not put him back under the first group and sends nothing.
    bot.wire.injectData(canned::UpdateBobAway());
    QCOMPARE(bot.online(), QStringLiteral("Friends|fri ends|2/Bob Smith:4"));
    EXPECT_NOTHING_SENT(bot.wire);
    QCOMPARE(QString::number(bot.session.messagesSent()), QStringLiteral("1"));
}

// A buddy bob listed after a group Bob: his presence is his own, the group
// and its buddies are left alone, and a buddy of that group is not taken
// for new when her presence changes.
void TestTocClient::buddyNamedLikeGroup()
{
    Bot bot;
    bot.session.reconfigure([&](BotConfig& c) {
        c.rules.setSending(true);
        c.rules.setRecipients(QStringLiteral("carol"));
        c.rules.setMessage(QStringLiteral("hi"));
    });
    // The order matters: the group Bob stands before the buddy bob, so a search by name that takes
    // the first match would end at the group.
    bot.load("CONFIG:{m 1\ng Bob\nb alice\ng Friends\nb bob\n}");
    const QByteArray im = Cmd("toc_send_im carol \"<HTML>hi</HTML>\"");
    const auto update = [](const char* name, const char* online, const char* idle) -> QByteArray {
        return QByteArray("UPDATE_BUDDY:") + name + ':' + online + ":0:1700000000:" + idle + ": O ";
    };

    bot.wire.injectData(update("alice", "T", "0"));
    EXPECT_SENT(bot.wire, im);
    bot.wire.injectData(update("bob", "T", "0"));
    EXPECT_SENT(bot.wire, im);
    QCOMPARE(bot.online(), QStringLiteral("Bob|Friends|1/alice:0|2/bob:0"));
    bot.wire.injectData(update("bob", "F", "0"));
    QCOMPARE(bot.online(), QStringLiteral("Bob|Friends|1/alice:0"));
    // Alice is already shown and only becomes idle. A message for her would turn up as an extra
    // frame in the check for nothing sent a few lines down.
    bot.wire.injectData(update("alice", "T", "5"));
    bot.wire.injectData(update("bob", "T", "0"));
    EXPECT_SENT(bot.wire, im);
    // Written as the group is: the group keeps its picture.
    bot.wire.injectData("UPDATE_BUDDY:Bob:T:0:1700000000:0: OU");
    EXPECT_NOTHING_SENT(bot.wire);
    // The class said away, and "Bob" is exactly the label of this node. Its collapsed picture
    // would be overwritten if groups were not left out.
    const BuddyTree::Node* group = bot.lists.onlineList().nodeAt(1);
    QCOMPARE(group->image(), int(PictureCollapsed));
    QCOMPARE(group->selectedImage(), int(PictureCollapsed));

    QStringList changes;
    // Each change is written as the number of its kind, the buddy and the group, so that kinds,
    // names and order can be compared in one go.
    for (const PresenceChange& change : bot.front.presenceChanges()) {
        changes.append(QString::number(int(change.kind)) + QLatin1Char(' ') + change.buddy
            + QLatin1Char('/') + change.group);
        // The rules and the history look the change up by these.
        QCOMPARE(change.buddyKey, NameKey::of(change.buddy));
        QCOMPARE(change.groupKey, NameKey::of(change.group));
    }
    using K = PresenceEvent;
    const auto line = [](K kind, const char* who) -> QString {
        return QString::number(int(kind)) + QLatin1Char(' ') + QLatin1StringView(who);
    };
    // The last entry is an away change for the buddy under Friends, found without regard to case
    // and named "Bob" as the update wrote it. The group Bob has no entry of its own.
    QCOMPARE(changes,
        QStringList({ line(K::SignOn, "alice/Bob"), line(K::SignOn, "bob/Friends"),
            line(K::SignOff, "bob/Friends"), line(K::Idle, "alice/Bob"),
            line(K::SignOn, "bob/Friends"), line(K::Away, "Bob/Friends") }));
    // The buddy's picture is still 0, because his label is "bob" and the update said "Bob": the
    // change is reported, but the picture needs the exact label.
    QCOMPARE(bot.online(), QStringLiteral("Bob|Friends|1/alice:0|2/bob:0"));
    // Three sign-ons: alice, bob, and bob again after his sign-off. The idle and the away change
    // add nothing.
    QCOMPARE(bot.session.messagesSent(), 3);
}

// A buddy who signs on is a buddy row added under the group: what the
// window's view follows, once the update has reached the tree.
void TestTocClient::newNodeBroughtIntoView()
{
    Bot bot;
    bot.load(canned::ConfigFriends());
    BuddyTree& online = bot.lists.onlineList();
    // Attached after the config has been loaded, because the groups are inserted by then and would
    // be counted as well.
    QSignalSpy added(&online, &QAbstractItemModel::rowsInserted);
    bot.wire.injectData(canned::UpdateBobOnline());
    QCOMPARE(added.count(), 1);
    // The signal's arguments are the parent, the first row and the last row. First and last must
    // be equal, which means that a single row was inserted.
    const auto group = added.at(0).at(0).value<QModelIndex>();
    const int row = added.at(0).at(1).toInt();
    QCOMPARE(added.at(0).at(2).toInt(), row);
    QCOMPARE(online.nodeFromIndex(group)->label(), QStringLiteral("Friends"));
    // The node is looked up from the row the signal gave, as a view would do it, so the row number
    // must fit the tree after the insertion.
    const BuddyTree::Node* bob = online.nodeFromIndex(online.index(row, 0, group));
    QCOMPARE(bob->label(), QStringLiteral("Bob Smith"));
    QCOMPARE(bob->selectedImage(), int(NoPicture));
}

// The server names a departing buddy by the normalized name; every event
// names the buddy as the sign-on showed them.
void TestTocClient::departureNamedAsShown()
{
    Bot bot;
    bot.load(canned::ConfigFriends());
    // Attached before both updates, so entry 0 is the sign-on and entry 1 the departure.
    QSignalSpy changes(&PartsOf(bot.session).online, &OnlineList::presenceChanged);
    bot.wire.injectData(canned::UpdateBobOnline());
    bot.wire.injectData("UPDATE_BUDDY:bobsmith:F:0:0:0:   ");
    QCOMPARE(changes.count(), 2);
    const auto left = changes.at(1).at(0).value<PresenceChange>();
    QCOMPARE(left.kind, PresenceEvent::SignOff);
    // The update said "bobsmith", so the name must come from the node that was shown, and has to
    // be read before that node is removed.
    QCOMPARE(left.buddy, QStringLiteral("Bob Smith"));
    QCOMPARE(left.group, QStringLiteral("Friends"));
    QCOMPARE(bot.online(), QStringLiteral("Friends"));
}

// Runs the tests under a QCoreApplication, so no display is needed. The tree can still be tested,
// because item models do not depend on widgets.
QTEST_GUILESS_MAIN(TestTocClient)
#include "tst_tocclient.moc"
