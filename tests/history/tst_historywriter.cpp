// The bot's writer: one transaction per event-loop turn, old events removed
// at start, a kill in the middle of a storm of writes, and every way the
// file can fail (locked, corrupt, read-only, no folder, full disk): the
// writer goes on without history, says so once, and works again after a
// reopen once the cause is gone.
#include "history/historywriter.h"
#include "history/waitingfile.h"
#include "historytestdb.h"
#include "support/testfiles.h"

#include <atomic>
#include <memory>

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace brindle;
using brindle::test::RawDb;

namespace {

HistoryEvent Event(int n, const QString& buddy = QStringLiteral("Alice"))
{
    return HistoryEvent::forBuddy(PresenceEvent::SignOn, QDateTime::currentMSecsSinceEpoch() + n,
        QStringLiteral("MyBot"), buddy, NameKey::of(buddy), QStringLiteral("Friends"), 1700000000,
        0, QStringLiteral(" O"), n);
}

qint64 CountEvents(const QString& path)
{
    HistoryStore store;
    if (!store.open(path, HistoryStore::Access::Read)) {
        return -1;
    }
    qint64 count = 0;
    if (!store.readEvents(
            {}, std::numeric_limits<qint64>::min(), [&count](const HistoryEvent&) { ++count; })) {
        return -1;
    }
    return count;
}

QString Helper()
{
    return qEnvironmentVariable("BRINDLE_HISTORY_HELPER");
}

// The messages field of every stored event, in the order stored.
QList<int> StoredNumbers(const QString& path)
{
    HistoryStore store;
    QList<int> numbers;
    if (!store.open(path, HistoryStore::Access::Read)
        || !store.readEvents(
            {}, std::numeric_limits<qint64>::min(), [&numbers](const HistoryEvent& event) {
                numbers.append(event.queuedMessages().value_or(-1));
            })) {
        numbers.append(-1);
    }
    return numbers;
}

QList<int> Numbers(int from, int to)
{
    QList<int> numbers;
    for (int n = from; n < to; ++n) {
        numbers.append(n);
    }
    return numbers;
}

// Holds the writer's thread at one kind of work until released, or for at
// most half a minute (a writer that waits for its thread on the bot's loop
// would otherwise never return).
class ThreadGate {
public:
    explicit ThreadGate(HistoryJob job)
        : job_(job)
    {
    }
    HistoryThreadHook hook()
    {
        return [this](HistoryJob job) {
            if (job != job_ || !armed_ || used_.exchange(true)) {
                return;
            }
            onLoop_ = QThread::currentThread() == QCoreApplication::instance()->thread();
            held_ = true;
            if (!onLoop_) {
                release_.tryAcquire(1, 30000);
            }
            held_ = false;
        };
    }
    // From now on, the next piece of work of that kind is held.
    void arm() { armed_ = true; }
    bool held() const { return held_; }
    bool ranOnTheLoop() const { return onLoop_; }
    void release() { release_.release(); }

private:
    HistoryJob job_;
    std::atomic<bool> armed_ = false;
    std::atomic<bool> used_ = false;
    std::atomic<bool> held_ = false;
    std::atomic<bool> onLoop_ = false;
    QSemaphore release_;
};

} // namespace

class TestHistoryWriter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void oneTransactionPerTurn();
    void commitsGrouped();
    void waitingEventsGoWithinTheInterval();
    void readerDoesNotHoldUpTheBot();
    void logCopiedBack();
    void oldEventsRemovedAtOpen_data();
    void oldEventsRemovedAtOpen();
    void failsAtOpen_data();
    void failsAtOpen();
    void failsWhileWriting();
    void readOnlyFile();
    void fileRemovedOrReplaced_data();
    void fileRemovedOrReplaced();
    void fileReplacedWhileTheOldOneIsRead();
    void waitingFollowsTheFile();
    void waitingFailsWithTheHistory();
    void killedDuringStorm();
    void busyFileWaits();
    void twoBotsOnOneFile();
    void flushWaitsForEverythingHandedOver_data();
    void flushWaitsForEverythingHandedOver();
    void loopNeverWaitsForTheThread_data();
    void loopNeverWaitsForTheThread();
};

void TestHistoryWriter::oneTransactionPerTurn()
{
    const QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/history.sqlite");
    auto writer = std::make_unique<HistoryWriter>(path);
    QSignalSpy written(writer.get(), &HistoryWriter::written);
    QVERIFY(writer->open());
    writer->record(Event(1));
    writer->record(Event(2));
    writer->record(Event(3));
    // Queued, not yet written: the turn that records is not held up.
    QCOMPARE(CountEvents(path), 0);
    QVERIFY(written.wait());
    QCOMPARE(written.size(), 1);
    QCOMPARE(written.at(0).at(0).toInt(), 3);
    QCOMPARE(CountEvents(path), 3);
    writer->record(Event(4));
    writer->record(Event(5));
    // What is still queued at the end is written.
    writer.reset();
    QCOMPARE(CountEvents(path), 5);
}

void TestHistoryWriter::commitsGrouped()
{
    // Events coming one by one: the first after a quiet spell is committed
    // at the end of its turn, the ones that follow wait for the interval
    // and go together; a clean end commits what still waits.
    const QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/history.sqlite");
    std::atomic<int> commits = 0;
    auto writer = std::make_unique<HistoryWriter>(path);
    writer->setCommitInterval(60 * 60 * 1000);
    writer->setThreadHook([&commits](HistoryJob job) {
        if (job == HistoryJob::Commit) {
            ++commits;
        }
    });
    QSignalSpy written(writer.get(), &HistoryWriter::written);
    QVERIFY(writer->open());
    writer->record(Event(0));
    QVERIFY(written.wait());
    QCOMPARE(commits.load(), 1);
    for (int n = 1; n < 10; ++n) {
        writer->record(Event(n));
        // Turns of the loop go by.
        QTest::qWait(10);
    }
    QCOMPARE(commits.load(), 1);
    QCOMPARE(StoredNumbers(path), QList<int> { 0 });
    writer.reset();
    QCOMPARE(commits.load(), 2);
    QCOMPARE(StoredNumbers(path), Numbers(0, 10));
}

void TestHistoryWriter::waitingEventsGoWithinTheInterval()
{
    // No further event is needed for the waiting ones to be committed: a
    // crash loses at most the last interval.
    const QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/history.sqlite");
    HistoryWriter writer(path);
    writer.setCommitInterval(300);
    QSignalSpy written(&writer, &HistoryWriter::written);
    QVERIFY(writer.open());
    writer.record(Event(0));
    QVERIFY(written.wait());
    writer.record(Event(1));
    writer.record(Event(2));
    QCOMPARE(written.size(), 1);
    QVERIFY(written.wait());
    QCOMPARE(written.size(), 2);
    QCOMPARE(written.at(1).at(0).toInt(), 2);
    QCOMPARE(StoredNumbers(path), Numbers(0, 3));
}

void TestHistoryWriter::readerDoesNotHoldUpTheBot()
{
    const QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/history.sqlite");
    HistoryWriter writer(path);
    QVERIFY(writer.open());
    writer.record(Event(1));
    writer.record(Event(2));
    writer.flush();
    QSignalSpy unavailable(&writer, &HistoryWriter::unavailable);
    QSignalSpy written(&writer, &HistoryWriter::written);
    HistoryStore reader;
    QVERIFY(reader.open(path, HistoryStore::Access::Read));
    int seen = 0;
    QVERIFY(reader.readEvents(
        {}, std::numeric_limits<qint64>::min(), [&writer, &seen](const HistoryEvent&) {
            ++seen;
            // In the middle of the reading, the bot commits a turn.
            writer.record(Event(10 + seen));
            writer.flush();
        }));
    // The reading sees the file as it was when it began.
    QCOMPARE(seen, 2);
    QCOMPARE(written.size(), 2);
    QCOMPARE(unavailable.size(), 0);
    QCOMPARE(CountEvents(path), 4);
}

void TestHistoryWriter::logCopiedBack()
{
    // Commits never copy the log back themselves (that would hold the bot
    // up); the writer's own thread does, so the log does not stay large.
    const QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/history.sqlite");
    HistoryWriter writer(path);
    QSignalSpy unavailable(&writer, &HistoryWriter::unavailable);
    QVERIFY(writer.open());
    const int turns = 3000;
    for (int turn = 0; turn < turns; ++turn) {
        writer.record(Event(turn));
        writer.flush();
        QCoreApplication::processEvents();
    }
    QCOMPARE(unavailable.size(), 0);
    QCOMPARE(CountEvents(path), qint64(turns));
    // Once the storm is over, the log is copied to its end, and the next
    // turn starts it again, cut back to 4 MiB.
    QSignalSpy copied(&writer, &HistoryWriter::logCopied);
    while (writer.copyingLog()) {
        QVERIFY(copied.wait());
    }
    writer.record(Event(turns));
    writer.flush();
    const qint64 wal = QFileInfo(path + QStringLiteral("-wal")).size();
    QVERIFY2(wal <= 4 * 1024 * 1024, qPrintable(QString::number(wal)));
}

void TestHistoryWriter::oldEventsRemovedAtOpen_data()
{
    QTest::addColumn<int>("keepDays");
    QTest::addColumn<QList<int>>("kept");

    QTest::newRow("400 days") << 400 << QList<int> { 399, 1 };
    QTest::newRow("10 days") << 10 << QList<int> { 1 };
    QTest::newRow("0: everything kept") << 0 << QList<int> { 401, 399, 1 };
}

void TestHistoryWriter::oldEventsRemovedAtOpen()
{
    QFETCH(int, keepDays);
    const QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/history.sqlite");
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 day = 24 * 60 * 60 * 1000;
    {
        HistoryStore store;
        QVERIFY(store.open(path, HistoryStore::Access::Write));
        QList<HistoryEvent> events;
        for (const int age : { 401, 399, 1 }) {
            events.append(
                HistoryEvent::forBot(BotEvent::SignOn, now - age * day, QString::number(age)));
        }
        QVERIFY(store.append(events));
    }
    HistoryWriter writer(path);
    QCOMPARE(writer.keepDays(), HistoryWriter::DefaultKeepDays);
    writer.setKeepDays(keepDays);
    QVERIFY(writer.open());
    HistoryStore reader;
    QVERIFY(reader.open(path, HistoryStore::Access::Read));
    QList<int> kept;
    QVERIFY(reader.readEvents({}, std::numeric_limits<qint64>::min(),
        [&kept](const HistoryEvent& event) { kept.append(event.bot().toInt()); }));
    QTEST(kept, "kept");
}

void TestHistoryWriter::failsAtOpen_data()
{
    QTest::addColumn<QString>("cause");
    QTest::newRow("locked by another program") << QStringLiteral("locked");
    QTest::newRow("corrupt") << QStringLiteral("corrupt");
    QTest::newRow("a folder that cannot be made") << QStringLiteral("folder");
    QTest::newRow("written by a later version") << QStringLiteral("later");
}

void TestHistoryWriter::failsAtOpen()
{
    QFETCH(QString, cause);
    const QTemporaryDir dir;
    QString path = dir.path() + QStringLiteral("/history.sqlite");
    std::unique_ptr<RawDb> lock;
    if (cause == QLatin1StringView("locked")) {
        {
            HistoryStore store;
            QVERIFY(store.open(path, HistoryStore::Access::Write));
        }
        // Another program holding the whole file.
        lock = std::make_unique<RawDb>(path);
        QVERIFY(lock->exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE")));
        QVERIFY(lock->exec(QStringLiteral("BEGIN EXCLUSIVE")));
    } else if (cause == QLatin1StringView("corrupt")) {
        QVERIFY(test::WriteFileBytes(path, QByteArray(8192, 'x')));
    } else if (cause == QLatin1StringView("folder")) {
        QVERIFY(test::WriteFileBytes(dir.path() + QStringLiteral("/state"), "a file"));
        path = dir.path() + QStringLiteral("/state/brindle/history.sqlite");
    } else {
        RawDb raw(path);
        QVERIFY(raw.exec(QStringLiteral("PRAGMA user_version=7")));
    }

    HistoryWriter writer(path);
    // A lock is waited for this long before the file counts as refused.
    writer.setBusyTimeout(100);
    QSignalSpy unavailable(&writer, &HistoryWriter::unavailable);
    QSignalSpy resumed(&writer, &HistoryWriter::resumed);
    QSignalSpy written(&writer, &HistoryWriter::written);
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("^no presence history: ")));
    QVERIFY(!writer.open());
    QVERIFY(!writer.isWorking());
    QVERIFY(!writer.problem().isEmpty());
    QCOMPARE(unavailable.size(), 1);
    QCOMPARE(unavailable.at(0).at(0).toString(), writer.problem());

    // The bot goes on: events are dropped, a new try at the next sign-on
    // fails quietly.
    for (int turn = 0; turn < 3; ++turn) {
        writer.record(Event(turn));
        QCoreApplication::processEvents();
        writer.reopen();
    }
    // The last try is over.
    writer.flush();
    QCOMPARE(unavailable.size(), 1);
    QCOMPARE(written.size(), 0);
    QCOMPARE(resumed.size(), 0);

    // The cause gone, the next try works.
    lock.reset();
    if (cause == QLatin1StringView("folder")) {
        QVERIFY(QFile::remove(dir.path() + QStringLiteral("/state")));
    } else if (cause != QLatin1StringView("locked")) {
        QVERIFY(QFile::remove(path));
    }
    writer.reopen();
    QTRY_VERIFY2(writer.isWorking(), qPrintable(writer.problem()));
    writer.record(Event(9));
    QVERIFY(written.wait());
    QCOMPARE(resumed.size(), 1);
    QVERIFY(writer.problem().isEmpty());
    QCOMPARE(unavailable.size(), 1);
    QCOMPARE(CountEvents(path), 1);
}

// A file held by another program is not a failure: see busyFileWaits().
void TestHistoryWriter::failsWhileWriting()
{
    const QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/history.sqlite");
    HistoryWriter writer(path);
    // Each turn below is committed as it ends: the file refuses a commit
    // within the turns tried.
    writer.setCommitInterval(0);
    QSignalSpy unavailable(&writer, &HistoryWriter::unavailable);
    QSignalSpy resumed(&writer, &HistoryWriter::resumed);
    QSignalSpy written(&writer, &HistoryWriter::written);
    QVERIFY(writer.open());
    writer.record(Event(0));
    QVERIFY(written.wait());

    // No file may grow past one page: a disk with no room left, whatever
    // the log beside the file gave back when it was closed.
    auto limit = std::make_unique<test::FileSizeLimit>(4096);
    QVERIFY(limit->active());
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("^no presence history: ")));
    // Turns of events until the file refuses them; then on.
    const QString longName = QString(200, QLatin1Char('n'));
    for (int turn = 0; turn < 2000 && writer.isWorking(); ++turn) {
        for (int i = 0; i < 20; ++i) {
            writer.record(Event(i, longName));
        }
        QCoreApplication::processEvents();
    }
    QVERIFY(!writer.isWorking());
    for (int turn = 0; turn < 3; ++turn) {
        writer.record(Event(turn));
        QCoreApplication::processEvents();
        writer.reopen();
    }
    // The last try is over.
    writer.flush();
    QCOMPARE(unavailable.size(), 1);
    QCOMPARE(resumed.size(), 0);
    const qsizetype writtenBefore = written.size();

    limit.reset();
    writer.reopen();
    QTRY_VERIFY2(writer.isWorking(), qPrintable(writer.problem()));
    writer.record(Event(99));
    QVERIFY(written.wait());
    QCOMPARE(written.size(), writtenBefore + 1);
    QCOMPARE(resumed.size(), 1);
    QCOMPARE(unavailable.size(), 1);
    // What was committed before the failure is intact.
    RawDb check(path, QStringLiteral("check"));
    QCOMPARE(
        check.value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
}

void TestHistoryWriter::readOnlyFile()
{
    // A file the bot may read but not write. Root writes any file, so the
    // writer then runs as nobody, in a program of its own.
    const bool root = ::geteuid() == 0;
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/history.sqlite");
    {
        HistoryStore store;
        QVERIFY(store.open(path, HistoryStore::Access::Write));
        QVERIFY(store.append({ Event(1) }));
    }
    QString helper = Helper();
    if (root) {
        // nobody must reach the helper and the folder.
        helper = dir.path() + QStringLiteral("/history_helper");
        QVERIFY(QFile::copy(Helper(), helper));
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
        for (const QString& file : QDir(dir.path()).entryList(QDir::Files)) {
            ::chmod(QFile::encodeName(dir.path() + QLatin1Char('/') + file).constData(), 0644);
        }
        ::chmod(QFile::encodeName(helper).constData(), 0755);
    } else {
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0400) == 0);
    }
    const QByteArray before = test::FileBytes(path);

    QProcess process;
    if (root) {
        process.setChildProcessModifier([] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
                ::_exit(77);
            }
        });
    }
    process.start(helper, { QStringLiteral("record"), path });
    QVERIFY(process.waitForFinished(60000));
    if (root && process.exitCode() == 77) {
        QSKIP("cannot run as nobody here");
    }
    const QStringList lines = QString::fromLocal8Bit(process.readAllStandardOutput())
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).startsWith(QStringLiteral("unavailable: ")), qPrintable(lines.at(0)));
    QVERIFY2(lines.at(0).contains(path), qPrintable(lines.at(0)));
    QCOMPARE(lines.at(1), QStringLiteral("working: 0"));
    // Said once, on the log as well.
    QCOMPARE(QString::fromLocal8Bit(process.readAllStandardError())
                 .count(QStringLiteral("no presence history")),
        1);
    QCOMPARE(test::FileBytes(path), before);
}

// The file is removed or replaced while the writer has it open (a user
// empties the folder, puts a backup back, moves the file away): the next
// commit finds it, says so once, and the events go to the file at the path,
// made anew when there is none, as at the start.
void TestHistoryWriter::fileRemovedOrReplaced_data()
{
    QTest::addColumn<QString>("change");
    // What the file at the path holds at the end, and the file moved away.
    QTest::addColumn<QList<int>>("atPath");
    QTest::addColumn<QList<int>>("movedAway");
    const QList<int> after = Numbers(3, 6);
    QTest::newRow("removed with its log") << QStringLiteral("rm all") << after << QList<int> {};
    QTest::newRow("removed, its log left") << QStringLiteral("rm") << after << QList<int> {};
    QTest::newRow("moved away") << QStringLiteral("mv") << after << Numbers(0, 3);
    QTest::newRow("another history renamed over it")
        << QStringLiteral("replace") << QList<int> { 100, 3, 4, 5 } << Numbers(0, 3);
    QTest::newRow("an empty file renamed over it")
        << QStringLiteral("replace empty") << after << Numbers(0, 3);
}

void TestHistoryWriter::fileRemovedOrReplaced()
{
    QFETCH(QString, change);
    QFETCH(QList<int>, atPath);
    QFETCH(QList<int>, movedAway);
    const QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/history.sqlite");
    const QString moved = dir.path() + QStringLiteral("/moved.sqlite");
    const QString other = dir.path() + QStringLiteral("/other.sqlite");
    if (change.startsWith(u"replace")) {
        if (change == u"replace empty") {
            QVERIFY(test::WriteFileBytes(other, {}));
        } else {
            HistoryStore store;
            QVERIFY(store.open(other, HistoryStore::Access::Write));
            // Recorded before the writer's events, as a backup is.
            QVERIFY(store.append({ HistoryEvent::forBuddy(PresenceEvent::SignOn,
                QDateTime::currentMSecsSinceEpoch() - 60'000, QStringLiteral("MyBot"),
                QStringLiteral("Alice"), NameKey::of(u"Alice"), QStringLiteral("Friends"),
                1700000000, 0, QStringLiteral(" O"), 100) }));
        }
    }
    HistoryWriter writer(path);
    QSignalSpy reopened(&writer, &HistoryWriter::reopenedAtPath);
    QSignalSpy unavailable(&writer, &HistoryWriter::unavailable);
    QVERIFY(writer.open());
    for (int n = 0; n < 3; ++n) {
        writer.record(Event(n));
    }
    writer.flush();
    // The turns are in the log beside the file, not yet in the file.
    QVERIFY(QFileInfo::exists(path + QStringLiteral("-wal")));

    const QByteArray file = QFile::encodeName(path);
    if (change == u"rm all") {
        for (const char* end : { "", "-wal", "-shm" }) {
            QVERIFY(::unlink(QByteArray(file + end).constData()) == 0);
        }
    } else if (change == u"rm") {
        QVERIFY(::unlink(file.constData()) == 0);
    } else if (change == u"mv") {
        QVERIFY(::rename(file.constData(), QFile::encodeName(moved).constData()) == 0);
    } else {
        QVERIFY(::link(file.constData(), QFile::encodeName(moved).constData()) == 0);
        QVERIFY(::rename(QFile::encodeName(other).constData(), file.constData()) == 0);
    }
    QTest::ignoreMessage(QtWarningMsg,
        qPrintable(QStringLiteral("the file %1 was removed or replaced while open: the history "
                                  "goes on in the file now at that path")
                       .arg(path)));
    for (int n = 3; n < 5; ++n) {
        writer.record(Event(n));
    }
    writer.flush();
    // Said once: the file at the path is the one open from then on.
    writer.record(Event(5));
    writer.flush();
    QCOMPARE(reopened.size(), 1);
    QCOMPARE(unavailable.size(), 0);
    QVERIFY(writer.isWorking());
    QCOMPARE(StoredNumbers(path), atPath);
    RawDb check(path, QStringLiteral("check"));
    QCOMPARE(
        check.value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    // What was written before went, log and all, into the file it was
    // written to.
    if (!movedAway.isEmpty()) {
        QCOMPARE(StoredNumbers(moved), movedAway);
    }
}

// A reader still in the old file keeps its log from being copied back: the
// events wait as for a busy file, and go to the file at the path once the
// reader is done; the old log is never read as part of the new file.
void TestHistoryWriter::fileReplacedWhileTheOldOneIsRead()
{
    const QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/history.sqlite");
    const QString other = dir.path() + QStringLiteral("/other.sqlite");
    QVERIFY(test::WriteFileBytes(other, {}));
    HistoryWriter writer(path);
    writer.setBusyTimeout(50);
    QSignalSpy reopened(&writer, &HistoryWriter::reopenedAtPath);
    QSignalSpy unavailable(&writer, &HistoryWriter::unavailable);
    QVERIFY(writer.open());
    writer.record(Event(0));
    writer.flush();
    RawDb reader(path);
    QVERIFY(reader.exec(QStringLiteral("BEGIN")));
    QCOMPARE(reader.value(QStringLiteral("SELECT count(*) FROM events")).toInt(), 1);
    QVERIFY(
        ::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()) == 0);
    writer.record(Event(1));
    writer.flush();
    QVERIFY(writer.isWorking());
    QCOMPARE(reopened.size(), 0);
    QCOMPARE(StoredNumbers(path), QList<int> { -1 });

    QVERIFY(reader.exec(QStringLiteral("ROLLBACK")));
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("was removed or replaced while open")));
    writer.record(Event(2));
    writer.flush();
    QCOMPARE(reopened.size(), 1);
    QCOMPARE(unavailable.size(), 0);
    QCOMPARE(StoredNumbers(path), Numbers(1, 3));
}

void TestHistoryWriter::killedDuringStorm()
{
    const QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/history.sqlite");
    const int perTurn = 50;
    QProcess process;
    process.start(Helper(), { QStringLiteral("storm"), path, QString::number(perTurn) });
    QVERIFY(process.waitForStarted());
    QByteArray out;
    // Killed at whatever point of a commit it is in once 300 turns are in.
    while (!out.contains("\nturn 300\n")) {
        QVERIFY2(process.waitForReadyRead(60000), out.right(200).constData());
        out += process.readAllStandardOutput();
    }
    process.kill();
    QVERIFY(process.waitForFinished());
    out += process.readAllStandardOutput();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    const int lastReported = lines.constLast().mid(5).toInt();
    QVERIFY(lastReported >= 300);

    RawDb raw(path);
    QCOMPARE(raw.value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    // Every turn reported is there; no turn is there in part.
    const QList<QVariant> counts = raw.column(
        QStringLiteral("SELECT count(*) FROM events GROUP BY messages ORDER BY messages"));
    const QList<QVariant> turns
        = raw.column(QStringLiteral("SELECT DISTINCT messages FROM events ORDER BY messages"));
    QVERIFY(turns.size() >= lastReported);
    QVERIFY(turns.size() <= lastReported + 1);
    for (qsizetype i = 0; i < turns.size(); ++i) {
        QCOMPARE(turns.at(i).toInt(), int(i + 1));
        QCOMPARE(counts.at(i).toInt(), perTurn);
    }
}

void TestHistoryWriter::busyFileWaits()
{
    // Another program holds the write lock far longer than the writer
    // waits: the events are kept and tried again, in their order, with what
    // came meanwhile; nothing is dropped and nothing is said.
    const QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/history.sqlite");
    std::atomic<int> commits = 0;
    HistoryWriter writer(path);
    writer.setBusyTimeout(50);
    writer.setThreadHook([&commits](HistoryJob job) {
        if (job == HistoryJob::Commit) {
            ++commits;
        }
    });
    QSignalSpy unavailable(&writer, &HistoryWriter::unavailable);
    QVERIFY(writer.open());
    RawDb lock(path);
    QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
    writer.record(Event(0));
    writer.record(Event(1));
    // Tried, found busy, and tried again.
    QTRY_VERIFY(commits >= 2);
    writer.record(Event(2));
    QTRY_VERIFY(commits >= 3);
    QVERIFY(writer.isWorking());
    QCOMPARE(unavailable.size(), 0);
    QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
    writer.record(Event(3));
    QTRY_COMPARE(StoredNumbers(path), Numbers(0, 4));
    QCOMPARE(unavailable.size(), 0);
}

void TestHistoryWriter::twoBotsOnOneFile()
{
    // Two bots writing the same file turn after turn: each waits for the
    // other's commits, and both keep everything.
    const QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/history.sqlite");
    const int perTurn = 200;
    const int turns = 60;
    QProcess bots[2];
    for (int i = 0; i < 2; ++i) {
        bots[i].start(Helper(),
            { QStringLiteral("turns"), path, QString::number(perTurn), QString::number(turns),
                QStringLiteral("Bot%1").arg(i) });
    }
    for (QProcess& bot : bots) {
        QVERIFY(bot.waitForFinished(120000));
        const QByteArray out = bot.readAllStandardOutput();
        QVERIFY2(bot.exitCode() == 0 && out.isEmpty(), out.constData());
    }
    RawDb raw(path);
    QCOMPARE(raw.column(QStringLiteral("SELECT count(*) FROM events e JOIN names n ON n.id = e.who "
                                       "GROUP BY n.bot ORDER BY n.bot")),
        (QList<QVariant> { perTurn * turns, perTurn * turns }));
}

void TestHistoryWriter::flushWaitsForEverythingHandedOver_data()
{
    QTest::addColumn<bool>("behindCheckpoint");
    QTest::newRow("a turn being committed") << false;
    QTest::newRow("a turn waiting behind the log being copied") << true;
}

void TestHistoryWriter::flushWaitsForEverythingHandedOver()
{
    // A clean end flushes the writer: every event handed over before it is
    // committed and told, even when the writer's own queue is empty.
    QFETCH(bool, behindCheckpoint);
    const QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/history.sqlite");
    ThreadGate gate(HistoryJob::CopyLog);
    HistoryWriter writer(path);
    writer.setThreadHook(gate.hook());
    QSignalSpy written(&writer, &HistoryWriter::written);
    QVERIFY(writer.open());
    gate.arm();
    int recorded = 0;
    if (behindCheckpoint) {
        // A turn large enough to have the log copied back after it.
        for (; recorded < 2000; ++recorded) {
            writer.record(Event(recorded));
        }
        QVERIFY(written.wait());
        QTRY_VERIFY(gate.held());
    }
    writer.record(Event(recorded++));
    writer.record(Event(recorded++));
    // The turn is handed over to the writer's thread.
    QCoreApplication::processEvents();
    gate.release();
    writer.flush();
    int told = 0;
    for (const QList<QVariant>& signal : written) {
        told += signal.at(0).toInt();
    }
    QCOMPARE(told, recorded);
    QCOMPARE(CountEvents(path), qint64(recorded));
}

void TestHistoryWriter::loopNeverWaitsForTheThread_data()
{
    QTest::addColumn<bool>("reopening");
    QTest::newRow("the daily removal") << false;
    QTest::newRow("the reopening at sign-on") << true;
}

void TestHistoryWriter::loopNeverWaitsForTheThread()
{
    // The writer's thread may be held up by the file (a lock, a slow disk);
    // the bot's loop asks it for work and goes on.
    QFETCH(bool, reopening);
    const QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/history.sqlite");
    const qint64 day = 24 * 60 * 60 * 1000;
    {
        HistoryStore store;
        QVERIFY(store.open(path, HistoryStore::Access::Write));
        QVERIFY(store.append({ HistoryEvent::forBot(BotEvent::SignOn,
            QDateTime::currentMSecsSinceEpoch() - 500 * day, QStringLiteral("Old")) }));
    }
    ThreadGate gate(reopening ? HistoryJob::Open : HistoryJob::Commit);
    HistoryWriter writer(path);
    writer.setThreadHook(gate.hook());
    writer.setKeepDays(0);
    QSignalSpy written(&writer, &HistoryWriter::written);
    if (reopening) {
        // At the first open the file is not a database; by the next sign-on
        // the right one is back.
        const QString hidden = dir.path() + QStringLiteral("/elsewhere");
        QVERIFY(QFile::rename(path, hidden));
        QVERIFY(test::WriteFileBytes(path, QByteArray(8192, 'x')));
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^no presence history: ")));
        QVERIFY(!writer.open());
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(hidden, path));
        gate.arm();
        writer.reopen();
    } else {
        QVERIFY(writer.open());
        gate.arm();
        writer.record(Event(1));
        QTRY_VERIFY(gate.held());
        writer.setKeepDays(400);
        writer.prune();
    }
    // Back from the call while the thread is (or is about to be) held.
    QTRY_VERIFY(gate.held());
    QVERIFY(!gate.ranOnTheLoop());
    writer.record(Event(2));
    gate.release();
    QTRY_COMPARE(StoredNumbers(path), reopening ? (QList<int> { -1, 2 }) : (QList<int> { 1, 2 }));
}

namespace {

qint64 WaitingRows(const QString& path)
{
    RawDb raw(path, QStringLiteral("count"));
    return raw.value(QStringLiteral("SELECT count(*) FROM waiting")).toLongLong();
}

} // namespace

// The waiting table goes through the writer's one connection: an item is
// committed as the call returns, and a file moved away is let go (its log
// copied into it) before the next item goes to the file at the path.
void TestHistoryWriter::waitingFollowsTheFile()
{
    const QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/history.sqlite");
    const QString moved = dir.path() + QStringLiteral("/moved.sqlite");
    HistoryWriter writer(path);
    QSignalSpy reopened(&writer, &HistoryWriter::reopenedAtPath);
    QVERIFY(writer.open());
    WaitingFile items(writer);
    const WaitingItem watch(
        WaitingKind::Watch, QStringLiteral("alice"), QStringLiteral("Bob"), {}, 100);
    writer.record(Event(1));
    writer.flush();
    const std::optional<qint64> first = items.add(watch);
    QVERIFY2(first, qPrintable(items.problem()));
    QCOMPARE(WaitingRows(path), 1);

    QVERIFY(QFile::rename(path, moved));
    QTest::ignoreMessage(QtWarningMsg,
        qPrintable(QStringLiteral("the file %1 was removed or replaced while open: the history "
                                  "goes on in the file now at that path")
                       .arg(path)));
    const WaitingItem message(WaitingKind::Message, QStringLiteral("alice"), QStringLiteral("Bob"),
        QStringLiteral("hi"), 200);
    const std::optional<qint64> second = items.add(message);
    QVERIFY2(second, qPrintable(items.problem()));
    QCOMPARE(items.all(WaitingKind::Watch), std::optional(QList<WaitingItem> {}));
    QCOMPARE(items.all(WaitingKind::Message),
        std::optional(QList<WaitingItem> { message.stored(*second) }));
    QTRY_COMPARE(reopened.size(), 1);
    writer.flush();
    QCOMPARE(WaitingRows(moved), 1);
    QCOMPARE(StoredNumbers(moved), QList<int> { 1 });
    RawDb check(path, QStringLiteral("check"));
    QCOMPARE(
        check.value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
}

void TestHistoryWriter::waitingFailsWithTheHistory()
{
    // A file that is no history: the writer does not work, and every call
    // fails with why; once the cause is gone and the writer opens again,
    // the calls work.
    const QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/history.sqlite");
    {
        RawDb raw(path);
        QVERIFY(raw.exec(QStringLiteral("CREATE TABLE notes (text TEXT)")));
    }
    HistoryWriter writer(path);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no presence history")));
    QVERIFY(!writer.open());
    WaitingFile items(writer);
    const WaitingItem watch(
        WaitingKind::Watch, QStringLiteral("alice"), QStringLiteral("Bob"), {}, 100);
    QVERIFY(!items.add(watch));
    QVERIFY2(items.problem().contains(QStringLiteral("not a Brindle history file")),
        qPrintable(items.problem()));
    QVERIFY(!items.all(WaitingKind::Watch));
    QVERIFY(!items.remove({ 1 }));

    QVERIFY(QFile::remove(path));
    writer.reopen();
    const std::optional<qint64> id = items.add(watch);
    QVERIFY2(id, qPrintable(items.problem()));
    QCOMPARE(
        items.all(WaitingKind::Watch), std::optional(QList<WaitingItem> { watch.stored(*id) }));
}

QTEST_GUILESS_MAIN(TestHistoryWriter)
#include "tst_historywriter.moc"
