// The items waiting for a buddy (watches, messages left, summary lines
// held) kept in the presence history's file: a connection of its own, on
// the thread that uses it (the session's), so that each item is committed
// before the call returns and never waits behind the writer's queue.
#pragma once

#include "facts/waitingitem.h"

#include <memory>

#include <QString>

namespace brindle {

class HistoryStore;

class WaitingFile final : public WaitingItems {
public:
    // How long a call waits for another connection's lock (the writer's
    // thread commits in a few milliseconds; a reader never holds one).
    static constexpr int BusyTimeoutMs = 2000;

    // Opens nothing yet: the first call opens the file at path (making it
    // and its tables when missing), and the first call after a failure
    // opens it again.
    explicit WaitingFile(const QString& path);
    ~WaitingFile() override;

    std::optional<qint64> add(const WaitingItem& item) override;
    bool remove(const QList<qint64>& ids) override;
    std::optional<QList<WaitingItem>> all(WaitingKind kind) override;
    QString problem() const override { return problem_; }

    // The file at the path was removed or replaced: the next call opens
    // the one there now.
    void reopen();

private:
    HistoryStore* store();
    // Records why the store failed and closes it.
    void failed();

    QString path_;
    std::unique_ptr<HistoryStore> store_;
    QString problem_;
};

} // namespace brindle
