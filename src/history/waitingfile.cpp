#include "history/waitingfile.h"

#include "history/historystore.h"

namespace brindle {

WaitingFile::WaitingFile(const QString& path)
    : path_(path)
{
}

WaitingFile::~WaitingFile() = default;

void WaitingFile::reopen()
{
    store_.reset();
}

HistoryStore* WaitingFile::store()
{
    if (store_)
        return store_.get();
    auto store = std::make_unique<HistoryStore>();
    store->setBusyTimeout(BusyTimeoutMs);
    if (!store->open(path_, HistoryStore::Access::Write)) {
        problem_ = store->errorText();
        return nullptr;
    }
    store_ = std::move(store);
    return store_.get();
}

void WaitingFile::failed()
{
    problem_ = store_->errorText();
    // Opened afresh at the next call (a file replaced, a lock held too long).
    store_.reset();
}

std::optional<qint64> WaitingFile::add(const WaitingItem& item)
{
    HistoryStore* file = store();
    if (!file)
        return std::nullopt;
    const std::optional<qint64> id = file->addWaiting(item);
    if (!id)
        failed();
    return id;
}

bool WaitingFile::remove(const QList<qint64>& ids)
{
    HistoryStore* file = store();
    if (!file)
        return false;
    if (!file->removeWaiting(ids)) {
        failed();
        return false;
    }
    return true;
}

std::optional<QList<WaitingItem>> WaitingFile::all(WaitingKind kind)
{
    HistoryStore* file = store();
    if (!file)
        return std::nullopt;
    std::optional<QList<WaitingItem>> items = file->readWaiting(kind);
    if (!items)
        failed();
    return items;
}

} // namespace brindle
