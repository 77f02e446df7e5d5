#include "history/historywriter.h"

#include "history/historycommitter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaMethod>

namespace brindle {

Q_LOGGING_CATEGORY(lcHistory, "brindle.history", QtInfoMsg)

namespace {

constexpr qint64 DayMs = 24 * 60 * 60 * 1000;
// A checkpoint is asked for after this many commits or events, whichever
// comes first: about 1,000 pages of log (4 MB), as SQLite's own default.
constexpr int CommitsPerCheckpoint = 200;
constexpr int EventsPerCheckpoint = 2000;
// Events kept from a busy file are tried again after this long when no
// turn brings others before.
constexpr int RetryMs = 1000;

} // namespace

HistoryWriter::HistoryWriter(const QString& path, QObject* parent)
    : QObject(parent)
    , path_(path)
{
    clock_.start();
    flushTimer_.setSingleShot(true);
    connect(&flushTimer_, &QTimer::timeout, this, &HistoryWriter::handOver);
    retryTimer_.setSingleShot(true);
    retryTimer_.setInterval(RetryMs);
    connect(&retryTimer_, &QTimer::timeout, this, &HistoryWriter::handOver);
    pruneTimer_.setInterval(int(DayMs));
    connect(&pruneTimer_, &QTimer::timeout, this, &HistoryWriter::prune);
}

HistoryWriter::~HistoryWriter()
{
    flush();
    if (kept_ > 0) {
        qCWarning(lcHistory).noquote()
            << kept_ << "events not written: the file" << path_ << "stayed busy";
    }
    stopThread();
}

bool HistoryWriter::open()
{
    if (state_ == State::Off) {
        startOpening();
    }
    settle();
    return isWorking();
}

void HistoryWriter::reopen()
{
    if (state_ == State::Off) {
        startOpening();
    }
}

void HistoryWriter::startOpening()
{
    state_ = State::Opening;
    startThread();
    const std::optional<qint64> removeBefore = keepDays_ > 0
        ? std::optional(QDateTime::currentMSecsSinceEpoch() - qint64(keepDays_) * DayMs)
        : std::nullopt;
    QMetaObject::invokeMethod(
        committer_, [worker = committer_, removeBefore] { worker->open(removeBefore); },
        Qt::QueuedConnection);
}

void HistoryWriter::opened(const QString& failure)
{
    if (state_ != State::Opening) {
        return;
    }
    if (!failure.isEmpty()) {
        stopWith(failure);
        return;
    }
    state_ = State::Working;
    pruneTimer_.start();
    if (!queue_.isEmpty()) {
        schedule();
    }
}

void HistoryWriter::record(const HistoryEvent& event)
{
    if (state_ == State::Off) {
        return;
    }
    queue_.append(event);
    if (state_ == State::Working) {
        schedule();
    }
}

void HistoryWriter::schedule()
{
    const qint64 since = clock_.elapsed() - lastHandOverMs_;
    if (since >= commitIntervalMs_ - commitIntervalMs_ / 20) {
        // At the end of this turn, with everything else it records.
        if (!flushTimer_.isActive() || flushTimer_.interval() != 0) {
            flushTimer_.start(0);
        }
    } else if (!flushTimer_.isActive()) {
        // From the first event queued: later ones are taken along.
        flushTimer_.start(commitIntervalMs_);
    }
}

void HistoryWriter::handOver()
{
    flushTimer_.stop();
    retryTimer_.stop();
    if (state_ != State::Working || (queue_.isEmpty() && kept_ == 0)) {
        return;
    }
    // The writer's thread commits while the loop goes on; what the loop
    // records meanwhile goes in the next hand-over.
    commitQueue();
}

void HistoryWriter::commitQueue()
{
    lastHandOverMs_ = clock_.elapsed();
    // Answers are wanted while someone listens for the commits, and until
    // a failure or a busy file is over.
    const bool answer
        = told_ || kept_ > 0 || isSignalConnected(QMetaMethod::fromSignal(&HistoryWriter::written));
    const int events = int(queue_.size());
    QMetaObject::invokeMethod(
        committer_,
        [worker = committer_, batch = std::exchange(queue_, {}), answer] {
            worker->commit(batch, answer);
        },
        Qt::QueuedConnection);
    afterHandOver(events);
}

void HistoryWriter::flush()
{
    flushTimer_.stop();
    if (state_ == State::Opening) {
        settle();
    }
    if (state_ != State::Working) {
        queue_.clear();
        return;
    }
    if (!queue_.isEmpty() || kept_ > 0) {
        commitQueue();
    }
    settle();
}

// Waits until the writer's thread has done everything handed to it so far
// (it takes its work in order), then takes its answers, which wait in this
// object's queue of the loop, in their order. Only the writer's own answers
// are delivered here, nothing else of the loop.
void HistoryWriter::settle()
{
    if (committer_ == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(
        committer_, [] {}, Qt::BlockingQueuedConnection);
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void HistoryWriter::committed(int events, int kept, const QString& failure)
{
    if (state_ != State::Working) {
        return;
    }
    if (!failure.isEmpty()) {
        stopWith(failure);
        return;
    }
    if (kept > 0 && kept_ == 0) {
        qCInfo(lcHistory).noquote()
            << "the file" << path_ << "is busy: events wait and are tried again";
    }
    kept_ = kept;
    if (events > 0) {
        // A file that opens may still refuse writes (a full disk): the
        // history works again once a turn is committed.
        if (told_) {
            told_ = false;
            problem_.clear();
            qCInfo(lcHistory).noquote() << "writing the presence history again to" << path_;
            Q_EMIT resumed();
        }
        Q_EMIT written(events);
    }
    // A hand-over already on its way tries the kept events again.
    if (kept_ > 0 && queue_.isEmpty()) {
        retryTimer_.start();
    }
}

void HistoryWriter::removed(const QString& failure)
{
    if (state_ == State::Working && !failure.isEmpty()) {
        stopWith(failure);
    }
}

void HistoryWriter::replaced()
{
    const QString text = QStringLiteral("the file %1 was removed or replaced while open: the "
                                        "history goes on in the file now at that path")
                             .arg(path_);
    qCWarning(lcHistory).noquote() << text;
    Q_EMIT reopenedAtPath(text);
}

// Counted as the work is handed over: the checkpoint asked for then runs on
// the writer's thread after that commit.
void HistoryWriter::afterHandOver(int events)
{
    if (events == 0) {
        return;
    }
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
    ++generation_;
    committer_ = new HistoryCommitter(path_, busyTimeoutMs_, hook_);
    committer_->moveToThread(&thread_);
    // Deleted on its thread, closing its connection there.
    connect(&thread_, &QThread::finished, committer_, &QObject::deleteLater);
    const auto current = [this, generation = generation_] { return generation == generation_; };
    connect(committer_, &HistoryCommitter::opened, this, [this, current](const QString& failure) {
        if (current()) {
            opened(failure);
        }
    });
    connect(committer_, &HistoryCommitter::committed, this,
        [this, current](int events, int kept, const QString& failure) {
            if (current()) {
                committed(events, kept, failure);
            }
        });
    connect(committer_, &HistoryCommitter::removed, this, [this, current](const QString& failure) {
        if (current()) {
            removed(failure);
        }
    });
    connect(committer_, &HistoryCommitter::replaced, this, [this, current] {
        if (current()) {
            replaced();
        }
    });
    connect(committer_, &HistoryCommitter::done, this, [this, current] {
        if (current()) {
            checkpointDone();
        }
    });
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
    kept_ = 0;
    commitsSinceCheckpoint_ = 0;
    eventsSinceCheckpoint_ = 0;
}

void HistoryWriter::prune()
{
    if (state_ != State::Working || keepDays_ <= 0) {
        return;
    }
    // On the thread that writes, between two commits; the loop goes on.
    const qint64 cutoff = QDateTime::currentMSecsSinceEpoch() - qint64(keepDays_) * DayMs;
    QMetaObject::invokeMethod(
        committer_, [worker = committer_, cutoff] { worker->removeOlderThan(cutoff); },
        Qt::QueuedConnection);
}

void HistoryWriter::stopWith(const QString& reason)
{
    stopThread();
    state_ = State::Off;
    queue_.clear();
    flushTimer_.stop();
    retryTimer_.stop();
    pruneTimer_.stop();
    problem_ = reason;
    if (told_) {
        return;
    }
    told_ = true;
    qCWarning(lcHistory).noquote() << "no presence history:" << reason;
    Q_EMIT unavailable(reason);
}

bool HistoryWriter::runWaiting(const std::function<void(HistoryCommitter&)>& job, QString* failure)
{
    if (state_ == State::Opening) {
        settle();
    }
    if (state_ != State::Working || committer_ == nullptr) {
        *failure = problem_.isEmpty() ? QStringLiteral("the history is not open") : problem_;
        return false;
    }
    QMetaObject::invokeMethod(
        committer_, [worker = committer_, &job] { job(*worker); }, Qt::BlockingQueuedConnection);
    return true;
}

std::optional<qint64> HistoryWriter::addWaiting(const WaitingItem& item, QString* failure)
{
    std::optional<qint64> id;
    runWaiting([&](HistoryCommitter& worker) { id = worker.addWaiting(item, failure); }, failure);
    return id;
}

bool HistoryWriter::removeWaiting(const QList<qint64>& ids, QString* failure)
{
    bool removed = false;
    runWaiting(
        [&](HistoryCommitter& worker) { removed = worker.removeWaiting(ids, failure); }, failure);
    return removed;
}

std::optional<QList<WaitingItem>> HistoryWriter::readWaiting(WaitingKind kind, QString* failure)
{
    std::optional<QList<WaitingItem>> items;
    runWaiting(
        [&](HistoryCommitter& worker) { items = worker.readWaiting(kind, failure); }, failure);
    return items;
}

} // namespace brindle
