#include "history/historycommitter.h"

namespace brindle {

HistoryCommitter::HistoryCommitter(const QString& path, int busyTimeoutMs, HistoryThreadHook hook)
    : path_(path)
    , hook_(std::move(hook))
{
    store_.setBusyTimeout(busyTimeoutMs);
}

HistoryCommitter::~HistoryCommitter()
{
    store_.close();
}

void HistoryCommitter::hook(HistoryJob job) const
{
    if (hook_) {
        hook_(job);
    }
}

bool HistoryCommitter::openStore()
{
    if (store_.isOpen()) {
        return true;
    }
    // The commits copy nothing back themselves: the checkpoints of this
    // thread do, between two commits.
    if (!store_.open(path_, HistoryStore::Access::Write)) {
        return false;
    }
    if (!store_.setAutoCheckpoint(false)) {
        store_.close();
        return false;
    }
    return true;
}

// What would go into a file no one sees any more goes into the one at the
// path: the old one is let go (its log copied into it, never left for the
// file at the path) and openStore() opens the one there. False when the old
// one cannot be let go yet (busy) or failed.
bool HistoryCommitter::followPath()
{
    if (!store_.isOpen() || store_.isAtPath()) {
        return true;
    }
    if (!store_.letGo()) {
        return false;
    }
    Q_EMIT replaced();
    return true;
}

void HistoryCommitter::open(std::optional<qint64> removeBefore)
{
    hook(HistoryJob::Open);
    if (!openStore()) {
        Q_EMIT opened(store_.errorText());
        return;
    }
    // Old events are removed another day when the file is busy now.
    if (removeBefore && !store_.removeOlderThan(*removeBefore) && !store_.busy()) {
        const QString failure = store_.errorText();
        store_.close();
        Q_EMIT opened(failure);
        return;
    }
    Q_EMIT opened({});
}

void HistoryCommitter::commit(const QList<HistoryEvent>& events, bool answer)
{
    hook(HistoryJob::Commit);
    kept_ += events;
    const auto tell = [this, answer](int committed, int kept, const QString& failure) {
        if (answer || kept > 0 || toldKept_ || !failure.isEmpty()) {
            toldKept_ = kept > 0;
            Q_EMIT this->committed(committed, kept, failure);
        }
    };
    if (kept_.isEmpty()) {
        tell(0, 0, {});
        return;
    }
    if (followPath() && openStore() && store_.append(kept_)) {
        tell(int(std::exchange(kept_, {}).size()), 0, {});
        return;
    }
    // Another program holds the file (a reader, a second bot, a backup):
    // nothing is wrong with it, and the same events go in at the next try.
    if (store_.busy()) {
        tell(0, int(kept_.size()), {});
        return;
    }
    const QString failure = store_.errorText();
    store_.close();
    kept_.clear();
    tell(0, 0, failure);
}

void HistoryCommitter::removeOlderThan(qint64 cutoffMs)
{
    hook(HistoryJob::Remove);
    if (openStore() && store_.removeOlderThan(cutoffMs)) {
        Q_EMIT removed({});
        return;
    }
    if (store_.busy()) {
        Q_EMIT removed({});
        return;
    }
    const QString failure = store_.errorText();
    store_.close();
    Q_EMIT removed(failure);
}

void HistoryCommitter::checkpoint()
{
    hook(HistoryJob::CopyLog);
    // The commits run on this thread too, so none comes while the log is
    // copied: it is copied to its end unless a reader still needs it. A
    // failure here is found and said by the next commit.
    if (openStore()) {
        store_.checkpoint();
    }
    Q_EMIT done();
}

bool HistoryCommitter::storeForWaiting(QString* failure)
{
    hook(HistoryJob::Waiting);
    if (followPath() && openStore()) {
        return true;
    }
    *failure = store_.errorText();
    return false;
}

void HistoryCommitter::waitingFailed(QString* failure)
{
    *failure = store_.errorText();
    if (!store_.busy()) {
        store_.close();
    }
}

std::optional<qint64> HistoryCommitter::addWaiting(const WaitingItem& item, QString* failure)
{
    if (!storeForWaiting(failure)) {
        return std::nullopt;
    }
    const std::optional<qint64> id = store_.addWaiting(item);
    if (!id) {
        waitingFailed(failure);
    }
    return id;
}

bool HistoryCommitter::removeWaiting(const QList<qint64>& ids, QString* failure)
{
    if (!storeForWaiting(failure)) {
        return false;
    }
    if (!store_.removeWaiting(ids)) {
        waitingFailed(failure);
        return false;
    }
    return true;
}

std::optional<QList<WaitingItem>> HistoryCommitter::readWaiting(WaitingKind kind, QString* failure)
{
    if (!storeForWaiting(failure)) {
        return std::nullopt;
    }
    std::optional<QList<WaitingItem>> items = store_.readWaiting(kind);
    if (!items) {
        waitingFailed(failure);
    }
    return items;
}

} // namespace brindle
