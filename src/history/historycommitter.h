// The history writer's own thread: it commits the events of each turn and
// copies the WAL log back into the file, so the bot's event loop waits for
// neither.
#pragma once

#include "history/historyevent.h"
#include "history/historystore.h"

#include <QList>
#include <QObject>
#include <QString>

namespace brindle {

// Lives on the writer's thread, with a connection of its own opened there
// (a connection is used by the thread that made it only).
class HistoryCommitter : public QObject {
    Q_OBJECT

public:
    explicit HistoryCommitter(const QString& path);
    ~HistoryCommitter() override;

    // Commits the events in one transaction on this thread's connection
    // (opened the first time). The failure, or an empty text.
    QString append(const QList<HistoryEvent>& events);
    // append(), then appended() with the outcome.
    void appendAndReport(const QList<HistoryEvent>& events);
    // Removes the events older than cutoffMs; the failure, or an empty text.
    QString removeOlderThan(qint64 cutoffMs);

public Q_SLOTS:
    // A passive checkpoint: it takes no lock the writer waits for, and
    // copies what the log holds up to the newest commit no reader still
    // needs.
    void checkpoint();
    // Closes the connection; before the thread ends.
    void close();

Q_SIGNALS:
    void done();
    void appended(int events, const QString& failure);

private:
    bool openStore();

    QString path_;
    HistoryStore store_;
};

} // namespace brindle
