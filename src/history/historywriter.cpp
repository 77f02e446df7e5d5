#include "history/historywriter.h"

#include "history/historycheckpoint.h"

#include <QDateTime>
#include <QFileInfo>

namespace brindle {

Q_LOGGING_CATEGORY(lcHistory, "brindle.history", QtInfoMsg)

namespace {

constexpr qint64 DayMs = 24 * 60 * 60 * 1000;
// A checkpoint is asked for after this many commits or events, whichever
// comes first: about 1,000 pages of log (4 MB), as SQLite's own default.
constexpr int CommitsPerCheckpoint = 200;
constexpr int EventsPerCheckpoint = 2000;
// Commits keep coming while the thread copies, so in a storm with no pause
// the log is never copied to its end and never started again. Past this
// size the writer copies the rest itself, holding the loop up once.
constexpr qint64 LogSizeLimit = 64 * 1024 * 1024;
constexpr int CommitsPerSizeCheck = 100;

} // namespace

HistoryWriter::HistoryWriter(const QString& path, QObject* parent)
    : QObject(parent)
    , m_path(path)
{
    // Zero delay: everything recorded during one turn of the event loop
    // goes into one transaction at the start of the next.
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(0);
    connect(&m_flushTimer, &QTimer::timeout, this, &HistoryWriter::flush);
    m_pruneTimer.setInterval(int(DayMs));
    connect(&m_pruneTimer, &QTimer::timeout, this, &HistoryWriter::prune);
}

HistoryWriter::~HistoryWriter()
{
    flush();
    stopCheckpoints();
}

bool HistoryWriter::open()
{
    if (!m_store.open(m_path, HistoryStore::Access::Write)) {
        stopWith(m_store.errorText());
        return false;
    }
    // A checkpoint inside a commit syncs the file and would hold the event
    // loop up for tens of milliseconds; a thread of its own does it instead.
    if (!m_store.setAutoCheckpoint(false)) {
        stopWith(m_store.errorText());
        return false;
    }
    prune();
    if (!isWorking()) {
        return false;
    }
    startCheckpoints();
    m_pruneTimer.start();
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
    m_queue.append(event);
    if (!m_flushTimer.isActive()) {
        m_flushTimer.start();
    }
}

void HistoryWriter::flush()
{
    m_flushTimer.stop();
    if (m_queue.isEmpty() || !isWorking()) {
        m_queue.clear();
        return;
    }
    const QList<HistoryEvent> batch = std::exchange(m_queue, {});
    if (!m_store.append(batch)) {
        stopWith(m_store.errorText());
        return;
    }
    // A file that opens may still refuse writes (a full disk): the history
    // works again once a turn is committed.
    if (m_told) {
        m_told = false;
        m_problem.clear();
        qCInfo(lcHistory).noquote() << "writing the presence history again to" << m_path;
        Q_EMIT resumed();
    }
    afterCommit(int(batch.size()));
    Q_EMIT written(int(batch.size()));
}

void HistoryWriter::afterCommit(int events)
{
    ++m_commitsSinceCheckpoint;
    m_eventsSinceCheckpoint += events;
    if (++m_commitsSinceSizeCheck >= CommitsPerSizeCheck) {
        m_commitsSinceSizeCheck = 0;
        if (QFileInfo(m_path + QStringLiteral("-wal")).size() > LogSizeLimit
            && !m_store.checkpoint()) {
            stopWith(m_store.errorText());
            return;
        }
    }
    if (m_commitsSinceCheckpoint >= CommitsPerCheckpoint
        || m_eventsSinceCheckpoint >= EventsPerCheckpoint) {
        requestCheckpoint();
    }
}

void HistoryWriter::requestCheckpoint()
{
    if (m_checkpointer == nullptr || m_checkpointRunning) {
        return;
    }
    m_checkpointRunning = true;
    m_commitsSinceCheckpoint = 0;
    m_eventsSinceCheckpoint = 0;
    QMetaObject::invokeMethod(
        m_checkpointer, &HistoryCheckpointer::checkpoint, Qt::QueuedConnection);
}

void HistoryWriter::checkpointDone()
{
    m_checkpointRunning = false;
    // What was committed meanwhile is copied next, so that after a burst the
    // log is copied to its end and the next commit starts it again.
    if (m_commitsSinceCheckpoint > 0) {
        requestCheckpoint();
    }
    Q_EMIT logCopied();
}

void HistoryWriter::startCheckpoints()
{
    if (m_checkpointer != nullptr) {
        return;
    }
    m_checkpointer = new HistoryCheckpointer(m_path);
    m_checkpointer->moveToThread(&m_checkpointThread);
    // Deleted on its thread, closing its connection there.
    connect(&m_checkpointThread, &QThread::finished, m_checkpointer, &QObject::deleteLater);
    connect(m_checkpointer, &HistoryCheckpointer::done, this, &HistoryWriter::checkpointDone);
    m_checkpointThread.start();
}

void HistoryWriter::stopCheckpoints()
{
    if (m_checkpointer == nullptr) {
        return;
    }
    m_checkpointThread.quit();
    m_checkpointThread.wait();
    m_checkpointer = nullptr;
    m_checkpointRunning = false;
    m_commitsSinceCheckpoint = 0;
    m_eventsSinceCheckpoint = 0;
}

void HistoryWriter::prune()
{
    if (!isWorking() || m_keepDays <= 0) {
        return;
    }
    const qint64 cutoff = QDateTime::currentMSecsSinceEpoch() - qint64(m_keepDays) * DayMs;
    if (!m_store.removeOlderThan(cutoff)) {
        stopWith(m_store.errorText());
    }
}

void HistoryWriter::stopWith(const QString& reason)
{
    stopCheckpoints();
    m_store.close();
    m_queue.clear();
    m_flushTimer.stop();
    m_pruneTimer.stop();
    m_problem = reason;
    if (m_told) {
        return;
    }
    m_told = true;
    qCWarning(lcHistory).noquote() << "no presence history:" << reason;
    Q_EMIT unavailable(reason);
}

} // namespace brindle
