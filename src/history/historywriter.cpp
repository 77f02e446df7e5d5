#include "history/historywriter.h"

#include <QDateTime>

namespace brindle {

Q_LOGGING_CATEGORY(lcHistory, "brindle.history", QtInfoMsg)

namespace {

constexpr qint64 DayMs = 24 * 60 * 60 * 1000;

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
}

bool HistoryWriter::open()
{
    if (!m_store.open(m_path, HistoryStore::Access::Write)) {
        stopWith(m_store.errorText());
        return false;
    }
    prune();
    if (!isWorking()) {
        return false;
    }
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
    Q_EMIT written(int(batch.size()));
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
