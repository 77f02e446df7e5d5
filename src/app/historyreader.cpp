/*
 * Runs history reads on one worker thread and hands the answers back by signal. ask() numbers a
 * request and queues it to worker_, ReadFile() opens the store and reads it there, and a second
 * queued call emits read() on the reader's own thread. Since one thread takes the requests in
 * turn, answers keep the order of asking.
 */
#include "app/historyreader.h"

#include <algorithm>
#include <optional>

namespace brindle {

namespace {

HistoryRead ReadFile(const QString& path, bool whole, qint64 sinceMs, qint64 afterId)
{
    HistoryRead result;
    result.whole = whole;
    // Kept as the mark when no event is found, so the next read starts from the same number.
    result.lastId = afterId;
    // A connection of this thread's own, closed before the answer leaves.
    HistoryStore store;
    if (!store.open(path, HistoryStore::Access::Read)) {
        result.problem = store.errorText();
        return result;
    }
    const bool read
        = store.readEventsAfter(sinceMs, afterId, [&result](qint64 id, const HistoryEvent& event) {
              result.events.append(event);
              result.lastId = std::max(result.lastId, id);
          });
    // Events appended before a failure stay in the answer beside the problem.
    if (!read) {
        result.problem = store.errorText();
        return result;
    }
    if (whole) {
        if (std::optional<QList<BuddyLastSeen>> seen = store.lastSeen())
            result.lastSeen = std::move(*seen);
        else
            result.problem = store.errorText();
    }
    return result;
}

} // namespace

HistoryReader::HistoryReader(const QString& path, QObject* parent)
    : QObject(parent)
    , path_(path)
    , worker_(new QObject)
{
    // worker_ was made without a parent because Qt does not move an object that has one.
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.setObjectName(QStringLiteral("brindle.history.reader"));
    thread_.start();
}

HistoryReader::~HistoryReader()
{
    thread_.quit();
    thread_.wait();
}

quint64 HistoryReader::readWhole(qint64 sinceMs)
{
    ++wholeReads_;
    return ask(true, sinceMs, 0);
}

quint64 HistoryReader::readAfter(qint64 sinceMs, qint64 afterId)
{
    ++laterReads_;
    return ask(false, sinceMs, afterId);
}

quint64 HistoryReader::ask(bool whole, qint64 sinceMs, qint64 afterId)
{
    // Counting starts at 1, which leaves 0 free to mean that no request is awaited.
    const quint64 request = ++requests_;
    QMetaObject::invokeMethod(
        worker_,
        [this, path = path_, request, whole, sinceMs, afterId] {
            HistoryRead result = ReadFile(path, whole, sinceMs, afterId);
            result.request = request;
            // Back on the reader's thread; this object outlives the thread.
            QMetaObject::invokeMethod(
                this, [this, result] { Q_EMIT read(result); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return request;
}

} // namespace brindle
