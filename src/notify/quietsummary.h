// The messages quiet hours held, by recipient, until the end of the quiet
// hours that held them: then each recipient gets one summary of them. Pure:
// where the lines are kept (the history file, or memory alone) and when
// the summaries can leave are the caller's.
#pragma once

#include "facts/waitingitem.h"
#include "notify/quiethours.h"

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

namespace brindle {

// One line held, as it is kept (WaitingKind::SummaryLine): owner is the
// recipient, buddy the buddy's name, time the event's, and the text the
// quiet hours that held it ("23:00-07:00"), a blank, then the message.
WaitingItem HeldLine(const QString& recipient, const QString& buddy, const QuietHours& hours,
    const QString& message, qint64 atMs);

// What a recipient is sent when the quiet hours are over.
struct QuietSummary {
    QString recipient;
    // The quiet hours that held the lines, "23:00-07:00".
    QString hours;
    // "While you were away (23:00-07:00), 3 events:" ("While you were
    // away, 3 events:" for lines whose quiet hours cannot be read)
    QString firstLine;
    // The messages, in the order they were held.
    QStringList lines;
    // The store's numbers of the lines (0 for none: held in memory alone).
    QList<qint64> ids;
    bool operator==(const QuietSummary&) const = default;
};

class QuietSummaries {
public:
    // Holds a line (HeldLine, numbered by its store; 0 when kept in memory
    // alone) until the end of the quiet hours that held it, read in zone. One
    // already held under the same number is not held twice.
    void hold(const WaitingItem& line, const QTimeZone& zone);
    // The summaries of the lines whose quiet hours ended by atMs, taken out:
    // one per recipient (names compared without regard to letter case and
    // blanks) and quiet hours, in the order of their first lines. A line
    // whose quiet hours cannot be read, or do not hold its time, is summed
    // up at once.
    QList<QuietSummary> takeDue(qint64 atMs);
    // When the quiet hours of the next lines held end, after atMs; none when
    // no line waits for a later moment.
    std::optional<qint64> nextEnd(qint64 atMs) const;
    // The lines held.
    int size() const { return int(lines_.size()); }
    // The lines held are kept in memory alone from now on (their store is
    // gone).
    void forgetStore();

private:
    struct Held {
        WaitingItem line;
        // Its quiet hours as written, empty when they cannot be read, and
        // the message.
        QString hours;
        QString message;
        // The end of its quiet hours; none: due at once.
        std::optional<qint64> endMs;
    };
    QList<Held> lines_;
};

} // namespace brindle
