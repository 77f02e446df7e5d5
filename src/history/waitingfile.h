// The items waiting for a buddy (watches, messages left, summary lines
// held) kept in the presence history's file, through its writer: the
// writer's own thread and connection run each call, and the caller waits
// until it is committed there. One connection writes the file, so a file
// removed or replaced while open is followed to its path in one place.
#pragma once

#include "facts/waitingitem.h"

#include <QString>

namespace brindle {

class HistoryWriter;

class WaitingFile final : public WaitingItems {
public:
    // Through writer, which must outlive it; a writer that does not work
    // fails every call with its problem.
    explicit WaitingFile(HistoryWriter& writer);

    std::optional<qint64> add(const WaitingItem& item) override;
    bool remove(const QList<qint64>& ids) override;
    std::optional<QList<WaitingItem>> all(WaitingKind kind) override;
    QString problem() const override { return problem_; }

private:
    HistoryWriter& writer_;
    QString problem_;
};

} // namespace brindle
