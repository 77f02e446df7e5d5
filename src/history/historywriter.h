// The bot's side of the history: events are queued as they happen and
// written together, one transaction per event-loop turn, committed on the
// writer's own thread.
#pragma once

#include "history/historyevent.h"
#include "history/historystore.h"

#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>

namespace brindle {

Q_DECLARE_LOGGING_CATEGORY(lcHistory) // brindle.history

class HistoryCommitter;

class HistoryWriter : public QObject {
    Q_OBJECT

public:
    static constexpr int DefaultKeepDays = 400;

    // Opens nothing yet; open() does.
    explicit HistoryWriter(const QString& path, QObject* parent = nullptr);
    // What is still queued is written first.
    ~HistoryWriter() override;

    QString path() const { return path_; }
    // Events older than this many days are removed at open() and once a day;
    // 0 or less keeps everything.
    void setKeepDays(int days) { keepDays_ = days; }
    int keepDays() const { return keepDays_; }

    // Opens the file (making it and its folder when missing) and removes the
    // events past the kept days. On failure the writer goes on without
    // history: unavailable() is emitted, and record() drops its events.
    bool open();
    // Tries again after a failure (the bot calls it at every sign-on);
    // nothing when the file is open. resumed() follows with the first turn
    // written.
    void reopen();
    // Whether the file is open and events are taken.
    bool isWorking() const { return store_.isOpen(); }
    // Why the history is not written; empty while it is.
    QString problem() const { return problem_; }

    // Queues the event; at the next turn of the event loop the queue is
    // handed to the writer's thread, which commits it while the loop goes
    // on. Dropped while the history is not working.
    void record(const HistoryEvent& event);
    // Writes the queue now and waits for it (and for a turn still being
    // committed).
    void flush();
    // Removes the events past the kept days now.
    void prune();
    // Whether the log is being copied back into the file on the writer's
    // own thread.
    bool copyingLog() const { return checkpointRunning_; }

Q_SIGNALS:
    // The history stopped working (or could not start): said once, until
    // it worked again. Logged under brindle.history as well.
    void unavailable(const QString& reason);
    // The history works again after unavailable(): a turn was written.
    void resumed();
    // A turn's events were committed.
    void written(int events);
    // The log was copied back into the file.
    void logCopied();

private:
    void handOver();
    void handedOverCommitted(int events, const QString& failure);
    void committed(int events, const QString& failure);
    void stopWith(const QString& reason);
    void startThread();
    void stopThread();
    void afterCommit(int events);
    void requestCheckpoint();
    void checkpointDone();

    QString path_;
    int keepDays_ = DefaultKeepDays;
    HistoryStore store_;
    QList<HistoryEvent> queue_;
    QTimer flushTimer_;
    QTimer pruneTimer_;
    QString problem_;
    bool told_ = false;
    // The turns are committed and the log copied back into the file on this
    // thread.
    QThread thread_;
    HistoryCommitter* committer_ = nullptr;
    bool checkpointRunning_ = false;
    // A turn's events are being committed on the writer's thread.
    bool inFlight_ = false;
    int commitsSinceCheckpoint_ = 0;
    int eventsSinceCheckpoint_ = 0;
};

} // namespace brindle
