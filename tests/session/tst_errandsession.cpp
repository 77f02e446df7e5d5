// The owner's watches and messages left through the session, on a fake
// socket and a manual timeline: the replies on the wire, each told once
// when the buddy comes, across a drop of the connection and across a
// restart of the program with the history file (and lost without one).
#include "protocol/toccommands.h"
#include "session/sessionparts.h"
#include "support/canned.h"
#include "support/manualtimeline.h"
#include "support/testbot.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QtTest>

using namespace brindle;
using namespace brindle::test;

namespace {

const qint64 Evening = QDateTime(QDate(2027, 1, 4), QTime(21, 47)).toMSecsSinceEpoch();

// One run of the program: signed on with the friends' list (Bob Smith and
// carol), alice its owner, the history in history (none when empty).
struct Rig {
    ManualTimeline time;
    TestBot front { {}, &time };
    BotSession& session = front.session();
    FakeSocket& socket = *front.fakeSocket();

    explicit Rig(const QString& history)
    {
        time.setWallClockMs(Evening);
        PartsOf(session).supervisor.policy().setRandom([] { return 0.5; });
        session.reconfigure([&](BotConfig& c) {
            c.rules.setSending(true);
            c.rules.setRecipients(QStringLiteral("alice"));
            c.rules.setMessage(QStringLiteral("Ping {buddy}"));
            c.history.kept = !history.isEmpty();
            c.history.file = history;
        });
        session.openHistory(BotSession::HistoryOpening::Wait);
        front.login(QStringLiteral("127.0.0.1"));
        front.serverSignsOn(canned::ConfigFriends());
    }

    void ownerSays(const QByteArray& text) { front.serverSends("IM_IN:alice:F:" + text); }
    // How often the IM went out.
    qsizetype sent(const QString& to, const QString& text) const
    {
        return front.imsWritten().count(TocCommand::SendIm(to, text));
    }
    qsizetype replied(const QString& text) const
    {
        return front.imsWritten().count(
            TocCommand::SendAutoResponse(QStringLiteral("alice"), text));
    }
    QList<event::ErrandTold> told() const
    {
        QList<event::ErrandTold> found;
        for (const SessionEvent& event : front.events) {
            if (const auto* e = std::get_if<event::ErrandTold>(&event))
                found.append(*e);
        }
        return found;
    }
};

const QString BobOnline = QStringLiteral("Bob Smith is online now.");
const QString ToCarol
    = QStringLiteral("Message from alice (2027-01-04 21:47): see you &lt;soon&gt; &amp; bye");
const QString Delivered = QStringLiteral("Delivered your message to carol.");

} // namespace

class TestErrandSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void toldOnceAcrossARestart_data();
    void toldOnceAcrossARestart();
    void toldOnceAcrossADrop();
};

void TestErrandSession::toldOnceAcrossARestart_data()
{
    QTest::addColumn<bool>("historyKept");
    QTest::newRow("in the history file") << true;
    QTest::newRow("without history: in memory, gone with the program") << false;
}

void TestErrandSession::toldOnceAcrossARestart()
{
    QFETCH(bool, historyKept);
    const QTemporaryDir dir;
    const QString history
        = historyKept ? dir.filePath(QStringLiteral("history.sqlite")) : QString();
    {
        Rig first(history);
        first.ownerSays("<HTML>next Bob Smith</HTML>");
        first.ownerSays("<HTML>tell carol see you &lt;soon&gt; &amp; bye</HTML>");
        QCOMPARE(first.replied(QStringLiteral("I will tell you when bobsmith is next online.")), 1);
        QCOMPARE(first.replied(QStringLiteral(
                     "I will pass your message to carol when they are next online.")),
            1);
        first.session.shutDown();
    }

    Rig second(history);
    second.ownerSays("next");
    QCOMPARE(second.replied(historyKept ? QStringLiteral("Watching: bobsmith.")
                                        : QStringLiteral("No watches.")),
        1);
    second.front.serverSends(canned::UpdateBobOnline());
    second.front.serverSends(canned::UpdateOnline("carol"));
    const int once = historyKept ? 1 : 0;
    QCOMPARE(second.sent(QStringLiteral("alice"), BobOnline), once);
    QCOMPARE(second.sent(QStringLiteral("carol"), ToCarol), once);
    QCOMPARE(second.sent(QStringLiteral("alice"), Delivered), once);
    // The rules' own messages go as ever.
    QCOMPARE(second.sent(QStringLiteral("alice"), QStringLiteral("Ping Bob Smith")), 1);
    // The next sign-on tells nothing again.
    second.front.serverSends(canned::UpdateBobOffline());
    second.front.serverSends(canned::UpdateBobOnline());
    QCOMPARE(second.sent(QStringLiteral("alice"), BobOnline), once);
    // Told in the log's words; the message's text is in no event.
    QCOMPARE(second.told().size(), 2 * once);
    for (const QString& line : second.front.statuses)
        QVERIFY2(!line.contains(QStringLiteral("soon")), qPrintable(line));
    second.session.shutDown();

    Rig third(history);
    third.front.serverSends(canned::UpdateBobOnline());
    third.front.serverSends(canned::UpdateOnline("carol"));
    QCOMPARE(third.sent(QStringLiteral("alice"), BobOnline), 0);
    QCOMPARE(third.sent(QStringLiteral("carol"), ToCarol), 0);
    QCOMPARE(third.told().size(), 0);
}

void TestErrandSession::toldOnceAcrossADrop()
{
    // Without a history, the session's memory keeps them across its own
    // reconnects.
    Rig rig({});
    rig.ownerSays("next carol");
    rig.front.serverSends(canned::UpdateBobOnline());
    rig.ownerSays("next Bob Smith");
    // Online and neither away nor idle: said at once, no watch kept.
    QCOMPARE(rig.replied(BobOnline), 1);
    rig.front.serverSends(canned::UpdateBobAway());
    rig.ownerSays("next Bob Smith");
    rig.front.serverSends(canned::UpdateOnline("carol"));
    QCOMPARE(rig.sent(QStringLiteral("alice"), QStringLiteral("carol is online now.")), 1);

    // The connection drops and signs on again: the server reports carol,
    // already shown, and Bob back from away.
    rig.socket.dropConnection();
    rig.time.advance(2000);
    rig.front.serverSignsOn(canned::ConfigFriends());
    rig.front.serverSends(canned::UpdateOnline("carol"));
    rig.front.serverSends(canned::UpdateBobOnline());
    QCOMPARE(rig.sent(QStringLiteral("alice"), QStringLiteral("carol is online now.")), 1);
    QCOMPARE(rig.sent(QStringLiteral("alice"), BobOnline), 1);
    rig.ownerSays("next");
    QCOMPARE(rig.replied(QStringLiteral("No watches.")), 1);
}

QTEST_GUILESS_MAIN(TestErrandSession)
#include "tst_errandsession.moc"
