// The bot's side of the history: events are queued as they happen and
// written together, at most one transaction per commit interval (200 ms),
// committed on the writer's own thread.
#pragma once

#include "history/historycommitter.h"
#include "history/historyevent.h"
#include "history/historystore.h"

#include <algorithm>
#include <functional>
#include <limits>

#include <QElapsedTimer>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>

namespace brindle {

Q_DECLARE_LOGGING_CATEGORY(lcHistory) // brindle.history

class HistoryWriter : public QObject {
    Q_OBJECT

public:
    static constexpr int DefaultKeepDays = 400;
    // Events are handed to the writer's thread at most this often, and none
    // waits longer: a crash loses at most the last interval's events.
    static constexpr int DefaultCommitIntervalMs = 200;

    // Opens nothing yet; open() does.
    explicit HistoryWriter(const QString& path, QObject* parent = nullptr);
    // Everything recorded is committed first (see flush()).
    ~HistoryWriter() override;

    QString path() const { return path_; }
    // Events older than this many days are removed at open() and once a day;
    // 0 or less keeps everything.
    void setKeepDays(int days) { keepDays_ = days; }
    int keepDays() const { return keepDays_; }
    // How often a commit may come, and how long an event may wait for one;
    // 0: one commit at the end of every turn of the event loop that
    // recorded something.
    void setCommitInterval(int ms) { commitIntervalMs_ = std::max(0, ms); }
    int commitInterval() const { return commitIntervalMs_; }
    // How long the writer's thread waits for another program's lock on the
    // file before it keeps the events for a later try; taken by open().
    void setBusyTimeout(int ms) { busyTimeoutMs_ = ms; }
    // For tests, before open(): called on the writer's thread as each piece
    // of work starts.
    void setThreadHook(HistoryThreadHook hook) { hook_ = std::move(hook); }

    // Opens the file on the writer's thread (making it and its folder when
    // missing), removes the events past the kept days, and waits for both:
    // the program calls it once, at its start. On failure the writer goes on
    // without history: unavailable() is emitted, and record() drops its
    // events.
    bool open();
    // Tries again after a failure (the bot calls it at every sign-on):
    // the writer's thread opens the file while the loop goes on, and what is
    // recorded meanwhile is written once it is open. Nothing when the file
    // is open or being opened. resumed() follows with the first turn
    // written.
    void reopen();
    // Whether the file is open and events are taken.
    bool isWorking() const { return state_ == State::Working; }
    // Why the history is not written; empty while it is.
    QString problem() const { return problem_; }

    // Queues the event; the queue is handed to the writer's thread, which
    // commits it while the loop goes on, at the end of the turn once the
    // commit interval since the last hand-over has passed (a turn a
    // twentieth of it early takes the events along rather than have the
    // loop woken again for them), else when the interval has passed since
    // this event came first into the queue. Dropped while the history is
    // not working. A file held by another program keeps the events waiting,
    // and they are tried again, in their order, with the next hand-over.
    void record(const HistoryEvent& event);
    // Writes the queue now and waits until everything recorded before is
    // committed (turns handed over and still on the writer's thread as
    // well), written() told.
    void flush();
    // Has the events past the kept days removed, on the writer's thread.
    void prune();
    // Whether the log is being copied back into the file on the writer's
    // own thread.
    bool copyingLog() const { return checkpointRunning_; }

    // The waiting table, through the writer's thread and its connection:
    // each call waits until its statement is committed there, after the
    // work handed over before it, so an item is kept before it is relied
    // on. A history that does not work fails them with its problem() (a
    // file being opened is waited for). failure: why, on a failure.
    std::optional<qint64> addWaiting(const WaitingItem& item, QString* failure);
    bool removeWaiting(const QList<qint64>& ids, QString* failure);
    std::optional<QList<WaitingItem>> readWaiting(WaitingKind kind, QString* failure);

Q_SIGNALS:
    // The history stopped working (or could not start): said once, until
    // it worked again. Logged under brindle.history as well.
    void unavailable(const QString& reason);
    // The history works again after unavailable(): a turn was written.
    void resumed();
    // A hand-over's events were committed. Only while this signal has a
    // receiver, or the history has just failed or found its file busy, are
    // the writer's answers sent back to the loop: a plain commit otherwise
    // does not wake it.
    void written(int events);
    // The file was removed or replaced while open (the folder emptied, a
    // backup put back): the history goes on in the file now at the path,
    // made anew when there is none. Said once each time, as text; logged
    // under brindle.history as well.
    void reopenedAtPath(const QString& text);
    // The log was copied back into the file.
    void logCopied();

private:
    enum class State {
        Off,
        Opening,
        Working,
    };

    void startOpening();
    void opened(const QString& failure);
    void schedule();
    void handOver();
    void commitQueue();
    void committed(int events, int kept, const QString& failure);
    void removed(const QString& failure);
    void replaced();
    void settle();
    void stopWith(const QString& reason);
    void startThread();
    void stopThread();
    void afterHandOver(int events);
    void requestCheckpoint();
    void checkpointDone();
    // Runs job on the writer's thread and waits for it; false (failure
    // said) when the history does not work.
    bool runWaiting(const std::function<void(HistoryCommitter&)>& job, QString* failure);

    QString path_;
    int keepDays_ = DefaultKeepDays;
    int busyTimeoutMs_ = HistoryStore::DefaultBusyTimeoutMs;
    int commitIntervalMs_ = DefaultCommitIntervalMs;
    // The loop's clock, and when the queue was last handed over on it.
    QElapsedTimer clock_;
    qint64 lastHandOverMs_ = std::numeric_limits<qint64>::min() / 2;
    HistoryThreadHook hook_;
    State state_ = State::Off;
    QList<HistoryEvent> queue_;
    QTimer flushTimer_;
    QTimer retryTimer_;
    QTimer pruneTimer_;
    QString problem_;
    bool told_ = false;
    // The file was found busy and events wait on the writer's thread.
    int kept_ = 0;
    // The turns are committed and the log copied back into the file on this
    // thread.
    QThread thread_;
    HistoryCommitter* committer_ = nullptr;
    // Each start of the thread: an answer of an earlier one is not taken.
    int generation_ = 0;
    bool checkpointRunning_ = false;
    int commitsSinceCheckpoint_ = 0;
    int eventsSinceCheckpoint_ = 0;
};

} // namespace brindle
