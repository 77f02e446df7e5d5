// The session's events as the presence history keeps them: every presence
// change of a listed buddy with its fields, the bot's own sign-on, loss and
// log-out, and nothing else; a file that cannot be written leaves the bot
// at its job and is tried again at the next sign-on.
#include "history/historystore.h"
#include "history/historywriter.h"
#include "protocol/toccommands.h"
#include "session/sessionparts.h"
#include "support/canned.h"
#include "support/flapframe.h"
#include "support/manualtimeline.h"
#include "support/testbot.h"
#include "support/testfiles.h"

#include <cstdio>

#include <QTemporaryDir>
#include <QtTest>

using namespace brindle;
using namespace brindle::test;

namespace {

// The session configured to keep its presence history in path; the
// history's writer, the session's own.
HistoryWriter& KeepHistory(BotSession& session, const QString& path)
{
    session.reconfigure([&path](BotConfig& c) {
        c.history.kept = true;
        c.history.file = path;
    });
    return *session.historyWriter();
}

struct Rig {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("state/brindle/history.sqlite"));
    ManualTimeline time;
    TestBot front { {}, &time };
    BotSession& session = front.session();
    FakeSocket& socket = *front.fakeSocket();
    HistoryWriter& writer = KeepHistory(session, path);

    Rig()
    {
        PartsOf(session).supervisor.policy().setRandom([] { return 0.5; });
        session.reconfigure([&](BotConfig& c) {
            c.rules.setRecipients(QStringLiteral("alice, carol"));
            c.rules.setMessage(QStringLiteral("secret text {buddy}"));
            c.rules.setSending(true);
        });
    }

    // The history open and the bot logging in.
    bool start()
    {
        session.openHistory(BotSession::HistoryOpening::Wait);
        return writer.isWorking()
            && session.login(QStringLiteral("Brindle Bot"), QStringLiteral("secret"),
                QStringLiteral("127.0.0.1"));
    }
    void serverSends(const QByteArray& payload) { front.serverSends(payload); }
    void signOn() { front.serverSignsOn(); }

    // Every stored event as "kind buddy group signon idle class messages".
    QStringList stored()
    {
        writer.flush();
        HistoryStore store;
        if (!store.open(path, HistoryStore::Access::Read))
            return { QStringLiteral("(cannot read: ") + store.errorText() + QLatin1Char(')') };
        QStringList rows;
        store.readEvents({}, 0, [&rows](const HistoryEvent& e) {
            rows << QStringLiteral("%1 %2 %3 %4 %5 [%6] %7 %8")
                        .arg(HistoryEventKeyword(e.kind()), e.buddy(), e.group())
                        .arg(e.signOnTime().value_or(-1))
                        .arg(e.idleMinutes().value_or(-1))
                        .arg(e.userClass())
                        .arg(e.queuedMessages().value_or(-1))
                        .arg(e.bot());
        });
        return rows;
    }

    // The kinds of the stored events alone.
    QStringList storedKinds()
    {
        QStringList kinds;
        for (const QString& row : stored())
            kinds << row.section(QLatin1Char(' '), 0, 0);
        return kinds;
    }
};

} // namespace

class TestHistoryRecorder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyEventWithItsFields();
    void programEnd_data();
    void programEnd();
    void connectionEnds_data();
    void connectionEnds();
    void unwritableFileLeavesTheBotWorking();
    void messageAndHistoryShareTheTime();
    void lastCommandReadsTheHistory();
    void commandsSayWhetherTheHistoryWorks_data();
    void commandsSayWhetherTheHistoryWorks();
    void historyMadeFromTheConfiguration();
};

void TestHistoryRecorder::everyEventWithItsFields()
{
    Rig rig;
    rig.session.openHistory(BotSession::HistoryOpening::Wait);
    QVERIFY(rig.writer.isWorking());
    QVERIFY(rig.session.login(
        QStringLiteral("Brindle Bot"), QStringLiteral("secret"), QStringLiteral("127.0.0.1")));
    rig.signOn();
    rig.serverSends("UPDATE_BUDDY:Bob Smith:T:0:1700000000:0: O ");
    rig.serverSends("UPDATE_BUDDY:Bob Smith:T:0:1700000000:0: OU");
    rig.serverSends("UPDATE_BUDDY:Bob Smith:T:0:1700000000:0: O ");
    rig.serverSends("UPDATE_BUDDY:Bob Smith:T:0:1700000000:12: O ");
    rig.serverSends("UPDATE_BUDDY:Bob Smith:T:0:1700000000:0: O ");
    rig.serverSends("UPDATE_BUDDY:Bob Smith:F:0:0:0:   ");
    rig.serverSends("UPDATE_BUDDY:Stranger:T:0:1700000000:0: O ");
    rig.socket.dropConnection();
    rig.time.advance(2000);
    rig.signOn();
    rig.session.logout();

    const QStringList expected {
        QStringLiteral("bot_signon   -1 -1 [] -1 brindlebot"),
        QStringLiteral("signon Bob Smith Friends 1700000000 0 [ O ] 2 brindlebot"),
        QStringLiteral("away Bob Smith Friends 1700000000 0 [ OU] 0 brindlebot"),
        QStringLiteral("back Bob Smith Friends 1700000000 0 [ O ] 0 brindlebot"),
        QStringLiteral("idle Bob Smith Friends 1700000000 12 [ O ] 0 brindlebot"),
        QStringLiteral("unidle Bob Smith Friends 1700000000 0 [ O ] 0 brindlebot"),
        QStringLiteral("signoff Bob Smith Friends 0 0 [   ] 0 brindlebot"),
        QStringLiteral("bot_lost   -1 -1 [] -1 brindlebot"),
        QStringLiteral("bot_signon   -1 -1 [] -1 brindlebot"),
        QStringLiteral("bot_logout   -1 -1 [] -1 brindlebot"),
    };
    QCOMPARE(rig.stored(), expected);
    // Nothing of the messages or the log-in is kept.
    QFile file(rig.path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(!bytes.contains("secret"));
}

// The program ending is the bot leaving the server, so the buddies shown
// were last seen then; a bot that was not on leaves nothing.
void TestHistoryRecorder::programEnd_data()
{
    QTest::addColumn<bool>("signedOn");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("signed on") << true
                               << QStringList { QStringLiteral("bot_signon"),
                                      QStringLiteral("signon"), QStringLiteral("bot_logout") };
    QTest::newRow("still connecting") << false << QStringList {};
}

void TestHistoryRecorder::programEnd()
{
    QFETCH(bool, signedOn);
    QFETCH(QStringList, expected);
    Rig rig;
    QVERIFY(rig.start());
    if (signedOn) {
        rig.signOn();
        rig.serverSends("UPDATE_BUDDY:Bob Smith:T:0:1700000000:0: O ");
    }
    rig.session.shutDown();
    QCOMPARE(rig.storedKinds(), expected);
}

// Only the end of a connection that signed on is the bot leaving: an
// attempt that never got that far ends nothing the history shows.
void TestHistoryRecorder::connectionEnds_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");
    const QString lost = QStringLiteral("bot_lost");
    const QString signon = QStringLiteral("bot_signon");
    QTest::newRow("dropped before sign-on")
        << QStringList { QStringLiteral("drop") } << QStringList {};
    QTest::newRow("connect failed") << QStringList { QStringLiteral("fail") } << QStringList {};
    QTest::newRow("no answer during sign-on")
        << QStringList { QStringLiteral("deadline") } << QStringList {};
    QTest::newRow("logged out while connecting")
        << QStringList { QStringLiteral("logout") } << QStringList {};
    QTest::newRow("dropped after sign-on") << QStringList { QStringLiteral("signon"),
        QStringLiteral("drop") } << QStringList { signon, lost };
    QTest::newRow("retries that fail after a loss") << QStringList { QStringLiteral("signon"),
        QStringLiteral("drop"), QStringLiteral("retry"), QStringLiteral("drop"),
        QStringLiteral("retry"), QStringLiteral("fail"), QStringLiteral("logout") }
                                                    << QStringList { signon, lost };
    QTest::newRow("loss, sign-on again, log out")
        << QStringList { QStringLiteral("signon"), QStringLiteral("drop"), QStringLiteral("retry"),
               QStringLiteral("signon"), QStringLiteral("logout") }
        << QStringList { signon, lost, signon, QStringLiteral("bot_logout") };
}

void TestHistoryRecorder::connectionEnds()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    Rig rig;
    QVERIFY(rig.start());
    for (const QString& step : steps) {
        if (step == u"signon") {
            rig.signOn();
        } else if (step == u"drop") {
            rig.socket.dropConnection();
        } else if (step == u"fail") {
            rig.socket.failConnection(ConnectionEnd::Cause::Refused);
        } else if (step == u"deadline") {
            rig.time.advance(ConnectionSupervisor::SignOnDeadlineMs);
        } else if (step == u"retry") {
            // Past the longest first back-off.
            rig.time.advance(10'000);
        } else if (step == u"logout") {
            rig.session.logout();
        }
    }
    QCOMPARE(rig.storedKinds(), expected);
}

void TestHistoryRecorder::unwritableFileLeavesTheBotWorking()
{
    Rig rig;
    // The history's folder is a file: nothing can be created there.
    QVERIFY(QDir(rig.dir.path()).mkpath(QStringLiteral("state")));
    QFile blocker(rig.dir.filePath(QStringLiteral("state/brindle")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QSignalSpy unavailable(&rig.writer, &HistoryWriter::unavailable);
    rig.session.openHistory(BotSession::HistoryOpening::Wait);
    QVERIFY(!rig.writer.isWorking());
    // Said by the session, once, with what the bot does.
    QCOMPARE(rig.front.statuses.filter(QStringLiteral("No presence history (")).size(), 1);
    QVERIFY2(rig.front.lastStatus().endsWith(QStringLiteral("); the bot goes on without it")),
        qPrintable(rig.front.lastStatus()));
    QVERIFY(rig.session.login(
        QStringLiteral("Brindle Bot"), QStringLiteral("secret"), QStringLiteral("127.0.0.1")));
    rig.signOn();
    rig.serverSends("UPDATE_BUDDY:Bob Smith:T:0:1700000000:0: O ");
    rig.time.advance(10'000);
    // The bot did its job.
    QCOMPARE(rig.session.messagesSent(), 2);
    // The sign-on tried the file again, on the writer's thread; that try
    // ends before the folder is freed, so it fails as well.
    rig.writer.flush();
    QVERIFY(!rig.writer.isWorking());

    // The folder can be made now: the next sign-on writes again.
    QVERIFY(QFile::remove(blocker.fileName()));
    rig.socket.dropConnection();
    rig.time.advance(2000);
    rig.signOn();
    // Opened on the writer's thread; the sign-on was answered meanwhile.
    QTRY_VERIFY(rig.writer.isWorking());
    QCOMPARE(rig.stored().value(0).left(10), QStringLiteral("bot_signon"));
    QCOMPARE(unavailable.size(), 1);
    QCOMPARE(rig.front.statuses.filter(QStringLiteral("No presence history (")).size(), 1);
}

// A presence change reads the clock once: the {time} of its message and
// the time the history keeps are that one reading (a clock set hours off
// the system's, so a second reading would show).
void TestHistoryRecorder::messageAndHistoryShareTheTime()
{
    Rig rig;
    const qint64 at = QDateTime::currentMSecsSinceEpoch() - (5 * 60 + 17) * 60'000;
    rig.time.setWallClockMs(at);
    rig.session.reconfigure(
        [&](BotConfig& c) { c.rules.setMessage(QStringLiteral("at {time}: {buddy}")); });
    QVERIFY(rig.start());
    rig.signOn();
    rig.serverSends("UPDATE_BUDDY:Bob Smith:T:0:1700000000:0: O ");
    // The pacer lets the second message out later.
    rig.time.advance(10'000);

    const QByteArray shown
        = QDateTime::fromMSecsSinceEpoch(at).toString(QStringLiteral("HH:mm")).toLatin1();
    const QList<QByteArray> ims = rig.front.imsWritten();
    QCOMPARE(ims.size(), 2);
    for (const QByteArray& im : ims)
        QVERIFY2(im.contains(QByteArray("at " + shown + ": Bob Smith")), im.constData());

    rig.writer.flush();
    HistoryStore store;
    QVERIFY(store.open(rig.path, HistoryStore::Access::Read));
    QList<qint64> times;
    store.readEvents({}, 0, [&times](const HistoryEvent& e) {
        if (e.kind() == PresenceEvent::SignOn)
            times << e.timeMs();
    });
    QCOMPARE(times, QList<qint64> { at });
}

void TestHistoryRecorder::lastCommandReadsTheHistory()
{
    // The owner's "last" is answered from the file: a buddy gone since, one
    // never recorded, and the name as the server last wrote it.
    Rig rig;
    rig.session.reconfigure([&](BotConfig& c) { c.rules.setRecipients(QStringLiteral("alice")); });
    rig.time.setWallClockMs(QDateTime(QDate(2026, 12, 18), QTime(21, 47)).toMSecsSinceEpoch());
    QVERIFY(rig.start());
    rig.signOn();
    rig.serverSends(canned::UpdateBobOnline());
    rig.time.setWallClockMs(QDateTime(QDate(2026, 12, 18), QTime(22, 5)).toMSecsSinceEpoch());
    rig.serverSends(canned::UpdateBobOffline());
    rig.writer.flush();
    const qsizetype before = rig.socket.written.size();
    rig.serverSends("IM_IN:alice:F:last bobsmith");
    rig.serverSends("IM_IN:alice:F:last Zed Who");
    rig.time.advance(60'000);
    QCOMPARE(rig.front.imsWritten(before),
        (QList<QByteArray> { TocCommand::SendAutoResponse(QStringLiteral("alice"),
                                 QStringLiteral("Bob Smith was last seen 22:05.")),
            TocCommand::SendAutoResponse(
                QStringLiteral("alice"), QStringLiteral("Zed Who has not been seen.")) }));
}

// The owner's status and last tell what is true of the history: on only
// while the file is open and takes events, whatever the settings asked for;
// last reads the file at the path, the one the events go to.
void TestHistoryRecorder::commandsSayWhetherTheHistoryWorks_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("last");
    QTest::newRow("written") << QString() << true
                             << QStringLiteral("Bob Smith was last seen 22:05.");
    QTest::newRow("a file that is no database")
        << QStringLiteral("garbage") << false << QStringLiteral("The presence history is off.");
    QTest::newRow("a file that takes no more events")
        << QStringLiteral("full") << false << QStringLiteral("The presence history is off.");
    // Until the next event the writer has the file it wrote, and so has last.
    QTest::newRow("an older history put back over it")
        << QStringLiteral("replaced") << true << QStringLiteral("Bob Smith was last seen 22:05.");
}

void TestHistoryRecorder::commandsSayWhetherTheHistoryWorks()
{
    QFETCH(QString, cause);
    QFETCH(bool, on);
    QFETCH(QString, last);
    Rig rig;
    rig.session.reconfigure([&](BotConfig& c) { c.rules.setRecipients(QStringLiteral("alice")); });
    rig.time.setWallClockMs(QDateTime(QDate(2026, 12, 18), QTime(21, 47)).toMSecsSinceEpoch());
    QVERIFY(QDir().mkpath(QFileInfo(rig.path).path()));
    if (cause == u"garbage")
        QVERIFY(test::WriteFileBytes(rig.path, QByteArray(8192, 'x')));
    if (!on)
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^no presence history: ")));
    rig.session.openHistory(BotSession::HistoryOpening::Wait);
    // No file may grow any more: a disk with no room left.
    std::unique_ptr<test::FileSizeLimit> limit;
    if (cause == u"full") {
        limit = std::make_unique<test::FileSizeLimit>(4096);
        QVERIFY(limit->active());
    }
    QVERIFY(rig.session.login(
        QStringLiteral("Brindle Bot"), QStringLiteral("secret"), QStringLiteral("127.0.0.1")));
    rig.signOn();
    rig.serverSends(canned::UpdateBobOnline());
    rig.time.setWallClockMs(QDateTime(QDate(2026, 12, 18), QTime(22, 5)).toMSecsSinceEpoch());
    rig.serverSends(canned::UpdateBobOffline());
    rig.writer.flush();
    if (cause == u"replaced") {
        // last has the file open; then a backup that saw Bob go at 20:00
        // takes its place.
        rig.serverSends("IM_IN:alice:F:last bobsmith");
        const QString backup = rig.dir.filePath(QStringLiteral("backup.sqlite"));
        {
            HistoryStore store;
            QVERIFY(store.open(backup, HistoryStore::Access::Write));
            const auto at = [](int hour) {
                return QDateTime(QDate(2026, 12, 18), QTime(hour, 0)).toMSecsSinceEpoch();
            };
            const QString bob = QStringLiteral("Bob Smith");
            QVERIFY(store.append({ HistoryEvent::forBuddy(PresenceEvent::SignOn, at(19),
                                       QStringLiteral("brindlebot"), bob, NameKey::of(bob),
                                       QStringLiteral("Friends"), 0, 0, QStringLiteral(" O"), 0),
                HistoryEvent::forBuddy(PresenceEvent::SignOff, at(20), QStringLiteral("brindlebot"),
                    bob, NameKey::of(bob), QStringLiteral("Friends"), 0, 0, QStringLiteral(" O"),
                    0) }));
        }
        QVERIFY(
            ::rename(QFile::encodeName(backup).constData(), QFile::encodeName(rig.path).constData())
            == 0);
    }
    QCOMPARE(rig.writer.isWorking(), on);
    const qsizetype before = rig.socket.written.size();
    rig.serverSends("IM_IN:alice:F:last bobsmith");
    rig.serverSends("IM_IN:alice:F:status");
    rig.time.advance(60'000);
    limit.reset();
    const QList<QByteArray> replies = rig.front.imsWritten(before);
    QCOMPARE(replies.size(), 2);
    QCOMPARE(replies.at(0), TocCommand::SendAutoResponse(QStringLiteral("alice"), last));
    const QByteArray history = on ? "; history on; " : "; history off; ";
    QVERIFY2(replies.at(1).contains(history), replies.at(1).constData());
    if (cause == u"replaced") {
        // The next event goes to the file put back, and last reads it from
        // then on.
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("was removed or replaced while open")));
        rig.serverSends(canned::UpdateOnline("carol"));
        rig.writer.flush();
        QVERIFY(rig.writer.isWorking());
        const qsizetype after = rig.socket.written.size();
        rig.serverSends("IM_IN:alice:F:last bobsmith");
        rig.time.advance(60'000);
        QCOMPARE(rig.front.imsWritten(after),
            QList<QByteArray> { TocCommand::SendAutoResponse(
                QStringLiteral("alice"), QStringLiteral("Bob Smith was last seen 20:00.")) });
    }
}

// The history is the session's, made from its configuration: none until it
// keeps one, the same one while the file stays (a change of the recipients
// does not open it again), a new one for another file, none once it is off;
// each records what the session reports from then on.
void TestHistoryRecorder::historyMadeFromTheConfiguration()
{
    QTemporaryDir dir;
    ManualTimeline time;
    TestBot front { {}, &time };
    BotSession& session = front.session();
    QCOMPARE(session.historyWriter(), nullptr);
    // Nothing to open.
    session.openHistory(BotSession::HistoryOpening::Wait);
    const auto kinds = [](const QString& path) {
        HistoryStore store;
        QStringList read;
        if (store.open(path, HistoryStore::Access::Read))
            store.readEvents(
                {}, 0, [&read](const HistoryEvent& e) { read << HistoryEventKeyword(e.kind()); });
        return read;
    };

    const QString first = dir.filePath(QStringLiteral("first.sqlite"));
    HistoryWriter* writer = &KeepHistory(session, first);
    QCOMPARE(writer->path(), first);
    QCOMPARE(writer->keepDays(), HistoryWriter::DefaultKeepDays);
    session.openHistory(BotSession::HistoryOpening::Wait);
    QVERIFY(writer->isWorking());
    QVERIFY(front.login());
    front.serverSignsOn();
    session.reconfigure([](BotConfig& c) {
        c.rules.setRecipients(QStringLiteral("alice"));
        c.history.keepDays = 30;
    });
    QCOMPARE(session.historyWriter(), writer);
    QVERIFY(writer->isWorking());
    QCOMPARE(writer->keepDays(), 30);

    // Another file: the first history goes, everything handed to it
    // committed; the next events go to the second.
    const QString second = dir.filePath(QStringLiteral("second.sqlite"));
    writer = &KeepHistory(session, second);
    QCOMPARE(writer->path(), second);
    session.openHistory(BotSession::HistoryOpening::Wait);
    front.serverSends(canned::UpdateBobOnline());
    writer->flush();
    QCOMPARE(kinds(first), QStringList { QStringLiteral("bot_signon") });
    QCOMPARE(kinds(second), QStringList { QStringLiteral("signon") });

    session.reconfigure([](BotConfig& c) { c.history.kept = false; });
    QCOMPARE(session.historyWriter(), nullptr);
    front.serverSends(canned::UpdateBobOffline());
    QCOMPARE(kinds(second), QStringList { QStringLiteral("signon") });
}

QTEST_GUILESS_MAIN(TestHistoryRecorder)
#include "tst_historyrecorder.moc"
