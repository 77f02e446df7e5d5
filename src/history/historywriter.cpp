#include "history/historywriter.h"

#include "history/historycheckpoint.h"

#include <QDateTime>
#include <QFileInfo>

namespace brindle {

Q_LOGGING_CATEGORY(lcHistory, "brindle.history", QtInfoMsg)

namespace {

constexpr qint64 DayMs = 24 * 60 * 60 * 1000;
// A checkpoint is asked for after this many commits or events, whichever
// comes first: about 1,000 pages of log (4 MB), as SQLite's own default.
constexpr int CommitsPerCheckpoint = 200;
constexpr int EventsPerCheckpoint = 2000;
// Commits keep coming while the thread copies, so in a storm with no pause
// the log is never copied to its end and never started again. Past this
// size the writer copies the rest itself, holding the loop up once.
constexpr qint64 LogSizeLimit = 64 * 1024 * 1024;
constexpr int CommitsPerSizeCheck = 100;

} // namespace

HistoryWriter::HistoryWriter(const QString& path, QObject* parent)
    : QObject(parent)
    , path_(path)
{
    // Zero delay: everything recorded during one turn of the event loop
    // goes into one transaction at the start of the next.
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(0);
    connect(&flushTimer_, &QTimer::timeout, this, &HistoryWriter::handOver);
    pruneTimer_.setInterval(int(DayMs));
    connect(&pruneTimer_, &QTimer::timeout, this, &HistoryWriter::prune);
}

HistoryWriter::~HistoryWriter()
{
    flush();
    stopCheckpoints();
}

bool HistoryWriter::open()
{
    if (!store_.open(path_, HistoryStore::Access::Write)) {
        stopWith(store_.errorText());
        return false;
    }
    // A checkpoint inside a commit syncs the file and would hold the event
    // loop up for tens of milliseconds; a thread of its own does it instead.
    if (!store_.setAutoCheckpoint(false)) {
        stopWith(store_.errorText());
        return false;
    }
    prune();
    if (!isWorking()) {
        return false;
    }
    startCheckpoints();
    pruneTimer_.start();
    return true;
}

void HistoryWriter::reopen()
{
    if (!isWorking()) {
        open();
    }
}

void HistoryWriter::record(const HistoryEvent& event)
{
    if (!isWorking()) {
        return;
    }
    queue_.append(event);
    if (!inFlight_ && !flushTimer_.isActive()) {
        flushTimer_.start();
    }
}

void HistoryWriter::handOver()
{
    flushTimer_.stop();
    if (queue_.isEmpty() || !isWorking() || inFlight_) {
        return;
    }
    // The writer's thread commits the turn while the loop goes on; what the
    // loop records meanwhile waits for that commit and goes in the next one.
    inFlight_ = true;
    QMetaObject::invokeMethod(
        checkpointer_,
        [worker = checkpointer_, batch = std::exchange(queue_, {})] {
            worker->appendAndReport(batch);
        },
        Qt::QueuedConnection);
}

void HistoryWriter::handedOverCommitted(int events, const QString& failure)
{
    inFlight_ = false;
    if (!isWorking()) {
        return;
    }
    committed(events, failure);
    if (isWorking() && !queue_.isEmpty()) {
        flushTimer_.start();
    }
}

void HistoryWriter::flush()
{
    flushTimer_.stop();
    if (queue_.isEmpty() || !isWorking()) {
        queue_.clear();
        return;
    }
    const QList<HistoryEvent> batch = std::exchange(queue_, {});
    QString failure;
    // After a turn handed over and not yet committed, if there is one.
    QMetaObject::invokeMethod(
        checkpointer_,
        [&failure, &batch, worker = checkpointer_] { failure = worker->append(batch); },
        Qt::BlockingQueuedConnection);
    committed(int(batch.size()), failure);
}

void HistoryWriter::committed(int events, const QString& failure)
{
    if (!failure.isEmpty()) {
        stopWith(failure);
        return;
    }
    // A file that opens may still refuse writes (a full disk): the history
    // works again once a turn is committed.
    if (told_) {
        told_ = false;
        problem_.clear();
        qCInfo(lcHistory).noquote() << "writing the presence history again to" << path_;
        Q_EMIT resumed();
    }
    afterCommit(events);
    Q_EMIT written(events);
}

void HistoryWriter::afterCommit(int events)
{
    ++commitsSinceCheckpoint_;
    eventsSinceCheckpoint_ += events;
    if (++commitsSinceSizeCheck_ >= CommitsPerSizeCheck) {
        commitsSinceSizeCheck_ = 0;
        if (QFileInfo(path_ + QStringLiteral("-wal")).size() > LogSizeLimit
            && !store_.checkpoint()) {
            stopWith(store_.errorText());
            return;
        }
    }
    if (commitsSinceCheckpoint_ >= CommitsPerCheckpoint
        || eventsSinceCheckpoint_ >= EventsPerCheckpoint) {
        requestCheckpoint();
    }
}

void HistoryWriter::requestCheckpoint()
{
    if (checkpointer_ == nullptr || checkpointRunning_) {
        return;
    }
    checkpointRunning_ = true;
    commitsSinceCheckpoint_ = 0;
    eventsSinceCheckpoint_ = 0;
    QMetaObject::invokeMethod(
        checkpointer_, &HistoryCheckpointer::checkpoint, Qt::QueuedConnection);
}

void HistoryWriter::checkpointDone()
{
    checkpointRunning_ = false;
    // What was committed meanwhile is copied next, so that after a burst the
    // log is copied to its end and the next commit starts it again.
    if (commitsSinceCheckpoint_ > 0) {
        requestCheckpoint();
    }
    Q_EMIT logCopied();
}

void HistoryWriter::startCheckpoints()
{
    if (checkpointer_ != nullptr) {
        return;
    }
    checkpointer_ = new HistoryCheckpointer(path_);
    checkpointer_->moveToThread(&checkpointThread_);
    // Deleted on its thread, closing its connection there.
    connect(&checkpointThread_, &QThread::finished, checkpointer_, &QObject::deleteLater);
    connect(checkpointer_, &HistoryCheckpointer::done, this, &HistoryWriter::checkpointDone);
    connect(
        checkpointer_, &HistoryCheckpointer::appended, this, &HistoryWriter::handedOverCommitted);
    checkpointThread_.start();
}

void HistoryWriter::stopCheckpoints()
{
    if (checkpointer_ == nullptr) {
        return;
    }
    checkpointThread_.quit();
    checkpointThread_.wait();
    checkpointer_ = nullptr;
    checkpointRunning_ = false;
    inFlight_ = false;
    commitsSinceCheckpoint_ = 0;
    eventsSinceCheckpoint_ = 0;
}

void HistoryWriter::prune()
{
    if (!isWorking() || keepDays_ <= 0) {
        return;
    }
    const qint64 cutoff = QDateTime::currentMSecsSinceEpoch() - qint64(keepDays_) * DayMs;
    if (checkpointer_ == nullptr) {
        // At open, before the writer's thread starts.
        if (!store_.removeOlderThan(cutoff)) {
            stopWith(store_.errorText());
        }
        return;
    }
    // Once a day, on the thread that writes, between two commits.
    QString failure;
    QMetaObject::invokeMethod(
        checkpointer_,
        [&failure, cutoff, worker = checkpointer_] { failure = worker->removeOlderThan(cutoff); },
        Qt::BlockingQueuedConnection);
    if (!failure.isEmpty()) {
        stopWith(failure);
    }
}

void HistoryWriter::stopWith(const QString& reason)
{
    stopCheckpoints();
    store_.close();
    queue_.clear();
    flushTimer_.stop();
    pruneTimer_.stop();
    problem_ = reason;
    if (told_) {
        return;
    }
    told_ = true;
    qCWarning(lcHistory).noquote() << "no presence history:" << reason;
    Q_EMIT unavailable(reason);
}

} // namespace brindle
