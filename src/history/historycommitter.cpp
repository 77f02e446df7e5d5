#include "history/historycommitter.h"

namespace brindle {

HistoryCommitter::HistoryCommitter(const QString& path)
    : path_(path)
{
    store_.setBusyTimeout(5);
}

HistoryCommitter::~HistoryCommitter()
{
    close();
}

bool HistoryCommitter::openStore()
{
    if (store_.isOpen())
        return true;
    // The bot's loop copies nothing back itself: this thread does.
    return store_.open(path_, HistoryStore::Access::Write) && store_.setAutoCheckpoint(false);
}

QString HistoryCommitter::append(const QList<HistoryEvent>& events)
{
    if (!openStore() || !store_.append(events)) {
        const QString failure = store_.errorText();
        store_.close();
        return failure;
    }
    return {};
}

void HistoryCommitter::appendAndReport(const QList<HistoryEvent>& events)
{
    const QString failure = append(events);
    Q_EMIT appended(int(events.size()), failure);
}

QString HistoryCommitter::removeOlderThan(qint64 cutoffMs)
{
    if (!openStore() || !store_.removeOlderThan(cutoffMs)) {
        const QString failure = store_.errorText();
        store_.close();
        return failure;
    }
    return {};
}

void HistoryCommitter::checkpoint()
{
    // The commits run on this thread too, so none comes while the log is
    // copied: it is copied to its end unless a reader still needs it. A
    // failure here is found and said by the next commit.
    if (openStore())
        store_.checkpoint();
    Q_EMIT done();
}

void HistoryCommitter::close()
{
    store_.close();
}

} // namespace brindle
