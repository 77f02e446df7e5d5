#include "app/historytimeline.h"

#include <algorithm>
#include <map>

#include <QDateTime>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace brindle {

namespace {

constexpr qint64 HourMs = 3600 * 1000;

// One buddy's state while the events are gone through.
struct BuddyState {
    TimelineRow row;
    bool online = false;
    bool away = false;
    bool idle = false;
    qint64 segmentStart = 0;

    bool dim() const { return away || idle; }

    void closeSegment(qint64 at)
    {
        if (online && at > segmentStart)
            row.spans.append({ segmentStart, at, dim() });
        segmentStart = at;
    }
    void goOnline(qint64 at)
    {
        if (online)
            return;
        online = true;
        away = false;
        idle = false;
        segmentStart = at;
        row.onlineSinceMs = at;
    }
    void goOffline(qint64 at)
    {
        if (!online)
            return;
        closeSegment(at);
        online = false;
        away = false;
        idle = false;
        row.onlineSinceMs.reset();
        row.lastSeenMs = at;
    }
    void setFlags(qint64 at, bool newAway, bool newIdle)
    {
        const bool wasDim = dim();
        if (wasDim != (newAway || newIdle))
            closeSegment(at);
        away = newAway;
        idle = newIdle;
    }
};

void ClipSpans(QList<TimelineSpan>& spans, qint64 fromMs, qint64 toMs)
{
    QList<TimelineSpan> kept;
    for (TimelineSpan span : spans) {
        span.fromMs = std::max(span.fromMs, fromMs);
        span.toMs = std::min(span.toMs, toMs);
        if (span.toMs > span.fromMs)
            kept.append(span);
    }
    spans = kept;
}

} // namespace

TimelineData BuildTimeline(const QList<HistoryEvent>& eventsOldestFirst, qint64 fromMs, qint64 toMs)
{
    std::map<QString, BuddyState> buddies;
    // When the bot's connection ended; the bot is offline while set (a
    // plain pair: GCC's optimizer sees an optional read as uninitialized).
    bool offline = false;
    qint64 offlineSince = 0;
    QList<QPair<qint64, qint64>> offlineSpans;

    for (const HistoryEvent& event : eventsOldestFirst) {
        const qint64 at = event.timeMs();
        if (at > toMs)
            break;
        if (const std::optional<BotEvent> bot = event.kind().bot()) {
            switch (*bot) {
            case BotEvent::Lost:
            case BotEvent::Logout:
                for (auto& [name, state] : buddies)
                    state.goOffline(at);
                if (!offline) {
                    offline = true;
                    offlineSince = at;
                }
                break;
            case BotEvent::SignOn:
                if (offline && at > offlineSince)
                    offlineSpans.append({ offlineSince, at });
                offline = false;
                break;
            }
            continue;
        }
        const QString key = event.buddyNormalized().isEmpty() ? NameKey::of(event.buddy()).text()
                                                              : event.buddyNormalized();
        BuddyState& state = buddies[key];
        state.row.buddy = event.buddy();
        state.row.normalized = key;
        switch (*event.kind().presence()) {
        case PresenceEvent::SignOn:
            state.goOnline(at);
            break;
        case PresenceEvent::SignOff:
            state.goOffline(at);
            break;
        case PresenceEvent::Away:
            state.goOnline(at);
            state.setFlags(at, true, state.idle);
            break;
        case PresenceEvent::Back:
            state.goOnline(at);
            state.setFlags(at, false, state.idle);
            break;
        case PresenceEvent::Idle:
            state.goOnline(at);
            state.setFlags(at, state.away, true);
            break;
        case PresenceEvent::Unidle:
            state.goOnline(at);
            state.setFlags(at, state.away, false);
            break;
        }
    }

    TimelineData data;
    data.fromMs = fromMs;
    data.toMs = toMs;
    if (offline && toMs > offlineSince)
        offlineSpans.append({ offlineSince, toMs });
    for (const auto& gap : offlineSpans) {
        const qint64 from = std::max(gap.first, fromMs);
        const qint64 to = std::min(gap.second, toMs);
        if (to > from)
            data.offline.append({ from, to });
    }
    for (auto& [name, state] : buddies) {
        state.closeSegment(toMs);
        state.row.onlineAtEnd = state.online;
        ClipSpans(state.row.spans, fromMs, toMs);
        data.rows.append(state.row);
    }
    return data;
}

QColor TimelineOnlineColor()
{
    return QColor(0x2e, 0x7d, 0x32);
}
QColor TimelineDimColor()
{
    return QColor(0xa5, 0xd6, 0xa7);
}
QColor TimelineOfflineColor()
{
    return QColor(0xbd, 0xbd, 0xbd);
}
QColor TimelineBackgroundColor()
{
    return QColor(0xff, 0xff, 0xff);
}

int TimelineX(const QRect& rect, const TimelineData& data, qint64 timeMs)
{
    const int left = rect.left() + TimelineNameWidth;
    const int width = std::max(1, rect.right() + 1 - left);
    const qint64 length = std::max<qint64>(1, data.toMs - data.fromMs);
    const qint64 clamped = std::clamp(timeMs, data.fromMs, data.toMs);
    return left + static_cast<int>((clamped - data.fromMs) * width / length);
}

int TimelineRowAt(const QRect& rect, const TimelineData& data, int y)
{
    const int top = rect.top() + TimelineHeaderHeight;
    if (y < top)
        return -1;
    const int row = (y - top) / TimelineRowHeight;
    return row < data.rows.size() ? row : -1;
}

void PaintTimeline(QPainter& painter, const QRect& rect, const TimelineData& data)
{
    painter.save();
    painter.fillRect(rect, TimelineBackgroundColor());
    const int rowsTop = rect.top() + TimelineHeaderHeight;
    const int rowsBottom
        = std::min(rect.bottom() + 1, rowsTop + TimelineRowHeight * int(data.rows.size()));

    // The bot's offline times, across every row.
    for (const auto& gap : data.offline) {
        const int x1 = TimelineX(rect, data, gap.first);
        const int x2 = TimelineX(rect, data, gap.second);
        painter.fillRect(
            QRect(x1, rowsTop, std::max(1, x2 - x1), rowsBottom - rowsTop), TimelineOfflineColor());
    }

    // Hour marks: every hour, or every few when they would crowd.
    const int barsWidth = std::max(1, rect.right() + 1 - rect.left() - TimelineNameWidth);
    const qint64 length = std::max<qint64>(1, data.toMs - data.fromMs);
    qint64 step = HourMs;
    while (step * barsWidth / length < 6)
        step *= 2;
    qint64 labelStep = step;
    while (labelStep * barsWidth / length < 44)
        labelStep *= 2;
    const QFontMetrics metrics = painter.fontMetrics();
    painter.setPen(QColor(0x75, 0x75, 0x75));
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(data.fromMs);
    QDateTime hour(start.date(), QTime(start.time().hour(), 0));
    for (qint64 mark = hour.toMSecsSinceEpoch(); mark <= data.toMs; mark += step) {
        if (mark < data.fromMs)
            continue;
        const int x = TimelineX(rect, data, mark);
        const bool labelled = (mark / HourMs) % (labelStep / HourMs) == 0;
        painter.drawLine(x, rowsTop - (labelled ? 6 : 3), x, rowsTop - 1);
        if (labelled) {
            const QDateTime when = QDateTime::fromMSecsSinceEpoch(mark);
            const QString text = when.time().hour() == 0 && length > 24 * HourMs
                ? when.toString(QStringLiteral("ddd"))
                : when.toString(QStringLiteral("HH"));
            painter.drawText(x + 2, rect.top() + metrics.ascent(), text);
        }
    }

    // One row per buddy: the name, then the bars.
    for (int i = 0; i < data.rows.size(); ++i) {
        const TimelineRow& row = data.rows.at(i);
        const int top = rowsTop + i * TimelineRowHeight;
        if (top >= rect.bottom() + 1)
            break;
        painter.setPen(QColor(0x21, 0x21, 0x21));
        painter.drawText(QRect(rect.left() + 2, top, TimelineNameWidth - 4, TimelineRowHeight),
            Qt::AlignVCenter | Qt::AlignLeft,
            metrics.elidedText(row.buddy, Qt::ElideRight, TimelineNameWidth - 4));
        for (const TimelineSpan& span : row.spans) {
            const int x1 = TimelineX(rect, data, span.fromMs);
            const int x2 = TimelineX(rect, data, span.toMs);
            painter.fillRect(QRect(x1, top + 3, std::max(1, x2 - x1), TimelineRowHeight - 6),
                span.dim ? TimelineDimColor() : TimelineOnlineColor());
        }
    }
    painter.restore();
}

QString TimelineRowToolTip(const TimelineRow& row, qint64 nowMs)
{
    if (row.onlineAtEnd) {
        if (!row.onlineSinceMs)
            return QStringLiteral("Online now");
        const qint64 minutes = std::max<qint64>(0, (nowMs - *row.onlineSinceMs) / 60000);
        const QString length = minutes >= 60
            ? QStringLiteral("%1 h %2 min").arg(minutes / 60).arg(minutes % 60)
            : QStringLiteral("%1 min").arg(minutes);
        return QStringLiteral("Online since %1 (%2)")
            .arg(QDateTime::fromMSecsSinceEpoch(*row.onlineSinceMs)
                     .toString(QStringLiteral("HH:mm")),
                length);
    }
    if (row.lastSeenMs)
        return QStringLiteral("Last seen ")
            + QDateTime::fromMSecsSinceEpoch(*row.lastSeenMs).toString(QStringLiteral("ddd HH:mm"));
    return QStringLiteral("Never seen");
}

HistoryTimeline::HistoryTimeline(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Timeline"));
    setMinimumHeight(TimelineHeaderHeight + 2 * TimelineRowHeight);
}

void HistoryTimeline::setData(const TimelineData& data, qint64 nowMs)
{
    data_ = data;
    nowMs_ = nowMs;
    setMinimumHeight(TimelineHeaderHeight + TimelineRowHeight * std::max(2, int(data.rows.size())));
    updateGeometry();
    update();
}

QSize HistoryTimeline::sizeHint() const
{
    return QSize(
        600, TimelineHeaderHeight + TimelineRowHeight * std::max(2, int(data_.rows.size())));
}

bool HistoryTimeline::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int row = TimelineRowAt(rect(), data_, help->pos().y());
        if (row < 0) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(),
                data_.rows.at(row).buddy + QStringLiteral(": ")
                    + TimelineRowToolTip(data_.rows.at(row), nowMs_),
                this);
        }
        return true;
    }
    return QWidget::event(event);
}

void HistoryTimeline::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintTimeline(painter, rect(), data_);
}

} // namespace brindle
