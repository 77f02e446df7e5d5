/*
 * Hands each call on to the writer together with problem_, into which the writer puts its reason
 * when the history is not working.
 */
#include "history/waitingfile.h"

#include "history/historywriter.h"

namespace brindle {

WaitingFile::WaitingFile(HistoryWriter& writer)
    : writer_(writer)
{
}

std::optional<qint64> WaitingFile::add(const WaitingItem& item)
{
    return writer_.addWaiting(item, &problem_);
}

bool WaitingFile::remove(const QList<qint64>& ids)
{
    return writer_.removeWaiting(ids, &problem_);
}

std::optional<QList<WaitingItem>> WaitingFile::all(WaitingKind kind)
{
    return writer_.readWaiting(kind, &problem_);
}

} // namespace brindle
