// Which presence changes send what to whom: each event from each prior state
// (across a reconnect too), the template's placeholders and the recipients,
// on a fake socket and a manual timeline, read back off the wire.
#include "protocol/toccommands.h"
#include "session/sessionparts.h"
#include "support/canned.h"
#include "support/flapframe.h"
#include "support/manualtimeline.h"
#include "support/testbot.h"
#include "support/transcript.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace brindle;
using namespace brindle::test;

namespace {

// The same events as AllPresenceEvents, in the list form that setEvents() takes, so that a test
// can make each kind of event send.
const QList<PresenceEvent> AllSix(std::begin(AllPresenceEvents), std::end(AllPresenceEvents));

// One bot on a fake socket, driven by hand. The order of the members matters: front is given the
// address of time, and session and socket are references obtained from front, so each must come
// after what it uses.
struct Rig {
    ManualTimeline time;
    TestBot front { {}, &time };
    BotSession& session = front.session();
    FakeSocket& socket = *front.fakeSocket();
    // One entry per presence change the session reported: kind, buddy, group and the number of
    // messages planned for it. The count comes from the plan, so it does not depend on what has
    // been written to the socket yet.
    QList<std::tuple<PresenceEvent, QString, QString, int>> events;

    Rig()
    {
        // A fixed random value makes the reconnect delay the same in every run; events() relies on
        // it when it advances a set 2000 ms after a drop.
        PartsOf(session).supervisor.policy().setRandom([] { return 0.5; });
        // Tests that expect messages need sending switched on; runsTheProgramWithTheEvent()
        // switches it off again for itself.
        session.reconfigure([&](BotConfig& c) { c.rules.setSending(true); });
        // The lambda holds this Rig's address, so a Rig has to stay where it was built.
        QObject::connect(&session, &BotSession::eventOccurred, [this](const SessionEvent& event) {
            // A session event is a variant; get_if gives null for the kinds that are not presence
            // changes, and those are not recorded.
            const auto* presence = std::get_if<event::Presence>(&event);
            if (!presence)
                return;
            events.append({ presence->change.kind, presence->change.buddy, presence->change.group,
                int(presence->plan.messages.size()) });
        });
    }

    // Plays the server's half of the sign-on only. After a dropped connection it is called without
    // start(), because the session connects again by itself.
    void signOn(const QByteArray& config) { front.serverSignsOn(config); }

    void start(const QByteArray& config)
    {
        QVERIFY(front.login(QStringLiteral("127.0.0.1")));
        signOn(config);
    }

    void report(const QByteArray& update) { front.serverSends(update); }

    // Every toc_send_im written so far, in order.
    QList<QByteArray> ims() const { return front.imsWritten(); }
};

// An online report of Bob. Bob(" OU", 5) gives "UPDATE_BUDDY:Bob Smith:T:0:1700000000:5: OU": idle
// for 5 minutes, with the U in the class marking him away. Keeping the default since means the
// same stay online; another value after a reconnect means that he signed on anew.
QByteArray Bob(const QByteArray& cls, int idle, int since = 1700000000)
{
    return "UPDATE_BUDDY:Bob Smith:T:0:" + QByteArray::number(since) + ':'
        + QByteArray::number(idle) + ':' + cls;
}

QStringList Said(std::initializer_list<const char*> words)
{
    QStringList said;
    for (const char* word : words)
        said.append(QString::fromLatin1(word));
    return said;
}

} // namespace

class TestNotify : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs a slot once for each row of the slot that has the same name plus _data, so the
    // two names must be changed together.
    void events_data();
    void events();
    void defaultsAreTodaysBytes();
    void runsTheProgramWithTheEvent_data();
    void runsTheProgramWithTheEvent();
    void templateAndRecipients_data();
    void templateAndRecipients();
    void tooManyRecipientsSendToTheFirstTen();
    void longMessagesCutAndSaidOnce();
    void changedTextOrRecipientGoesOutAsChanged();
};

void TestNotify::events_data()
{
    // What the server reports of Bob, in order ("drop": the connection is
    // lost and the bot signs on again); the events that follow.
    QTest::addColumn<QList<QByteArray>>("reports");
    // The events by their {event} text, not by kind: events() compares them with the text of the
    // messages sent.
    QTest::addColumn<QStringList>("said");

    using R = QList<QByteArray>;
    const QByteArray off = canned::UpdateBobOffline();
    QTest::newRow("signs on") << R { Bob(" O ", 0) } << Said({ "signed on" });
    // The first report of a buddy gives a sign-on alone, even when he is already away; the away
    // state is still remembered for the next report.
    QTest::newRow("signs on away: no back") << R { Bob(" OU", 0) } << Said({ "signed on" });
    QTest::newRow("signs off") << R { Bob(" O ", 0), off } << Said({ "signed on", "signed off" });
    QTest::newRow("offline, never shown: nothing") << R { off } << QStringList();
    QTest::newRow("away, then back") << R { Bob(" O ", 0), Bob(" OU", 0), Bob(" O ", 0) }
                                     << Said({ "signed on", "went away", "is back" });
    QTest::newRow("goes away") << R { Bob(" O ", 0), Bob(" OU", 0) }
                               << Said({ "signed on", "went away" });
    // The second away report also carries 3 idle minutes, so it brings "went idle" but no second
    // "went away".
    QTest::newRow("away twice: once") << R { Bob(" O ", 0), Bob(" OU", 0), Bob(" OU", 3) }
                                      << Said({ "signed on", "went away", "went idle" });
    QTest::newRow("an unreadable class keeps away")
        << R { Bob(" OU", 0), Bob("??", 0), Bob(" O ", 0) } << Said({ "signed on", "is back" });
    QTest::newRow("idle, then not") << R { Bob(" O ", 0), Bob(" O ", 7), Bob(" O ", 0) }
                                    << Said({ "signed on", "went idle", "is no longer idle" });
    // What counts is whether the minutes are zero, not how many there are: 7 down to 3 is no
    // change. Being idle at the first report adds no event to the sign-on either.
    QTest::newRow("idle less: still idle")
        << R { Bob(" O ", 7), Bob(" O ", 3) } << Said({ "signed on" });
    // One report can end two states; the return from away is told before the end of idle.
    QTest::newRow("away and idle, both end at once") << R { Bob(" OU", 9),
        Bob(" O ", 0) } << Said({ "signed on", "is back", "is no longer idle" });
    // The state from before the loss is kept and compared with the first report after it. The
    // sign-on time is the same in both, so Bob counts as having stayed online.
    QTest::newRow("back while the bot was away")
        << R { Bob(" OU", 0), "drop", Bob(" O ", 0) } << Said({ "signed on", "is back" });
    QTest::newRow("no longer idle while the bot was away")
        << R { Bob(" O ", 5), "drop", Bob(" O ", 0) } << Said({ "signed on", "is no longer idle" });
    QTest::newRow("went idle while the bot was away")
        << R { Bob(" O ", 0), "drop", Bob(" O ", 5) } << Said({ "signed on", "went idle" });
    QTest::newRow("went away while the bot was away")
        << R { Bob(" O ", 0), "drop", Bob(" OU", 0) } << Said({ "signed on", "went away" });
    // The same reports as in the row "back while the bot was away", except for the sign-on time:
    // 1700009999 instead of 1700000000 turns "is back" into a second "signed on".
    QTest::newRow("signed on again while the bot was away: a sign-on, not back")
        << R { Bob(" OU", 0), "drop", Bob(" O ", 0, 1700009999) }
        << Said({ "signed on", "signed on" });
    // No report of Bob follows the new sign-on, so "wait" lets the time for confirming him run
    // out. He is then forgotten without a "signed off".
    QTest::newRow("gone while the bot was away: dropped without a word")
        << R { Bob(" O ", 0), "drop", "wait" } << Said({ "signed on" });
    QTest::newRow("not listed: nothing")
        << R { "UPDATE_BUDDY:Stranger:T:0:1:0: O ", "UPDATE_BUDDY:Stranger:F:0:0:0: O " }
        << QStringList();
}

void TestNotify::events()
{
    QFETCH(QList<QByteArray>, reports);
    QFETCH(QStringList, said);
    Rig rig;
    // The template names the buddy, the event and the group, so each message on the wire shows
    // which change caused it. All events are switched on, since by default only a sign-on sends.
    rig.session.reconfigure([&](BotConfig& c) {
        c.rules.setRecipients(QStringLiteral("alice"));
        c.rules.setMessage(QStringLiteral("{buddy} {event} ({group})"));
        c.rules.setEvents(AllSix);
    });
    rig.start(canned::ConfigFriends());
    for (const QByteArray& report : reports) {
        if (report == "drop") {
            rig.socket.dropConnection();
            // Long enough for the reconnect delay to run out with the fixed random value; only
            // then is there a new connection for the server to sign on.
            rig.time.advance(2000);
            rig.signOn(canned::ConfigFriends());
        } else if (report == "wait") {
            rig.time.advance(BotSession::PresenceConfirmMs);
        } else {
            rig.report(report);
        }
    }
    // Messages are paced, so the clock has to move on before the later ones are written.
    rig.time.advance(60'000);
    QList<QByteArray> expected;
    for (const QString& event : said) {
        expected.append(TocCommand::SendIm(QStringLiteral("alice"),
            QStringLiteral("Bob Smith ") + event + QStringLiteral(" (Friends)")));
    }
    // The whole list is compared, so an extra message or a wrong order fails as well as a missing
    // one.
    QCOMPARE(rig.ims(), expected);
    QCOMPARE(rig.events.size(), said.size());
    for (const auto& [event, name, group, queued] : rig.events) {
        QCOMPARE(name, QStringLiteral("Bob Smith"));
        QCOMPARE(group, QStringLiteral("Friends"));
        // With one recipient, each event plans exactly one message.
        QCOMPARE(queued, 1);
    }
    QCOMPARE(rig.session.messagesSent(), said.size());
}

void TestNotify::defaultsAreTodaysBytes()
{
    // A user who changed nothing: only the sign-on sends, the message as it
    // stands (no placeholders), to the one recipient, compacted.
    Rig rig;
    // Events and sound are left unset on purpose, since their defaults are what is tested here.
    rig.session.reconfigure([&](BotConfig& c) {
        c.rules.setRecipients(QStringLiteral("Alice Liddell"));
        c.rules.setMessage(QStringLiteral("Ping {from} the bot $1"));
    });
    rig.start(canned::ConfigFriends());
    // Four changes come after this sign-on: back, no longer idle and signed off send nothing by
    // default, so one message is expected in all.
    rig.report(Bob(" OU", 5));
    rig.report(Bob(" O ", 0));
    rig.report(canned::UpdateBobOffline());
    rig.time.advance(60'000);
    // {from} is no placeholder and stays in the text; its braces and the $ are escaped with
    // backslashes for the wire. The recipient loses the space in the name.
    QCOMPARE(rig.ims(),
        QList<QByteArray> {
            Cmd("toc_send_im AliceLiddell \"<HTML>Ping \\{from\\} the bot \\$1</HTML>\"") });
    QCOMPARE(rig.front.sounds, 0);
}

void TestNotify::templateAndRecipients_data()
{
    QTest::addColumn<QString>("recipients");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QList<QByteArray>>("ims");

    QTest::newRow("two recipients, in order")
        << QStringLiteral("carol, Alice Liddell") << QStringLiteral("{buddy} {event}")
        << QList<QByteArray> { Cmd("toc_send_im carol \"<HTML>Bob Smith signed on</HTML>\""),
               Cmd("toc_send_im AliceLiddell \"<HTML>Bob Smith signed on</HTML>\"") };
    // {buddy} among the recipients stands for the buddy the event is about. Names that differ only
    // in case are one recipient, written as first given.
    QTest::newRow("the buddy themselves, duplicates once")
        << QStringLiteral("{buddy}, alice, ALICE") << QStringLiteral("hi {buddy}")
        << QList<QByteArray> { Cmd("toc_send_im BobSmith \"<HTML>hi Bob Smith</HTML>\""),
               Cmd("toc_send_im alice \"<HTML>hi Bob Smith</HTML>\"") };
    // "bob smith" and the name put in for {buddy} are the same person once case and spaces are
    // ignored, so the first of them stands and the other is dropped.
    QTest::newRow("the buddy also named: one message")
        << QStringLiteral("{buddy}, bob smith, alice") << QStringLiteral("hi")
        << QList<QByteArray> { Cmd("toc_send_im BobSmith \"<HTML>hi</HTML>\""),
               Cmd("toc_send_im alice \"<HTML>hi</HTML>\"") };
    QTest::newRow("an empty message: the empty body") << QStringLiteral(
        "alice") << QString() << QList<QByteArray> { Cmd("toc_send_im alice \"<HTML></HTML>\"") };
    // Placeholders are filled in first and the result is escaped after that: "{{x}}" becomes
    // "{x}", then "\{x\}". The unknown {other} stays as typed.
    QTest::newRow("braces and escaping")
        << QStringLiteral("alice") << QStringLiteral("{{x}} [{group}] ${other}")
        << QList<QByteArray> { Cmd(
               "toc_send_im alice \"<HTML>\\{x\\} \\[Friends\\] \\$\\{other\\}</HTML>\"") };
    // A character within Latin-1 goes out as its one byte, E9 here; one beyond it becomes a
    // numeric reference: U+4E2D is 20013 in decimal.
    QTest::newRow("beyond Latin-1 in the template")
        << QStringLiteral("alice") << QStringLiteral("\u00e9 {buddy} \u4e2d")
        << QList<QByteArray> { Cmd("toc_send_im alice \"<HTML>\xe9 Bob Smith &#20013;</HTML>\"") };
}

void TestNotify::templateAndRecipients()
{
    QFETCH(QString, recipients);
    QFETCH(QString, message);
    QFETCH(QList<QByteArray>, ims);
    Rig rig;
    rig.session.reconfigure([&](BotConfig& c) {
        c.rules.setRecipients(recipients);
        c.rules.setMessage(message);
        // Sound is off by default, so it has to be switched on for the count at the end.
        c.rules.setSound(true);
    });
    rig.start(canned::ConfigFriends());
    rig.report(Bob(" O ", 0));
    rig.time.advance(60'000);
    QCOMPARE(rig.ims(), ims);
    QCOMPARE(rig.session.messagesSent(), ims.size());
    // One sound per event, however many recipients.
    QCOMPARE(rig.front.sounds, 1);
}

void TestNotify::tooManyRecipientsSendToTheFirstTen()
{
    Rig rig;
    QStringList names;
    // n1 to n11, one more than the ten that are sent to.
    for (int i = 1; i <= 11; ++i)
        names << QStringLiteral("n%1").arg(i);
    rig.session.reconfigure([&](BotConfig& c) {
        c.rules.setRecipients(names.join(QLatin1Char(',')));
        c.rules.setMessage(QStringLiteral("x"));
    });
    rig.start(canned::ConfigFriends());
    rig.report(Bob(" O ", 0));
    rig.time.advance(120'000);
    QCOMPARE(rig.ims().size(), 10);
    // With ten messages in all, the last going to n10 shows that the order was kept and that n11
    // is the one left out.
    QVERIFY(rig.ims().last().startsWith("toc_send_im n10 "));
}

void TestNotify::longMessagesCutAndSaidOnce()
{
    // Every message goes out, cut to what the server takes; the status line
    // says so once, and never that a buddy list is too large.
    Rig rig;
    rig.session.reconfigure([&](BotConfig& c) {
        c.rules.setRecipients(QStringLiteral("alice, carol"));
        // The placeholder stands after the 2100 characters, so the cut removes it and every
        // message ends in x's and dots.
        c.rules.setMessage(QString(2100, QLatin1Char('x')) + QStringLiteral(" {buddy}"));
    });
    rig.start(canned::ConfigFriends());
    rig.report(Bob(" O ", 0));
    rig.report(canned::UpdateBobOffline());
    // A later sign-on time, as a real second sign-on has. Two sign-ons to two recipients make the
    // 4 messages expected; the sign-off between them sends nothing by default.
    rig.report(Bob(" O ", 0, 1700000100));
    rig.time.advance(60'000);
    const QList<QByteArray> ims = rig.ims();
    QCOMPARE(ims.size(), 4);
    for (const QByteArray& im : ims) {
        QVERIFY(im.size() <= MaxFlapPayload);
        // The length is given because the literal contains a NUL, the end of the command, where a
        // plain conversion would stop: 6 characters of "xxx...", 7 of the tag, the quote and the
        // NUL make 15.
        QVERIFY2(im.endsWith(QByteArray("xxx...</HTML>\"\0", 15)), im.right(20).constData());
    }
    QCOMPARE(rig.session.messagesSent(), 4);
    const QString said = QStringLiteral("Messages longer than the server takes are cut to fit");
    QCOMPARE(rig.front.statuses.count(said), 1);
    for (const SessionEvent& event : rig.front.events)
        QVERIFY(!std::holds_alternative<event::CommandTooLarge>(event));
}

void TestNotify::changedTextOrRecipientGoesOutAsChanged()
{
    // A burst sends the same text to the same people again and again; what
    // goes out is still the text and the recipient as they stand at each
    // sign-on, whatever was sent before.
    Rig rig;
    rig.session.reconfigure([&](BotConfig& c) {
        c.rules.setRecipients(QStringLiteral("alice"));
        c.rules.setMessage(QStringLiteral("hi"));
    });
    rig.start(canned::ConfigFriends());
    int since = 1700000000;
    // Signs Bob off and on again with a sign-on time one second later. The clock is not moved, so
    // the sign-ons form one burst and messages held back by the pacing are still waiting when the
    // settings change.
    const auto bobSignsOnAgain = [&rig, &since] {
        rig.report(canned::UpdateBobOffline());
        rig.report(Bob(" O ", 0, ++since));
    };
    rig.report(Bob(" O ", 0, since));
    bobSignsOnAgain();
    rig.session.reconfigure([&](BotConfig& c) { c.rules.setMessage(QStringLiteral("bye")); });
    bobSignsOnAgain();
    rig.session.reconfigure(
        [&](BotConfig& c) { c.rules.setRecipients(QStringLiteral("carol, alice")); });
    bobSignsOnAgain();
    // Back to the first settings, so the text used just before must not linger.
    rig.session.reconfigure([&](BotConfig& c) {
        c.rules.setRecipients(QStringLiteral("alice"));
        c.rules.setMessage(QStringLiteral("hi"));
    });
    bobSignsOnAgain();
    rig.time.advance(60'000);
    // The sign-ons give 1, 1, 1, 2 and 1 messages. Those planned before a change of settings keep
    // their old text and recipient, although the clock moves only at the end.
    QCOMPARE(rig.ims(),
        (QList<QByteArray> { Cmd("toc_send_im alice \"<HTML>hi</HTML>\""),
            Cmd("toc_send_im alice \"<HTML>hi</HTML>\""),
            Cmd("toc_send_im alice \"<HTML>bye</HTML>\""),
            Cmd("toc_send_im carol \"<HTML>bye</HTML>\""),
            Cmd("toc_send_im alice \"<HTML>bye</HTML>\""),
            Cmd("toc_send_im alice \"<HTML>hi</HTML>\"") }));
}

void TestNotify::runsTheProgramWithTheEvent_data()
{
    QTest::addColumn<QString>("buddyRun");
    QTest::addColumn<bool>("runs");
    QTest::newRow("the general Run") << QString() << true;
    QTest::newRow("a quiet buddy runs nothing") << QStringLiteral("none") << false;
}

// A planned program runs whether or not messages are sent, with the event in
// its environment and its arguments whole; a quiet buddy runs nothing.
void TestNotify::runsTheProgramWithTheEvent()
{
    QFETCH(QString, buddyRun);
    QFETCH(bool, runs);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString script = dir.filePath(QStringLiteral("record.sh"));
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The script takes its first argument as the output path and records the remaining arguments,
    // then the chosen variables in sorted order. It writes to a temporary name and renames it, so
    // the record is complete as soon as it exists, which is what the test waits for.
    file.write("#!/bin/sh\nout=\"$1\"\nshift\n"
               "{ for a in \"$@\"; do echo \"arg=$a\"; done; env | grep -E "
               "'^BRINDLE_(EVENT|EVENT_TEXT|BUDDY|GROUP|TIME|BOT)=' | sort; } "
               "> \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n");
    // Closing writes out the buffered text; besides, Linux refuses to run a file that is still
    // open for writing.
    file.close();
    QVERIFY(file.setPermissions(
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QString record = dir.filePath(QStringLiteral("record.txt"));

    Rig rig;
    rig.session.reconfigure([&](BotConfig& c) {
        c.rules.setSending(false);
        c.rules.setRecipients(QStringLiteral("alice"));
        // The single quotes keep each path, and "a b", as one argument. After the script has
        // shifted the record's path away, "a b" and "c" are left.
        c.rules.setRun(QLatin1Char('\'') + script + QStringLiteral("' '") + record
            + QStringLiteral("' 'a b' c"));
        // "none" is only this test's switch and is never set as a command. The general Run stays
        // as it is; the empty event list in Bob's own rule is what keeps him quiet.
        if (buddyRun == QStringLiteral("none"))
            c.rules.setSectionRules({ { SectionRule::Scope::Buddy, QStringLiteral("bobsmith"),
                { QList<PresenceEvent> {}, {}, {}, {}, {} } } });
    });
    rig.start(canned::ConfigFriends());
    rig.report(Bob(" O ", 0));
    QVERIFY(rig.ims().isEmpty());
    if (!runs) {
        // Nothing started: the runner is idle at once.
        QCOMPARE(PartsOf(rig.session).runner.running() + PartsOf(rig.session).runner.waiting(), 0);
        QVERIFY(!QFile::exists(record));
        return;
    }
    // The script is a real process on the real clock, which the manual timeline cannot move, so
    // the test polls for its result.
    QTRY_VERIFY(QFile::exists(record));
    QFile recorded(record);
    QVERIFY(recorded.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(recorded.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    // The time differs from run to run, so its line is checked by its form, a date and time with a
    // UTC offset, and taken out before the others are compared exactly.
    const QString time = lines.takeAt(lines.indexOf(QRegularExpression(QStringLiteral(
        "^BRINDLE_TIME=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d$"))));
    QVERIFY(!time.isEmpty());
    QCOMPARE(lines,
        (QStringList { QStringLiteral("arg=a b"), QStringLiteral("arg=c"),
            QStringLiteral("BRINDLE_BOT=Brindle Bot"), QStringLiteral("BRINDLE_BUDDY=Bob Smith"),
            QStringLiteral("BRINDLE_EVENT=signon"), QStringLiteral("BRINDLE_EVENT_TEXT=signed on"),
            QStringLiteral("BRINDLE_GROUP=Friends") }));
}

// Provides a QCoreApplication, and so the event loop that the polling above runs on, without
// needing a display.
QTEST_GUILESS_MAIN(TestNotify)
#include "transport/flap.h"
#include "tst_notify.moc"
