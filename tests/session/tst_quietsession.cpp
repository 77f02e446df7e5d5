// Quiet hours through the session, on a fake socket and a manual clock: what
// they hold is never sent while they last, then goes as one summary per
// recipient at their end, or at the next sign-on when the bot was offline;
// kept in the history's file across a restart and told exactly once.
#include "history/historywriter.h"
#include "history/waitingfile.h"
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

// A winter night in local time (no change of the clocks near it).
qint64 Local(int day, int hour, int minute)
{
    return QDateTime(QDate(2027, 1, day), QTime(hour, minute)).toMSecsSinceEpoch();
}
const qint64 Night = Local(5, 23, 30);
const qint64 Morning = Local(6, 7, 0);

struct Rig {
    ManualTimeline time;
    TestBot front { {}, &time };
    BotSession& session = front.session();
    FakeSocket& socket = *front.fakeSocket();

    // With the presence history in historyFile, opened as how says; none
    // when empty.
    explicit Rig(qint64 wallMs, const QString& historyFile = {},
        BotSession::HistoryOpening how = BotSession::HistoryOpening::Wait)
    {
        time.setWallClockMs(wallMs);
        PartsOf(session).supervisor.policy().setRandom([] { return 0.5; });
        session.reconfigure([&](BotConfig& c) {
            c.rules.setSending(true);
            c.rules.setSound(true);
            c.rules.setPopup(true);
            c.rules.setRecipients(QStringLiteral("alice, carol"));
            c.rules.setMessage(QStringLiteral("{buddy} signed on"));
            c.setQuietHours(QStringLiteral("23:00-07:00"));
            if (!historyFile.isEmpty()) {
                c.history.kept = true;
                c.history.file = historyFile;
            }
        });
        if (!historyFile.isEmpty())
            session.openHistory(how);
    }

    void signOn()
    {
        QVERIFY(front.login(QStringLiteral("127.0.0.1")));
        front.serverSignsOn(canned::ConfigWithBuddies(30));
    }
    void signsOn(int buddy)
    {
        front.serverSends(canned::UpdateOnline("b" + QByteArray::number(buddy)));
    }
    // Both clocks forward together: the alarm runs on one, the quiet hours
    // are read on the other.
    void passTo(qint64 wallMs)
    {
        const qint64 ms = wallMs - time.wallClockMs();
        time.setWallClockMs(wallMs);
        time.advance(ms);
    }
    QList<QByteArray> ims() const { return front.imsWritten(); }
    QList<event::QuietSummarySent> summaries() const
    {
        QList<event::QuietSummarySent> found;
        for (const SessionEvent& event : front.events)
            if (const auto* e = std::get_if<event::QuietSummarySent>(&event))
                found.append(*e);
        return found;
    }
};

QByteArray Summary(const char* to, const QStringList& lines)
{
    return TocCommand::SendIm(QString::fromLatin1(to),
        QStringLiteral("While you were away (23:00-07:00), %1 %2:<BR>")
                .arg(lines.size())
                .arg(lines.size() == 1 ? QStringLiteral("event") : QStringLiteral("events"))
            + lines.join(QStringLiteral("<BR>")));
}

QStringList SignedOn(std::initializer_list<int> buddies)
{
    QStringList lines;
    for (const int buddy : buddies)
        lines.append(QStringLiteral("b%1 signed on").arg(buddy));
    return lines;
}

int HeldInFile(const QString& path)
{
    HistoryWriter writer(path);
    if (!writer.open())
        return -1;
    WaitingFile file(writer);
    return int(file.all(WaitingKind::SummaryLine).value_or(QList<WaitingItem>()).size());
}

} // namespace

class TestQuietSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nothingUntilTheEndThenOneSummaryEach();
    void offlineAtTheEndGoesAtTheNextSignOn();
    void aLongSummaryIsSplitBetweenLines();
    void keptAcrossARestart_data();
    void keptAcrossARestart();
};

void TestQuietSession::nothingUntilTheEndThenOneSummaryEach()
{
    Rig rig(Night);
    rig.signOn();
    for (const int buddy : { 1, 2, 3 })
        rig.signsOn(buddy);
    // The trees go on; nothing is sent, played or shown.
    QCOMPARE(rig.session.lists().onlineList().topLevel().size(), 1);
    QCOMPARE(rig.front.presencePlans().size(), 3);
    for (const NotifyPlan& plan : rig.front.presencePlans()) {
        QVERIFY(plan.messages.isEmpty());
        QCOMPARE(plan.held.size(), 2);
        QVERIFY(!plan.sound && !plan.popup);
    }
    QCOMPARE(rig.front.sounds, 0);

    // The owner asks: the reply says until when.
    rig.front.serverSends("IM_IN:alice:F:status");
    rig.time.advance(1000);
    const QList<QByteArray> replies = rig.ims();
    QCOMPARE(replies.size(), 1);
    QVERIFY2(replies.at(0).contains("quiet hours until 07:00"), replies.at(0).constData());

    rig.passTo(Morning - 1);
    QCOMPARE(rig.ims().size(), 1);
    rig.passTo(Morning);
    QCOMPARE(rig.ims().mid(1),
        (QList<QByteArray> {
            Summary("alice", SignedOn({ 1, 2, 3 })), Summary("carol", SignedOn({ 1, 2, 3 })) }));
    QCOMPARE(rig.summaries().size(), 2);
    QCOMPARE(StatusLine(rig.summaries().at(0)),
        QStringLiteral("Quiet hours 23:00-07:00 over: summary of 3 events to alice"));

    // After them, an event is told as ever, and nothing goes twice.
    rig.signsOn(4);
    rig.passTo(Morning + 60'000);
    QCOMPARE(rig.ims().mid(3),
        (QList<QByteArray> {
            TocCommand::SendIm(QStringLiteral("alice"), QStringLiteral("b4 signed on")),
            TocCommand::SendIm(QStringLiteral("carol"), QStringLiteral("b4 signed on")) }));
    QCOMPARE(rig.summaries().size(), 2);
}

void TestQuietSession::offlineAtTheEndGoesAtTheNextSignOn()
{
    Rig rig(Night);
    rig.signOn();
    rig.signsOn(1);
    rig.session.logout();
    rig.passTo(Morning + 3'600'000);
    QVERIFY(rig.ims().isEmpty());
    QVERIFY(rig.summaries().isEmpty());

    const qsizetype before = rig.socket.written.size();
    rig.signOn();
    QCOMPARE(rig.front.imsWritten(before),
        (QList<QByteArray> {
            Summary("alice", SignedOn({ 1 })), Summary("carol", SignedOn({ 1 })) }));
}

// More lines than one frame takes go in several IMs, split between lines,
// the first line only in the first; no line is lost or told twice.
void TestQuietSession::aLongSummaryIsSplitBetweenLines()
{
    Rig rig(Night);
    rig.session.reconfigure([](BotConfig& c) {
        c.rules.setRecipients(QStringLiteral("alice"));
        c.rules.setMessage(QStringLiteral("{buddy} signed on, ") + QString(100, QLatin1Char('x')));
    });
    rig.signOn();
    for (int buddy = 1; buddy <= 30; ++buddy)
        rig.signsOn(buddy);
    rig.passTo(Morning + 600'000);
    const QList<QByteArray> ims = rig.ims();
    QVERIFY2(ims.size() >= 2, QByteArray::number(ims.size()).constData());
    QStringList told;
    for (qsizetype i = 0; i < ims.size(); ++i) {
        QVERIFY(ims.at(i).size() <= TocCommand::MaxCommandSize);
        // The message between its quotes, its escapes undone, without its
        // HTML tags.
        const QByteArray& im = ims.at(i);
        QByteArray quoted = im.mid(im.indexOf(" \"") + 2);
        quoted.chop(2); // the quote and the NUL
        QString message;
        for (qsizetype at = 0; at < quoted.size(); ++at)
            message += QLatin1Char(quoted.at(quoted.at(at) == '\\' ? ++at : at));
        QVERIFY(message.startsWith(QStringLiteral("<HTML>")));
        QVERIFY(message.endsWith(QStringLiteral("</HTML>")));
        message = message.mid(6, message.size() - 13);
        QCOMPARE(
            message.startsWith(QStringLiteral("While you were away (23:00-07:00), 30 events:<BR>")),
            i == 0);
        QStringList lines = message.split(QStringLiteral("<BR>"));
        if (i == 0)
            lines.removeFirst();
        told += lines;
    }
    QCOMPARE(told.size(), 30);
    for (int buddy = 1; buddy <= 30; ++buddy)
        QCOMPARE(told.at(buddy - 1),
            QStringLiteral("b%1 signed on, ").arg(buddy) + QString(100, QLatin1Char('x')));
}

void TestQuietSession::keptAcrossARestart_data()
{
    QTest::addColumn<qint64>("restartAt");
    // The service waits for its file; the window opens it in the background
    // and reads the lines at the sign-on.
    QTest::addColumn<BotSession::HistoryOpening>("opening");
    for (const auto& [how, name] : { std::pair(BotSession::HistoryOpening::Wait, "waited for"),
             std::pair(BotSession::HistoryOpening::InBackground, "opened in the background") }) {
        QTest::addRow("back in the quiet hours, the file %s", name) << Local(6, 3, 0) << how;
        QTest::addRow("back after them, the file %s", name) << Local(6, 9, 0) << how;
        QTest::addRow("back on the next night, the file %s", name) << Local(6, 23, 30) << how;
    }
}

// The lines wait in the history's file: the program ends during the quiet
// hours, starts again, and the summary goes once, at their end or at once
// when they ended while it was not running.
void TestQuietSession::keptAcrossARestart()
{
    QFETCH(qint64, restartAt);
    QFETCH(BotSession::HistoryOpening, opening);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    {
        Rig first(Night, path);
        first.signOn();
        first.signsOn(1);
        first.signsOn(2);
        QCOMPARE(HeldInFile(path), 4);
        first.session.shutDown();
    }
    const QList<QByteArray> expected { Summary("alice", SignedOn({ 1, 2 })),
        Summary("carol", SignedOn({ 1, 2 })) };
    {
        Rig again(restartAt, path, opening);
        again.signOn();
        if (restartAt < Morning) {
            QVERIFY(again.ims().isEmpty());
            QCOMPARE(HeldInFile(path), 4);
            again.passTo(Morning);
        }
        QCOMPARE(again.ims(), expected);
        QCOMPARE(HeldInFile(path), 0);
        again.session.shutDown();
    }
    // Told once: a third run has nothing to tell.
    Rig third(restartAt + 86'400'000, path);
    third.signOn();
    third.passTo(restartAt + 2 * 86'400'000);
    QVERIFY(third.ims().isEmpty());
}

QTEST_GUILESS_MAIN(TestQuietSession)
#include "tst_quietsession.moc"
