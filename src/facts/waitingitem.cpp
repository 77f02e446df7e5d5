#include "facts/waitingitem.h"

namespace brindle {

std::optional<qint64> MemoryWaitingItems::add(const WaitingItem& item)
{
    items_.append(item.stored(++lastId_));
    return lastId_;
}

bool MemoryWaitingItems::remove(const QList<qint64>& ids)
{
    items_.removeIf([&ids](const WaitingItem& item) { return ids.contains(item.id()); });
    return true;
}

std::optional<QList<WaitingItem>> MemoryWaitingItems::all(WaitingKind kind)
{
    QList<WaitingItem> items;
    for (const WaitingItem& item : items_) {
        if (item.kind() == kind)
            items.append(item);
    }
    return items;
}

} // namespace brindle
