// The history writer's own thread: it opens the file, commits the events of
// each turn, removes the old ones and copies the WAL log back into the file,
// so the bot's event loop waits for none of it.
#pragma once

#include "history/historyevent.h"
#include "history/historystore.h"

#include <functional>
#include <optional>

#include <QList>
#include <QObject>
#include <QString>

namespace brindle {

// The pieces of work the writer's thread does.
enum class HistoryJob {
    Open,
    Commit,
    Remove,
    CopyLog,
    // A call on the waiting table.
    Waiting,
};

// Called on the writer's thread as a piece of work starts: tests hold the
// thread with it.
using HistoryThreadHook = std::function<void(HistoryJob)>;

// Lives on the writer's thread, with a connection of its own opened there
// (a connection is used by the thread that made it only). Every call is
// answered by one signal, in the order of the calls.
class HistoryCommitter : public QObject {
    Q_OBJECT

public:
    HistoryCommitter(const QString& path, int busyTimeoutMs, HistoryThreadHook hook);
    ~HistoryCommitter() override;

    // Opens this thread's connection (making the file and its tables when
    // missing) and removes the events older than removeBefore; opened().
    void open(std::optional<qint64> removeBefore);
    // Commits the events kept from a busy try and then these, in one
    // transaction. A file removed or replaced since it was opened is let go
    // first, replaced() said, and the file now at the path opened (made
    // when there is none) as at the start. Answered by committed() when
    // answer is set or when there is news: a failure, a busy file, or the
    // end of one. A plain success is not answered otherwise, so that the
    // bot's loop is not woken for it.
    void commit(const QList<HistoryEvent>& events, bool answer);
    // Removes the events older than cutoffMs; removed().
    void removeOlderThan(qint64 cutoffMs);

    // The waiting table on this thread's connection, the file followed to
    // its path as a commit follows it. Answered by what they return (the
    // caller waits for them); failure: why, on a failure.
    std::optional<qint64> addWaiting(const WaitingItem& item, QString* failure);
    bool removeWaiting(const QList<qint64>& ids, QString* failure);
    std::optional<QList<WaitingItem>> readWaiting(WaitingKind kind, QString* failure);

public Q_SLOTS:
    // A passive checkpoint: it takes no lock the writer waits for, and
    // copies what the log holds up to the newest commit no reader still
    // needs; done().
    void checkpoint();

Q_SIGNALS:
    // failure: empty when the file is open.
    void opened(const QString& failure);
    // events were committed; kept wait for the next commit, the file being
    // busy; failure: the file refused them (all dropped).
    void committed(int events, int kept, const QString& failure);
    // failure: empty when removed or when the file was only busy.
    void removed(const QString& failure);
    void done();
    // The file open was no longer the one at the path, and was let go.
    void replaced();

private:
    bool openStore();
    bool followPath();
    // The store ready for a call on the waiting table; false with the
    // reason in failure.
    bool storeForWaiting(QString* failure);
    // After a failed call: the reason; a store that failed for another
    // reason than a busy file is opened again at the next call.
    void waitingFailed(QString* failure);
    void hook(HistoryJob job) const;

    QString path_;
    HistoryThreadHook hook_;
    HistoryStore store_;
    // The events of a try that found the file busy, in their order.
    QList<HistoryEvent> kept_;
    // The last answer said that events were kept.
    bool toldKept_ = false;
};

} // namespace brindle
