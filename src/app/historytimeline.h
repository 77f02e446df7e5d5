// The presence history as a picture: one row per buddy, bars while online
// (lighter while away or idle), the bot's own offline times shaded grey.
#pragma once

#include "history/historyevent.h"

#include <optional>

#include <QColor>
#include <QList>
#include <QPair>
#include <QRect>
#include <QString>
#include <QWidget>

class QPainter;

namespace brindle {

struct TimelineSpan {
    qint64 fromMs = 0;
    qint64 toMs = 0;
    // Away or idle.
    bool dim = false;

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
// or ended its connection is offline from that moment.
TimelineData BuildTimeline(
    const QList<HistoryEvent>& eventsOldestFirst, qint64 fromMs, qint64 toMs);

// The colours of the picture.
QColor TimelineOnlineColor();
QColor TimelineDimColor();
QColor TimelineOfflineColor();
QColor TimelineBackgroundColor();

// The layout: names on the left, hour marks along the top, a row per buddy.
inline constexpr int TimelineNameWidth = 110;
inline constexpr int TimelineHeaderHeight = 20;
inline constexpr int TimelineRowHeight = 18;

// The x of a moment inside rect; the row under y, or -1.
int TimelineX(const QRect& rect, const TimelineData& data, qint64 timeMs);
int TimelineRowAt(const QRect& rect, const TimelineData& data, int y);

void PaintTimeline(QPainter& painter, const QRect& rect, const TimelineData& data);

// "Online since 14:02 (2 h 13 min)", "Last seen Tue 21:47" or "Never seen"
// (local time).
QString TimelineRowToolTip(const TimelineRow& row, qint64 nowMs);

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
