// Digests and the pause through the session, on a fake socket and a manual
// timeline: a burst of sign-ons with Digest reaches the owner as one digest,
// the sound once, a program once per event and one line that says it; a
// rule section's Digest gathers only its buddies; a pause drops what waits
// and says how many, and resume sends none of it.
#include "protocol/toccommands.h"
#include "session/sessionparts.h"
#include "support/canned.h"
#include "support/manualtimeline.h"
#include "support/testbot.h"

#include <QtTest>

using namespace brindle;
using namespace brindle::test;

namespace {

struct Rig {
    ManualTimeline time;
    TestBot front { {}, &time };
    BotSession& session = front.session();

    explicit Rig(int digest, int buddies = 30)
    {
        PartsOf(session).supervisor.policy().setRandom([] { return 0.5; });
        session.reconfigure([&](BotConfig& c) {
            c.rules.setSending(true);
            c.rules.setSound(true);
            c.rules.setRecipients(QStringLiteral("alice"));
            c.rules.setMessage(QStringLiteral("{buddy} on"));
            c.rules.setDigest(digest);
        });
        QVERIFY(front.login());
        front.serverSignsOn(canned::ConfigWithBuddies(buddies));
    }
    void signOn(int from, int to)
    {
        for (int i = from; i <= to; ++i)
            front.serverSends(canned::UpdateOnline("b" + QByteArray::number(i)));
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

QString Lines(int from, int to)
{
    QStringList lines;
    for (int i = from; i <= to; ++i)
        lines.append(QStringLiteral("b%1 on").arg(i));
    return lines.join(QStringLiteral("<BR>"));
}

// How long messages wait for a sign-on after their connection dropped.
constexpr qint64 MessagePacerMaxHoldMs = 600'000;

} // namespace

class TestDigest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aBurstIsOneDigest_data();
    void aBurstIsOneDigest();
    void aSectionsDigestGathersItsBuddiesOnly();
    void aPauseDropsWhatWaits();
    void aWindowOpenAtADropIsHeldLikeAnyMessage();
};

void TestDigest::aBurstIsOneDigest_data()
{
    QTest::addColumn<int>("digest");
    QTest::addColumn<int>("expectedIms");
    QTest::addColumn<int>("sounds");
    QTest::newRow("Digest=5: one IM, one sound") << 5 << 1 << 1;
    QTest::newRow("Digest=0: one IM each, a sound each") << 0 << 25 << 25;
}

void TestDigest::aBurstIsOneDigest()
{
    QFETCH(int, digest);
    QFETCH(int, expectedIms);
    QFETCH(int, sounds);
    Rig rig(digest);
    rig.session.reconfigure([](BotConfig& c) { c.rules.setRun(QStringLiteral("/bin/true")); });
    const qsizetype before = rig.front.fakeSocket()->written.size();
    rig.signOn(1, 25);
    rig.time.advance(digest * 1000 - 1);
    if (digest > 0) {
        // Nothing before the window closes; the events wait as one each.
        QCOMPARE(rig.front.imsWritten(before).size(), 0);
        QCOMPARE(rig.session.queuedMessages(), 25);
    }
    rig.time.advance(200'000);
    const QList<QByteArray> ims = rig.front.imsWritten(before);
    QCOMPARE(ims.size(), expectedIms);
    if (digest > 0)
        QCOMPARE(ims.first(),
            TocCommand::SendIm(
                QStringLiteral("alice"), QStringLiteral("25 events:<BR>") + Lines(1, 25)));
    QCOMPARE(rig.session.messagesSent(), expectedIms);
    QCOMPARE(rig.front.sounds, sounds);
    // A program for every event, whatever the messages.
    const QList<NotifyPlan> plans = rig.front.presencePlans();
    QCOMPARE(plans.size(), 25);
    for (const NotifyPlan& plan : plans)
        QCOMPARE(plan.run, QStringLiteral("/bin/true"));
    const auto digests = rig.eventsOf<event::DigestQueued>();
    QCOMPARE(digests.size(), digest > 0 ? 1 : 0);
    if (digest > 0) {
        QCOMPARE(digests.first(), (event::DigestQueued { QStringLiteral("alice"), 25, 1 }));
        QVERIFY(
            rig.front.statuses.contains(QStringLiteral("Queued a digest of 25 events to alice")));
    }
}

void TestDigest::aSectionsDigestGathersItsBuddiesOnly()
{
    Rig rig(0);
    NotifyRule gathered;
    gathered.digest = 10;
    rig.session.reconfigure(
        [&](BotConfig& c) { c.rules.setBuddyRule(NameKey::of(u"b1"), gathered); });
    const qsizetype before = rig.front.fakeSocket()->written.size();
    // b1 opens alice's window; b2 and b3 join it while it is open; b4
    // comes after it closed and goes alone.
    rig.signOn(1, 3);
    rig.time.advance(10'000);
    rig.signOn(4, 4);
    rig.time.advance(60'000);
    QCOMPARE(rig.front.imsWritten(before),
        (QList<QByteArray> { TocCommand::SendIm(QStringLiteral("alice"),
                                 QStringLiteral("3 events:<BR>") + Lines(1, 3)),
            TocCommand::SendIm(QStringLiteral("alice"), QStringLiteral("b4 on")) }));
    const QList<NotifyPlan> plans = rig.front.presencePlans();
    QCOMPARE(plans.at(0).digestSeconds, 10);
    QCOMPARE(plans.at(1).digestSeconds, 0);
    // The sound with the window's first event, not with those that joined.
    QCOMPARE(rig.front.sounds, 2);
}

void TestDigest::aPauseDropsWhatWaits()
{
    Rig rig(0);
    const qsizetype before = rig.front.fakeSocket()->written.size();
    rig.signOn(1, 20);
    const int out = int(rig.front.imsWritten(before).size());
    QCOMPARE(rig.session.queuedMessages(), 20 - out);
    rig.session.pause(10);
    QCOMPARE(rig.session.queuedMessages(), 0);
    const auto paused = rig.eventsOf<event::NotificationsPaused>();
    QCOMPARE(paused.size(), 1);
    QCOMPARE(paused.first().dropped, 20 - out);
    QVERIFY2(rig.front.lastStatus().endsWith(
                 QStringLiteral("; %1 messages waiting dropped").arg(20 - out)),
        qPrintable(rig.front.lastStatus()));
    rig.session.resume();
    rig.time.advance(600'000);
    QCOMPARE(rig.front.imsWritten(before).size(), out);
    QCOMPARE(rig.session.messagesSent(), out);
    // A pause with nothing waiting says nothing of it.
    rig.session.pause(10);
    QVERIFY2(!rig.front.lastStatus().contains(QStringLiteral("dropped")),
        qPrintable(rig.front.lastStatus()));
}

void TestDigest::aWindowOpenAtADropIsHeldLikeAnyMessage()
{
    // The connection drops while a window gathers: its digest, made at the
    // window's close, waits for a sign-on like any message, and is given up
    // with the others when none comes in time, counted from the drop.
    Rig rig(5);
    rig.signOn(1, 3);
    rig.front.fakeSocket()->dropConnection();
    rig.time.advance(MessagePacerMaxHoldMs + 1000);
    QCOMPARE(rig.front.messagesGivenUp(), 1);
    QCOMPARE(rig.session.queuedMessages(), 0);
}

QTEST_GUILESS_MAIN(TestDigest)
#include "tst_digest.moc"
