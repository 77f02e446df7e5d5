#include "history/historywriter.h"

#include "history/historycommitter.h"

#include <QDateTime>

namespace brindle {

Q_LOGGING_CATEGORY(lcHistory, "brindle.history", QtInfoMsg)

namespace {

constexpr qint64 DayMs = 24 * 60 * 60 * 1000;
// A checkpoint is asked for after this many commits or events, whichever
// comes first: about 1,000 pages of log (4 MB), as SQLite's own default.
constexpr int CommitsPerCheckpoint = 200;
constexpr int EventsPerCheckpoint = 2000;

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
    stopThread();
}

bool HistoryWriter::open()
{
    store_.setBusyTimeout(5);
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
    startThread();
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
        committer_,
        [worker = committer_, batch = std::exchange(queue_, {})] {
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
        committer_, [&failure, &batch, worker = committer_] { failure = worker->append(batch); },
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
    if (commitsSinceCheckpoint_ >= CommitsPerCheckpoint
        || eventsSinceCheckpoint_ >= EventsPerCheckpoint) {
        requestCheckpoint();
    }
}

void HistoryWriter::requestCheckpoint()
{
    if (committer_ == nullptr || checkpointRunning_) {
        return;
    }
    checkpointRunning_ = true;
    commitsSinceCheckpoint_ = 0;
    eventsSinceCheckpoint_ = 0;
    QMetaObject::invokeMethod(committer_, &HistoryCommitter::checkpoint, Qt::QueuedConnection);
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

void HistoryWriter::startThread()
{
    if (committer_ != nullptr) {
        return;
    }
    committer_ = new HistoryCommitter(path_);
    committer_->moveToThread(&thread_);
    // Deleted on its thread, closing its connection there.
    connect(&thread_, &QThread::finished, committer_, &QObject::deleteLater);
    connect(committer_, &HistoryCommitter::done, this, &HistoryWriter::checkpointDone);
    connect(committer_, &HistoryCommitter::appended, this, &HistoryWriter::handedOverCommitted);
    thread_.start();
}

void HistoryWriter::stopThread()
{
    if (committer_ == nullptr) {
        return;
    }
    thread_.quit();
    thread_.wait();
    committer_ = nullptr;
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
    if (committer_ == nullptr) {
        // At open, before the writer's thread starts.
        if (!store_.removeOlderThan(cutoff)) {
            stopWith(store_.errorText());
        }
        return;
    }
    // Once a day, on the thread that writes, between two commits.
    QString failure;
    QMetaObject::invokeMethod(
        committer_,
        [&failure, cutoff, worker = committer_] { failure = worker->removeOlderThan(cutoff); },
        Qt::BlockingQueuedConnection);
    if (!failure.isEmpty()) {
        stopWith(failure);
    }
}

void HistoryWriter::stopWith(const QString& reason)
{
    stopThread();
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
