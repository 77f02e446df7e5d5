// What waits for a buddy's next sign-on or for a later moment, as one row of
// the presence history's waiting table holds it: a watch an owner asked
// for, a message an owner left for a buddy, a line of a summary held for
// the end of quiet hours. Where the items are kept is handed in: the
// history's file, or memory when there is no history.
#pragma once

#include <optional>

#include <QList>
#include <QString>

namespace brindle {

// The codes the history file stores: never renumbered.
enum class WaitingKind {
    // owner: who asked; buddy: the name watched; text: empty.
    Watch = 1,
    // owner: who left it; buddy: for whom; text: the message as typed.
    Message = 2,
    // owner: the recipient of the summary; buddy: the buddy's name; text:
    // the line; time: the event's.
    SummaryLine = 3,
};

class WaitingItem {
public:
    WaitingItem(WaitingKind kind, const QString& owner, const QString& buddy, const QString& text,
        qint64 timeMs)
        : kind_(kind)
        , owner_(owner)
        , buddy_(buddy)
        , text_(text)
        , timeMs_(timeMs)
    {
    }

    // The number its store gave it; 0 until stored.
    qint64 id() const { return id_; }
    WaitingKind kind() const { return kind_; }
    QString owner() const { return owner_; }
    QString buddy() const { return buddy_; }
    QString text() const { return text_; }
    // Milliseconds since the epoch.
    qint64 timeMs() const { return timeMs_; }

    // The same item under the number its store gave it.
    WaitingItem stored(qint64 id) const
    {
        WaitingItem copy = *this;
        copy.id_ = id;
        return copy;
    }

    friend bool operator==(const WaitingItem&, const WaitingItem&) = default;

private:
    qint64 id_ = 0;
    WaitingKind kind_;
    QString owner_;
    QString buddy_;
    QString text_;
    qint64 timeMs_ = 0;
};

// Where the items are kept. Each call is done when it returns (in a file:
// committed), so an item is never relied on before it is kept, nor told
// again once it was removed.
class WaitingItems {
public:
    virtual ~WaitingItems() = default;
    // Keeps item; the number it is kept under, or none on failure.
    virtual std::optional<qint64> add(const WaitingItem& item) = 0;
    // Removes the items of these numbers, all of them or none; a number no
    // item has any more is no failure.
    virtual bool remove(const QList<qint64>& ids) = 0;
    // Every item of kind, in the order they were added; none on failure.
    virtual std::optional<QList<WaitingItem>> all(WaitingKind kind) = 0;
    // Why the last call failed.
    virtual QString problem() const = 0;
};

// In memory only: gone with the program.
class MemoryWaitingItems final : public WaitingItems {
public:
    std::optional<qint64> add(const WaitingItem& item) override;
    bool remove(const QList<qint64>& ids) override;
    std::optional<QList<WaitingItem>> all(WaitingKind kind) override;
    QString problem() const override { return {}; }

private:
    qint64 lastId_ = 0;
    QList<WaitingItem> items_;
};

} // namespace brindle
