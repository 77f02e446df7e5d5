// The presence history as a picture: one row per buddy, bars while online
// (lighter while away or idle), the bot's own offline times shaded grey, the
// days and hours along the top; its legend; what it shows at a point.
#pragma once

#include "history/historyevent.h"

#include <optional>

#include <QColor>
#include <QList>
#include <QPair>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

class QFontMetrics;
class QPainter;

namespace brindle {

struct TimelineSpan {
    qint64 fromMs = 0;
    qint64 toMs = 0;
    bool away = false;
    bool idle = false;

    // Away or idle: drawn lighter.
    bool dim() const { return away || idle; }

    friend bool operator==(const TimelineSpan&, const TimelineSpan&) = default;
};

struct TimelineRow {
    using Span = TimelineSpan;
    // The name as the server last formatted it, and its compared form.
    QString buddy;
    QString normalized;
    QList<Span> spans;
    // Online when the picture ends, since onlineSinceMs when that is known.
    bool onlineAtEnd = false;
    std::optional<qint64> onlineSinceMs;
    // When last seen online (the end of the last online time).
    std::optional<qint64> lastSeenMs;
};

struct TimelineData {
    qint64 fromMs = 0;
    qint64 toMs = 0;
    // Sorted by compared name.
    QList<TimelineRow> rows;
    // The times the bot was not connected.
    QList<QPair<qint64, qint64>> offline;
};

// The picture of the events (oldest first; those before fromMs only set the
// state at fromMs) between fromMs and toMs. A buddy online when the bot lost
// or ended its connection is offline from that moment. A sign-on tells from
// its user class and idle minutes whether the buddy came on away or idle.
TimelineData BuildTimeline(
    const QList<HistoryEvent>& eventsOldestFirst, qint64 fromMs, qint64 toMs);

// The colours of the picture.
QColor TimelineOnlineColor();
QColor TimelineDimColor();
QColor TimelineOfflineColor();
QColor TimelineBackgroundColor();

// The layout: names on the left, the days and below them the hours along
// the top, a row per buddy.
inline constexpr int TimelineNameWidth = 110;
inline constexpr int TimelineHeaderHeight = 36;
inline constexpr int TimelineRowHeight = 18;

// The x of a moment inside rect, and the moment at the middle of the pixel
// column x; the row under y, or -1.
int TimelineX(const QRect& rect, const TimelineData& data, qint64 timeMs);
qint64 TimelineTimeAt(const QRect& rect, const TimelineData& data, int x);
int TimelineRowAt(const QRect& rect, const TimelineData& data, int y);

// One label along the top: its moment, where it starts and what it says.
struct TimelineLabel {
    qint64 atMs = 0;
    int x = 0;
    QString text;
    friend bool operator==(const TimelineLabel&, const TimelineLabel&) = default;
};

// What the top of the picture says, in local time: each day's name and date
// at its midnight (and the first day's at the left, when there is room), the
// hours between the midnights as far apart as their labels need (every 1, 2,
// 3, 6 or 12 hours; none when not even 12 fit), and a tick every hour or
// every few hours.
struct TimelineScale {
    QList<TimelineLabel> days;
    QList<TimelineLabel> hours;
    QList<int> ticks;
    // The hours between two hour labels.
    int labelHours = 0;
};
TimelineScale TimelineScaleFor(
    const QRect& rect, const TimelineData& data, const QFontMetrics& metrics);

void PaintTimeline(QPainter& painter, const QRect& rect, const TimelineData& data);

// "Online since 14:02 (2 h 13 min)", "Last seen Tue 21:47" or "Never seen"
// (local time).
QString TimelineRowToolTip(const TimelineRow& row, qint64 nowMs);

// What a row showed at a moment: "online", "away", "idle", "away and idle",
// "offline", or "not known (the bot was not signed on)".
QString TimelineStateAt(const TimelineData& data, const TimelineRow& row, qint64 timeMs);

// The tool tip at a point of the picture: over a name "Alice: " and the
// row's summary; over the bars "Alice at Tue 14:05: away" and the summary on
// a second line; empty outside every row.
QString TimelineToolTipAt(
    const QRect& rect, const TimelineData& data, const QPoint& at, qint64 nowMs);

// The legend's entries: what each colour means, in the tool tips' words.
struct TimelineLegendEntry {
    QString text;
    QColor color;
};
QList<TimelineLegendEntry> TimelineLegendEntries();

// The legend under the picture: a swatch and its words per entry.
class TimelineLegend : public QWidget {
    Q_OBJECT
public:
    explicit TimelineLegend(QWidget* parent = nullptr);
};

class HistoryTimeline : public QWidget {
    Q_OBJECT

public:
    explicit HistoryTimeline(QWidget* parent = nullptr);

    void setData(const TimelineData& data, qint64 nowMs);
    const TimelineData& data() const { return data_; }
    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    TimelineData data_;
    qint64 nowMs_ = 0;
};

} // namespace brindle
