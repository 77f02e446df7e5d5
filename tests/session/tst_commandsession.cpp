// The owner's commands through the session: who is answered, the replies on
// the wire in order with the automatic messages, never counted and dropped
// with their connection, and the pause they set, on a fake socket and a
// manual timeline.
#include "protocol/toccommands.h"
#include "session/sessionparts.h"
#include "support/canned.h"
#include "support/manualtimeline.h"
#include "support/testbot.h"

#include <QDateTime>
#include <QtTest>

using namespace brindle;
using namespace brindle::test;

namespace {

// Noon of a winter day, local time: the pause's end is in the same day.
const qint64 Noon = QDateTime(QDate(2026, 12, 18), QTime(12, 0)).toMSecsSinceEpoch();

struct Rig {
    ManualTimeline time;
    TestBot front { {}, &time };
    BotSession& session = front.session();
    FakeSocket& socket = *front.fakeSocket();

    explicit Rig(const QString& recipient = QStringLiteral("Al Ice, {buddy}"))
    {
        time.setWallClockMs(Noon);
        PartsOf(session).supervisor.policy().setRandom([] { return 0.5; });
        session.reconfigure([&](BotConfig& c) {
            c.rules.setSending(true);
            c.rules.setRecipients(recipient);
            c.rules.setMessage(QStringLiteral("on"));
        });
        QVERIFY(front.login(QStringLiteral("127.0.0.1")));
        front.serverSignsOn(canned::ConfigFriends());
    }

    void im(const QByteArray& from, const QByteArray& text, bool autoResponse = false)
    {
        front.serverSends("IM_IN:" + from + (autoResponse ? ":T:" : ":F:") + text);
    }
    // Every toc_send_im written from byte from on, in order.
    QList<QByteArray> ims(qsizetype from = 0) const { return front.imsWritten(from); }
    qsizetype written() const { return socket.written.size(); }
    // A reply to sender, whose name goes as written with its blanks left
    // out: an auto-response.
    static QByteArray reply(const QString& text, const QString& sender = QStringLiteral("alice"))
    {
        return TocCommand::SendAutoResponse(sender, text);
    }
    // Both clocks forward together: the pause's alarm runs on one, its end
    // is read on the other.
    void pass(qint64 ms)
    {
        time.setWallClockMs(time.wallClockMs() + ms);
        time.advance(ms);
    }
    template <typename Event> QList<Event> eventsOf() const
    {
        QList<Event> found;
        for (const SessionEvent& event : front.events)
            if (const auto* e = std::get_if<Event>(&event))
                found.append(*e);
        return found;
    }
};

// A toc_send_im as the server reads it: the recipient, the message and
// whether it is an auto-response.
struct SentIm {
    QByteArray to;
    QByteArray message;
    bool autoResponse = false;
};

// The next argument from at: bare up to a blank, or between double quotes;
// the escapes undone.
QByteArray Argument(const QByteArray& line, qsizetype& at)
{
    QByteArray value;
    const bool quoted = at < line.size() && line[at] == '"';
    if (quoted)
        ++at;
    while (at < line.size() && line[at] != (quoted ? '"' : ' ')) {
        if (line[at] == '\\' && at + 1 < line.size())
            ++at;
        value.append(line[at++]);
    }
    if (quoted)
        ++at;
    return value;
}

std::optional<SentIm> ReadSentIm(QByteArray payload)
{
    static const QByteArray Command = "toc_send_im ";
    if (!payload.startsWith(Command) || !payload.endsWith('\0'))
        return std::nullopt;
    payload.chop(1);
    qsizetype at = Command.size();
    SentIm im;
    im.to = Argument(payload, at);
    ++at;
    im.message = Argument(payload, at);
    const QByteArray rest = payload.mid(at);
    if (rest != "" && rest != " auto")
        return std::nullopt;
    im.autoResponse = rest == " auto";
    return im;
}

} // namespace

class TestCommandSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void whoIsAnswered_data();
    void whoIsAnswered();
    void repliesAreNoMessagesAndKeepTheirOrder();
    void repliesEndWithTheirConnection();
    void aPauseHoldsEverythingBackUntilItsTime();
    void resumeEndsThePauseOnce();
    void aShorterPauseNeverCutsALongerOne_data();
    void aShorterPauseNeverCutsALongerOne();
    void answersFromTheSessionsFacts();
    void signOnTimesNoClockShows_data();
    void signOnTimesNoClockShows();
    void tenCommandsAMinute();
    void twoBotsOwningEachOtherExchangeOneReply();
};

// Each row is one sender who writes twice. strangerLines counts the status events for both
// messages together, so 1 means that the second was ignored without a word.
void TestCommandSession::whoIsAnswered_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<bool>("autoResponse");
    QTest::addColumn<bool>("commandsOn");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<int>("strangerLines");

    // Names match without regard to case or blanks: AL ICE and alice are both the recipient Al
    // Ice.
    QTest::newRow("the owner, written otherwise")
        << QByteArray("AL ICE") << false << true << true << 0;
    QTest::newRow("the owner's auto-response") << QByteArray("alice") << true << true << false << 0;
    QTest::newRow("the owner, commands off") << QByteArray("alice") << false << false << false << 0;
    QTest::newRow("a stranger: said once for two")
        << QByteArray("mallory") << false << true << false << 1;
    QTest::newRow("a stranger's auto-response: nothing")
        << QByteArray("mallory") << true << true << false << 0;
    // The placeholder makes Bob a recipient of messages, but gives him no right to command.
    QTest::newRow("a buddy that {buddy} names is no owner")
        << QByteArray("bobsmith") << false << true << false << 1;
}

void TestCommandSession::whoIsAnswered()
{
    QFETCH(QByteArray, from);
    QFETCH(bool, autoResponse);
    QFETCH(bool, commandsOn);
    QFETCH(bool, answered);
    QFETCH(int, strangerLines);
    Rig rig;
    rig.session.reconfigure([&](BotConfig& c) { c.commands = commandsOn; });
    const qsizetype before = rig.written();
    rig.im(from, "<b>HeLp</b>", autoResponse);
    rig.im(from, "help secret words", autoResponse);
    rig.time.advance(60'000);
    const QByteArray help = rig.reply(
        QStringLiteral("Commands: who, last NAME, pause [MINUTES], resume, status, next [NAME], "
                       "forget NAME, tell [NAME TEXT], untell NAME, help"),
        QString::fromLatin1(from));
    const QList<QByteArray> expected
        = answered ? QList<QByteArray> { help, help } : QList<QByteArray> {};
    QCOMPARE(rig.ims(before), expected);
    const auto strangers = rig.eventsOf<event::StrangerIgnored>();
    QCOMPARE(strangers.size(), strangerLines);
    for (const auto& stranger : strangers) {
        QCOMPARE(StatusLine(stranger),
            QStringLiteral("Message from %1 ignored: not in Person To Msg")
                .arg(QString::fromLatin1(from)));
    }
    // The message's text is said nowhere.
    for (const QString& line : rig.front.statuses)
        QVERIFY2(!line.contains(QStringLiteral("secret")), qPrintable(line));
}

// Replies share one queue with the automatic messages. Bob's two, the reply and carol's two leave
// in the order they were caused, so five are written while messagesSent() counts four.
void TestCommandSession::repliesAreNoMessagesAndKeepTheirOrder()
{
    Rig rig;
    const qsizetype before = rig.written();
    rig.front.serverSends(canned::UpdateBobOnline());
    rig.im("alice", "resume");
    rig.front.serverSends(canned::UpdateOnline("carol"));
    rig.time.advance(60'000);
    QCOMPARE(rig.ims(before),
        (QList<QByteArray> { TocCommand::SendIm(QStringLiteral("Al Ice"), QStringLiteral("on")),
            TocCommand::SendIm(QStringLiteral("Bob Smith"), QStringLiteral("on")),
            rig.reply(QStringLiteral("Notifications are not paused.")),
            TocCommand::SendIm(QStringLiteral("Al Ice"), QStringLiteral("on")),
            TocCommand::SendIm(QStringLiteral("carol"), QStringLiteral("on")) }));
    QCOMPARE(rig.session.messagesSent(), 4);
}

void TestCommandSession::repliesEndWithTheirConnection()
{
    Rig rig;
    const qsizetype before = rig.written();
    // More than the pacer lets out at once: the rest wait for their turn.
    for (int i = 0; i < 8; ++i)
        rig.im("alice", "resume");
    rig.front.serverSends(canned::UpdateBobOnline());
    // No time has passed since the commands, so this is what the pacer let out at once. As it is
    // fewer than eight, Bob's two messages, queued last, are still waiting too.
    const int repliesOut = int(rig.ims(before).size());
    QVERIFY2(repliesOut < 8, "the pacer held some back");
    QVERIFY(PartsOf(rig.session).pacer.queued() > 0);
    const qsizetype atDrop = rig.written();

    rig.socket.dropConnection();
    rig.time.advance(2000);
    rig.front.serverSignsOn(canned::ConfigFriends());
    rig.time.advance(60'000);
    // The automatic messages go out on the next connection; the replies
    // waiting when their connection ended never do.
    QList<QByteArray> after = rig.ims(atDrop);
    const QByteArray notPaused = rig.reply(QStringLiteral("Notifications are not paused."));
    QVERIFY(!after.contains(notPaused));
    QVERIFY(after.contains(TocCommand::SendIm(QStringLiteral("Al Ice"), QStringLiteral("on"))));
    // Both of Bob's messages, each counted once although they waited through a reconnect.
    QCOMPARE(rig.session.messagesSent(), 2);
}

void TestCommandSession::aPauseHoldsEverythingBackUntilItsTime()
{
    Rig rig;
    rig.session.reconfigure([&](BotConfig& c) {
        c.rules.setSound(true);
        c.rules.setPopup(true);
        c.rules.setRun(QStringLiteral("/bin/true"));
    });
    qsizetype before = rig.written();
    rig.im("Al Ice", "pause 5");
    rig.time.advance(10'000);
    QCOMPARE(rig.ims(before),
        QList<QByteArray> { rig.reply(
            QStringLiteral("Notifications paused until 12:05."), QStringLiteral("AlIce")) });
    QCOMPARE(rig.eventsOf<event::NotificationsPaused>().size(), 1);
    QCOMPARE(rig.front.lastStatus(), QStringLiteral("Notifications paused until 12:05 by Al Ice"));

    // A reconnect keeps the pause; nothing is kept for later.
    rig.socket.dropConnection();
    rig.time.advance(2000);
    rig.front.serverSignsOn(canned::ConfigFriends());
    before = rig.written();
    rig.front.serverSends(canned::UpdateBobOnline());
    rig.time.advance(60'000);
    QVERIFY(rig.session.config().rules.pausedUntil().has_value());
    QCOMPARE(rig.ims(before), QList<QByteArray> {});
    QCOMPARE(rig.front.sounds, 0);
    QCOMPARE(PartsOf(rig.session).runner.running(), 0);
    const QList<NotifyPlan> plans = rig.front.presencePlans();
    QCOMPARE(plans.size(), 1);
    QVERIFY(plans.first().chosen());
    QVERIFY(plans.first().paused);
    QVERIFY(!plans.first().popup);

    // Its time runs out: said without a name, and the next sign-on sends.
    rig.time.advance(5 * 60'000);
    QVERIFY(!rig.session.config().rules.pausedUntil().has_value());
    QCOMPARE(
        rig.eventsOf<event::NotificationsResumed>(), QList<event::NotificationsResumed> { {} });
    QCOMPARE(rig.front.lastStatus(), QStringLiteral("Notifications resumed"));
    before = rig.written();
    rig.front.serverSends(canned::UpdateOnline("carol"));
    rig.time.advance(60'000);
    QCOMPARE(rig.ims(before).size(), 2);
    QCOMPARE(rig.front.sounds, 1);
}

void TestCommandSession::resumeEndsThePauseOnce()
{
    Rig rig;
    rig.session.pause(60);
    QCOMPARE(rig.front.lastStatus(), QStringLiteral("Notifications paused until 13:00"));
    QCOMPARE(rig.session.config().rules.pausedUntil(), Noon + 3'600'000);
    const qsizetype before = rig.written();
    rig.im("alice", "RESUME");
    rig.im("alice", "resume");
    rig.time.advance(60'000);
    QCOMPARE(rig.ims(before),
        (QList<QByteArray> { rig.reply(QStringLiteral("Notifications resumed.")),
            rig.reply(QStringLiteral("Notifications are not paused.")) }));
    QCOMPARE(rig.eventsOf<event::NotificationsResumed>(),
        QList<event::NotificationsResumed> { { QStringLiteral("alice") } });
    QCOMPARE(rig.front.lastStatus(), QStringLiteral("Notifications resumed by alice"));
    // The pause's alarm went with it.
    rig.time.advance(3'600'000);
    QCOMPARE(rig.eventsOf<event::NotificationsResumed>().size(), 1);
}

// Two pauses, asked at the bot (the window's "Pause for an hour") or by the
// owner over IM: the later end holds, and the status line and the reply
// say the end that holds.
void TestCommandSession::aShorterPauseNeverCutsALongerOne_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("endMinutes");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("reply");
    const auto s = [](const char* text) { return QString::fromUtf8(text); };
    QTest::newRow("a day by IM, then the window's hour")
        << QStringList { s("im pause 1440"), s("bot 60") } << 1440
        << s("Notifications stay paused until 2026-12-19 12:00, longer than asked") << QString();
    QTest::newRow("the window's hour, then five minutes by IM")
        << QStringList { s("bot 60"), s("im pause 5") } << 60
        << s("Notifications stay paused until 13:00, longer than asked by Al Ice")
        << s("Notifications stay paused until 13:00, longer than asked; resume ends the pause.");
    QTest::newRow("the window's hour, then a day by IM")
        << QStringList { s("bot 60"), s("im pause 1440") } << 1440
        << s("Notifications paused until 2026-12-19 12:00 by Al Ice")
        << s("Notifications paused until 2026-12-19 12:00.");
    QTest::newRow("an hour, and an hour again a minute later")
        << QStringList { s("bot 60"), s("wait 1"), s("bot 60") } << 61
        << s("Notifications paused until 13:01") << QString();
    QTest::newRow("after a resume a shorter pause is taken")
        << QStringList { s("im pause 1440"), s("im resume"), s("bot 5") } << 5
        << s("Notifications paused until 12:05") << QString();
}

void TestCommandSession::aShorterPauseNeverCutsALongerOne()
{
    QFETCH(QStringList, steps);
    QFETCH(int, endMinutes);
    QFETCH(QString, status);
    QFETCH(QString, reply);
    Rig rig;
    qsizetype before = rig.written();
    for (const QString& step : steps) {
        const QString argument = step.section(QLatin1Char(' '), 1);
        before = rig.written();
        if (step.startsWith(u"im "))
            rig.im("Al Ice", argument.toLatin1());
        else if (step.startsWith(u"bot "))
            rig.session.pause(argument.toInt());
        else
            rig.pass(argument.toInt() * 60'000);
    }
    const qint64 end = Noon + endMinutes * 60'000LL;
    QCOMPARE(rig.session.config().rules.pausedUntil().value_or(-1), end);
    QCOMPARE(rig.front.lastStatus(), status);
    rig.pass(10'000);
    const QList<QByteArray> replies = rig.ims(before);
    QCOMPARE(replies,
        reply.isEmpty() ? QList<QByteArray> {}
                        : QList<QByteArray> { rig.reply(reply, QStringLiteral("AlIce")) });
    // The alarm of the pause that holds, not of the shorter one.
    const int resumedBefore = int(rig.eventsOf<event::NotificationsResumed>().size());
    rig.pass(end - rig.time.wallClockMs() - 1);
    QVERIFY(rig.session.config().rules.pausedUntil().has_value());
    rig.pass(1);
    QVERIFY(!rig.session.config().rules.pausedUntil().has_value());
    QCOMPARE(rig.eventsOf<event::NotificationsResumed>().size(), resumedBefore + 1);
}

void TestCommandSession::answersFromTheSessionsFacts()
{
    Rig rig;
    const QDateTime bobSince(QDate(2026, 12, 18), QTime(11, 47));
    // The sign-on time travels in seconds. 12 is the idle time in minutes, and the U in the class
    // marks Bob as away.
    rig.front.serverSends("UPDATE_BUDDY:Bob Smith:T:0:"
        + QByteArray::number(bobSince.toSecsSinceEpoch()) + ":12: OU");
    // No sign-on time from the server: no "since".
    rig.front.serverSends("UPDATE_BUDDY:Carol:T:0:0:0: O ");
    // Lets the automatic messages out before the mark: two buddies with two recipients each make
    // the 4 that status reports. The replies to the three commands before it do not add to that.
    rig.time.advance(60'000);
    const qsizetype before = rig.written();
    rig.im("alice", "who");
    rig.im("alice", "last bob smith");
    rig.im("alice", "last Zed");
    rig.im("alice", "status");
    rig.time.advance(60'000);
    // Bob is online, so last is answered from the live list, with his name as the server wrote it.
    // Zed is not, and without a history there is nothing to look him up in.
    QCOMPARE(rig.ims(before),
        (QList<QByteArray> {
            rig.reply(QStringLiteral("2 online:<BR>Bob Smith (Friends) since 11:47, away, idle 12 "
                                     "min<BR>Carol (Friends)")),
            rig.reply(QStringLiteral("Bob Smith has been online since 11:47.")),
            rig.reply(QStringLiteral("The presence history is off.")),
            rig.reply(QStringLiteral("Signed on as Brindle Bot since 12:00; 4 messages sent; "
                                     "notifications on; history off; Brindle 1.1.0.")) }));
}

// A sign-on time that no clock shows (past the year 9999, before the epoch,
// past a 64-bit number of milliseconds) is no sign-on time: no "since".
void TestCommandSession::signOnTimesNoClockShows_data()
{
    QTest::addColumn<QByteArray>("signOnTime");
    QTest::newRow("10^17") << QByteArray("100000000000000000");
    QTest::newRow("the largest 64-bit number") << QByteArray("9223372036854775807");
    QTest::newRow("before the epoch") << QByteArray("-86400");
    QTest::newRow("the year 10000") << QByteArray("253402300800");
}

void TestCommandSession::signOnTimesNoClockShows()
{
    QFETCH(QByteArray, signOnTime);
    Rig rig;
    rig.front.serverSends("UPDATE_BUDDY:Carol:T:0:" + signOnTime + ":0: O ");
    rig.time.advance(60'000);
    const qsizetype before = rig.written();
    rig.im("alice", "who");
    rig.im("alice", "last carol");
    rig.time.advance(60'000);
    QCOMPARE(rig.ims(before),
        (QList<QByteArray> { rig.reply(QStringLiteral("1 online:<BR>Carol (Friends)")),
            rig.reply(QStringLiteral("Carol is online.")) }));
}

void TestCommandSession::tenCommandsAMinute()
{
    Rig rig;
    const qsizetype before = rig.written();
    for (int i = 0; i < 12; ++i)
        rig.im("alice", "help");
    rig.time.advance(60'000);
    QCOMPARE(rig.ims(before).size(), 10);
    QCOMPARE(rig.eventsOf<event::CommandsDropped>().size(), 1);
    QCOMPARE(rig.front.lastStatus(),
        QStringLiteral("Commands from alice dropped: more than 10 a minute"));
    // A minute later they are answered again.
    rig.im("alice", "help");
    rig.time.advance(10'000);
    QCOMPARE(rig.ims(before).size(), 11);
}

void TestCommandSession::twoBotsOwningEachOtherExchangeOneReply()
{
    // Each bot sends its messages to the other, which is thereby its owner;
    // the server hands each IM to the other bot as it was sent, an
    // auto-response flagged as one.
    Rig one(QStringLiteral("Bot Two"));
    Rig two(QStringLiteral("Bot One"));
    struct Way {
        Rig& from;
        Rig& to;
        QByteArray fromName;
        QByteArray toName;
        qsizetype read;
    };
    Way ways[] = { { one, two, "botone", "bottwo", one.written() },
        { two, one, "bottwo", "botone", two.written() } };
    QList<SentIm> exchanged;
    one.front.serverSends(canned::UpdateBobOnline());
    // Far longer than two bots need to run through ten commands a minute each.
    for (int round = 0; round < 60; ++round) {
        for (Way& way : ways) {
            way.from.time.advance(10'000);
            const QList<QByteArray> sent = way.from.ims(way.read);
            way.read = way.from.written();
            for (const QByteArray& payload : sent) {
                const std::optional<SentIm> im = ReadSentIm(payload);
                QVERIFY2(im, payload.constData());
                QCOMPARE(im->to.toLower(), way.toName);
                exchanged.append(*im);
                way.to.im(way.fromName, im->message, im->autoResponse);
            }
        }
    }
    // Bob's sign-on, and the one reply to it that nobody answers.
    QCOMPARE(exchanged.size(), 2);
    QCOMPARE(exchanged[0].message, QByteArray("<HTML>on</HTML>"));
    QVERIFY(!exchanged[0].autoResponse);
    QCOMPARE(exchanged[1].message,
        QByteArray("<HTML>Unknown command \"on\". Send help for the list.</HTML>"));
    QVERIFY(exchanged[1].autoResponse);
    QCOMPARE(one.eventsOf<event::CommandsDropped>().size(), 0);
}

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestCommandSession)
#include "tst_commandsession.moc"
