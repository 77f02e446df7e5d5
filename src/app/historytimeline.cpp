/*
 * Turns a list of presence events into per-buddy bars and paints them against a time scale.
 * BuildTimeline replays the events through one small state machine per buddy and cuts the
 * resulting spans to the wanted period. Painting, scale and tooltips all go through the same
 * mapping between time and column, so that what the pointer hits is what was drawn. The widget at
 * the end merely holds the latest data and passes its own rectangle to these functions, which keep
 * no state of their own.
 */
#include "app/historytimeline.h"

#include "protocol/servermessage.h"

#include <algorithm>
#include <map>

#include <QDateTime>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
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
    // Start of the stretch in which online, away and idle have not changed; it has meaning only
    // while online is true.
    qint64 segmentStart = 0;

    // Records the stretch up to this time with the flags as they are now, so it must run before
    // they change. Offline or empty stretches leave no span, but the start moves on in any case.
    void closeSegment(qint64 at)
    {
        if (online && at > segmentStart)
            row.spans.append({ segmentStart, at, away, idle });
        segmentStart = at;
    }
    void goOnline(qint64 at)
    {
        // A buddy already online keeps the running span and the original online-since time, so
        // repeated events do not restart them.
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
        // A sign-off from a buddy not known to be online sets no last-seen time here; the dialog
        // fills that in from the file's sightings.
        if (!online)
            return;
        // Must come before online is cleared, as closeSegment records nothing for a buddy who is
        // offline.
        closeSegment(at);
        online = false;
        away = false;
        idle = false;
        row.onlineSinceMs.reset();
        row.lastSeenMs = at;
    }
    void setFlags(qint64 at, bool newAway, bool newIdle)
    {
        // Splits the bar only on a real change. Online from 1000 and away at 4000 gives a span
        // 1000 to 4000, and the next one starts at 4000; a second away report changes nothing.
        if (newAway != away || newIdle != idle)
            closeSegment(at);
        away = newAway;
        idle = newIdle;
    }
    // A buddy who signs on already away or idle is reported by the sign-on
    // alone: its user class and idle minutes say so.
    void signOn(qint64 at, const HistoryEvent& event)
    {
        // Going online first puts the segment start at this very time, so the flags set below
        // close an empty stretch that is dropped, and the first span already has the right shade.
        goOnline(at);
        const ClassPresence presence = PresenceOfClass(event.userClass());
        const bool newAway
            = presence == ClassPresence::Unknown ? away : presence == ClassPresence::Away;
        // Missing idle minutes, like an unknown class above, keep the present flag, which is false
        // for a buddy who has just come online.
        const bool newIdle = event.idleMinutes() ? *event.idleMinutes() > 0 : idle;
        setFlags(at, newAway, newIdle);
    }
};

// For a window of 100 to 200, a span of 50 to 120 becomes 100 to 120, while 20 to 90 becomes 100
// to 90 and is dropped.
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
    // Events before fromMs are replayed as well, since they tell who was online at the left edge;
    // the cut to the window comes at the end.
    std::map<QString, BuddyState> buddies;
    // When the bot's connection ended; the bot is offline while set (a
    // plain pair: GCC's optimizer sees an optional read as uninitialized).
    bool offline = false;
    qint64 offlineSince = 0;
    QList<QPair<qint64, qint64>> offlineSpans;

    for (const HistoryEvent& event : eventsOldestFirst) {
        const qint64 at = event.timeMs();
        // Relies on the events being oldest first; one exactly at toMs still counts.
        if (at > toMs)
            break;
        if (const std::optional<BotEvent> bot = event.kind().bot()) {
            switch (*bot) {
            case BotEvent::Lost:
            case BotEvent::Logout:
                // Without the bot's connection nothing is known about the buddies, so all their
                // bars end here.
                for (auto& [name, state] : buddies)
                    state.goOffline(at);
                // Keeps the earliest end: lost at 10:00, logout at 10:05 and sign-on at 10:30 make
                // one gap from 10:00 to 10:30.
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
        // An event without a compared name gets one worked out from the name shown, so that it
        // lands in the same row as the buddy's other events.
        const QString key = event.buddyNormalized().isEmpty() ? NameKey::of(event.buddy()).text()
                                                              : event.buddyNormalized();
        BuddyState& state = buddies[key];
        // Overwritten by each event, so the row shows the name as last written.
        state.row.buddy = event.buddy();
        state.row.normalized = key;
        // Dereferenced without a check: this counts on every kind that is not the bot's being a
        // buddy's.
        switch (*event.kind().presence()) {
        case PresenceEvent::SignOn:
            state.signOn(at, event);
            break;
        case PresenceEvent::SignOff:
            state.goOffline(at);
            break;
        case PresenceEvent::Away:
            // Any of these reports implies that the buddy is online. One whose sign-on lies before
            // the events read starts a bar at this point.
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
    // A connection still down at the end makes a gap that runs to the picture's edge.
    if (offline && toMs > offlineSince)
        offlineSpans.append({ offlineSince, toMs });
    for (const auto& gap : offlineSpans) {
        const qint64 from = std::max(gap.first, fromMs);
        const qint64 to = std::min(gap.second, toMs);
        if (to > from)
            data.offline.append({ from, to });
    }
    for (auto& [name, state] : buddies) {
        // Closes the bars of those still online at the picture's end; for the others it adds
        // nothing.
        state.closeSegment(toMs);
        state.row.onlineAtEnd = state.online;
        // A row stays even when all its spans are cut away, so a buddy seen only before the window
        // can still show a last-seen time.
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
// Marks the times when the bot was not signed on. A buddy who is offline gets no bar, just the
// background.
QColor TimelineOfflineColor()
{
    return QColor(0xbd, 0xbd, 0xbd);
}
QColor TimelineBackgroundColor()
{
    return QColor(0xff, 0xff, 0xff);
}

// Maps a time to a column right of the names, rounding down: with 600 columns for 24 hours, 6
// hours in is column 150. Times outside the period are clamped, and toMs itself gives one past the
// last column, which suits its use as an exclusive end.
int TimelineX(const QRect& rect, const TimelineData& data, qint64 timeMs)
{
    const int left = rect.left() + TimelineNameWidth;
    const int width = std::max(1, rect.right() + 1 - left);
    const qint64 length = std::max<qint64>(1, data.toMs - data.fromMs);
    const qint64 clamped = std::clamp(timeMs, data.fromMs, data.toMs);
    // Multiplied before dividing to keep precision, in 64 bits because a week's milliseconds times
    // a pixel width exceeds an int.
    return left + static_cast<int>((clamped - data.fromMs) * width / length);
}

// Gives the time at the middle of a column, the counterpart of TimelineX. With 600 columns for 24
// hours each covers 144 seconds, so column 0 gives 72 seconds and column 150 gives 06:01:12 after
// the start. A position left of the bars counts as the first column.
qint64 TimelineTimeAt(const QRect& rect, const TimelineData& data, int x)
{
    const int left = rect.left() + TimelineNameWidth;
    const int width = std::max(1, rect.right() + 1 - left);
    const qint64 length = std::max<qint64>(1, data.toMs - data.fromMs);
    const qint64 column = std::clamp(x - left, 0, width - 1);
    return data.fromMs + (2 * column + 1) * length / (2 * width);
}

int TimelineRowAt(const QRect& rect, const TimelineData& data, int y)
{
    const int top = rect.top() + TimelineHeaderHeight;
    // Tested before the division, which rounds toward zero and would turn a position just above
    // the rows into row 0.
    if (y < top)
        return -1;
    const int row = (y - top) / TimelineRowHeight;
    return row < data.rows.size() ? row : -1;
}

TimelineScale TimelineScaleFor(
    const QRect& rect, const TimelineData& data, const QFontMetrics& metrics)
{
    TimelineScale scale;
    const int left = rect.left() + TimelineNameWidth;
    const int width = std::max(1, rect.right() + 1 - left);
    const qint64 length = std::max<qint64>(1, data.toMs - data.fromMs);
    // Pixels per hour; every choice of spacing below compares against it.
    const double hourWidth = double(width) * HourMs / double(length);
    // The hours divide the day, so that the marks fall on the same hours
    // every day.
    int tickHours = 24;
    for (const int hours : { 1, 2, 3, 6, 12 }) {
        // Takes the closest marks at least 5 pixels apart. With 600 columns, 24 hours give 25
        // pixels an hour and hourly ticks; 7 days give about 3.6, so a tick every 2 hours.
        if (hourWidth * hours >= 5) {
            tickHours = hours;
            break;
        }
    }
    const int hourLabelWidth = metrics.horizontalAdvance(QStringLiteral("00")) + 6;
    for (const int hours : { 1, 2, 3, 6, 12 }) {
        // The same choice for the names: if one needs 20 pixels, those 7 days name every 6th hour
        // (about 21 pixels). When no step fits, labelHours is left alone, and 0 is taken below to
        // mean no hour names.
        if (hourWidth * hours >= hourLabelWidth) {
            scale.labelHours = hours;
            break;
        }
    }
    // "Tue 14" where a day has room for it, else "14".
    const QString dayFormat
        = hourWidth * 24 >= metrics.horizontalAdvance(QStringLiteral("Wed 30")) + 8
        ? QStringLiteral("ddd d")
        : QStringLiteral("d");

    const QDate first = QDateTime::fromMSecsSinceEpoch(data.fromMs).date();
    const QDate last = QDateTime::fromMSecsSinceEpoch(data.toMs).date();
    // Walks calendar days and clock hours instead of adding fixed milliseconds, so the marks stay
    // on whole local hours on days of 23 or 25 hours.
    for (QDate day = first; day <= last; day = day.addDays(1)) {
        for (int hour = 0; hour < 24; ++hour) {
            const QDateTime when(day, QTime(hour, 0));
            // An hour the clock skips (summer time) is not marked.
            if (!when.isValid() || when.time().hour() != hour)
                continue;
            const qint64 at = when.toMSecsSinceEpoch();
            // The first and last day are usually only partly inside the period.
            if (at < data.fromMs || at > data.toMs)
                continue;
            const int x = TimelineX(rect, data, at);
            if (hour % tickHours == 0)
                scale.ticks.append(x);
            // Midnight gets the day's name and is left out of the hour names.
            if (hour == 0)
                scale.days.append({ at, x, when.toString(dayFormat) });
            else if (scale.labelHours != 0 && hour % scale.labelHours == 0)
                scale.hours.append({ at, x, when.toString(QStringLiteral("HH")) });
        }
    }
    // The first day is named at the left when its name fits before the next.
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(data.fromMs);
    const QString firstName = start.toString(dayFormat);
    // The room for the first name ends at the first midnight, or at the right edge if there is
    // none. Starting at 23:30 with 25 pixels an hour leaves 12 pixels, too few for a name.
    const int nextDay = scale.days.isEmpty() ? rect.right() + 1 : scale.days.constFirst().x;
    // A midnight exactly at the start has already named that day.
    if ((scale.days.isEmpty() || scale.days.constFirst().atMs != data.fromMs)
        && nextDay - left >= metrics.horizontalAdvance(firstName) + 8)
        scale.days.prepend({ data.fromMs, left, firstName });
    return scale;
}

void PaintTimeline(QPainter& painter, const QRect& rect, const TimelineData& data)
{
    // Paired with the restore at the end, so that the caller's pen is unchanged. What is painted
    // later covers what came before: background, midnight lines, the bot's gaps, then the bars.
    painter.save();
    painter.fillRect(rect, TimelineBackgroundColor());
    const int rowsTop = rect.top() + TimelineHeaderHeight;
    // One past the last painted row, limited to the rectangle when there are more rows than fit.
    const int rowsBottom
        = std::min(rect.bottom() + 1, rowsTop + TimelineRowHeight * int(data.rows.size()));
    const QFontMetrics metrics = painter.fontMetrics();
    const TimelineScale scale = TimelineScaleFor(rect, data, metrics);

    // Each midnight, down through the rows.
    painter.setPen(QColor(0xe0, 0xe0, 0xe0));
    for (const TimelineLabel& day : scale.days) {
        // Skips a label at the left edge, which may be the added first day and not a midnight.
        if (day.x > rect.left() + TimelineNameWidth && rowsBottom > rowsTop)
            painter.drawLine(day.x, rowsTop, day.x, rowsBottom - 1);
    }

    // The bot's offline times, across every row.
    for (const auto& gap : data.offline) {
        // At least one column wide, so that a gap shorter than a column still shows.
        const int x1 = TimelineX(rect, data, gap.first);
        const int x2 = TimelineX(rect, data, gap.second);
        painter.fillRect(
            QRect(x1, rowsTop, std::max(1, x2 - x1), rowsBottom - rowsTop), TimelineOfflineColor());
    }

    // The days on the first line, the hours on the second, the ticks below.
    const int dayBaseline = rect.top() + 1 + metrics.ascent();
    // drawText takes the baseline, so the descent is subtracted to keep the letters clear of the
    // ticks.
    const int hourBaseline = rect.top() + TimelineHeaderHeight - 4 - metrics.descent();
    painter.setPen(QColor(0x42, 0x42, 0x42));
    for (const TimelineLabel& day : scale.days) {
        // The last midnight's name stays inside the picture.
        const int textX = std::min(day.x + 2, rect.right() - metrics.horizontalAdvance(day.text));
        // Applied after the shift from the right edge, so in a narrow picture staying out of the
        // name column wins.
        painter.drawText(
            std::max(textX, rect.left() + TimelineNameWidth + 2), dayBaseline, day.text);
        painter.drawLine(day.x, rect.top(), day.x, rowsTop - 1);
    }
    painter.setPen(QColor(0x75, 0x75, 0x75));
    for (const TimelineLabel& hour : scale.hours)
        painter.drawText(hour.x + 2, hourBaseline, hour.text);
    for (const int x : scale.ticks)
        painter.drawLine(x, rowsTop - 3, x, rowsTop - 1);

    // One row per buddy: the name, then the bars.
    for (int i = 0; i < data.rows.size(); ++i) {
        const TimelineRow& row = data.rows.at(i);
        const int top = rowsTop + i * TimelineRowHeight;
        // Rows starting below the rectangle are not painted, and neither are those after them.
        if (top >= rect.bottom() + 1)
            break;
        painter.setPen(QColor(0x21, 0x21, 0x21));
        painter.drawText(QRect(rect.left() + 2, top, TimelineNameWidth - 4, TimelineRowHeight),
            Qt::AlignVCenter | Qt::AlignLeft,
            metrics.elidedText(row.buddy, Qt::ElideRight, TimelineNameWidth - 4));
        for (const TimelineSpan& span : row.spans) {
            // One span's end and the next one's start are the same time, hence the same column, so
            // neighbouring bars meet without a seam.
            const int x1 = TimelineX(rect, data, span.fromMs);
            const int x2 = TimelineX(rect, data, span.toMs);
            painter.fillRect(QRect(x1, top + 3, std::max(1, x2 - x1), TimelineRowHeight - 6),
                span.dim() ? TimelineDimColor() : TimelineOnlineColor());
        }
    }
    painter.restore();
}

QString TimelineRowToolTip(const TimelineRow& row, qint64 nowMs)
{
    if (row.onlineAtEnd) {
        // Happens when the sightings say online but the events read hold nothing from the buddy to
        // date it by.
        if (!row.onlineSinceMs)
            return QStringLiteral("Online now");
        // Whole minutes, rounded down, and never negative should the start lie after nowMs. 95
        // minutes read as "1 h 35 min".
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

QString TimelineStateAt(const TimelineData& data, const TimelineRow& row, qint64 timeMs)
{
    for (const TimelineSpan& span : row.spans) {
        // The end is exclusive, so where an online span and an away span meet at 4000, the time
        // 4000 is away.
        if (timeMs < span.fromMs || timeMs >= span.toMs)
            continue;
        if (span.away && span.idle)
            return QStringLiteral("away and idle");
        if (span.away)
            return QStringLiteral("away");
        if (span.idle)
            return QStringLiteral("idle");
        return QStringLiteral("online");
    }
    // Looked at only when no span matched: it separates a buddy who was offline from a time when
    // the bot could not know.
    for (const auto& gap : data.offline) {
        if (timeMs >= gap.first && timeMs < gap.second)
            return QStringLiteral("not known (the bot was not signed on)");
    }
    return QStringLiteral("offline");
}

QString TimelineToolTipAt(
    const QRect& rect, const TimelineData& data, const QPoint& at, qint64 nowMs)
{
    const int index = TimelineRowAt(rect, data, at.y());
    // The empty text tells the widget to hide its tooltip.
    if (index < 0)
        return {};
    const TimelineRow& row = data.rows.at(index);
    const QString summary = TimelineRowToolTip(row, nowMs);
    // Over the name there is no point in time to describe, so only the summary is given.
    if (at.x() < rect.left() + TimelineNameWidth)
        return row.buddy + QStringLiteral(": ") + summary;
    const qint64 when = TimelineTimeAt(rect, data, at.x());
    // The texts are passed in a single arg call, which fills all places in one pass; a buddy name
    // containing "%1" is therefore left as it is.
    return QStringLiteral("%1 at %2: %3\n%4")
        .arg(row.buddy, QDateTime::fromMSecsSinceEpoch(when).toString(QStringLiteral("ddd HH:mm")),
            TimelineStateAt(data, row, when), summary);
}

// Takes the colors from the functions the painting uses, so the legend cannot drift from the bars.
QList<TimelineLegendEntry> TimelineLegendEntries()
{
    return {
        { QStringLiteral("Online"), TimelineOnlineColor() },
        { QStringLiteral("Away or idle"), TimelineDimColor() },
        { QStringLiteral("Offline"), TimelineBackgroundColor() },
        { QStringLiteral("Bot not signed on"), TimelineOfflineColor() },
    };
}

TimelineLegend::TimelineLegend(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Legend"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    for (const TimelineLegendEntry& entry : TimelineLegendEntries()) {
        // A swatch as the bars are drawn, framed so that white shows.
        QPixmap swatch(22, TimelineRowHeight - 6);
        // A new pixmap has undefined contents until it is filled.
        swatch.fill(entry.color);
        {
            // The inner block ends the painter before the pixmap is handed to the label.
            QPainter painter(&swatch);
            painter.setPen(QColor(0x9e, 0x9e, 0x9e));
            // A one-pixel outline reaches one pixel past the rectangle's size, so it is shrunk to
            // keep the right and bottom edges inside.
            painter.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
        }
        auto* mark = new QLabel(this);
        mark->setObjectName(QStringLiteral("Swatch"));
        mark->setPixmap(swatch);
        auto* text = new QLabel(entry.text, this);
        text->setObjectName(QStringLiteral("LegendText"));
        mark->setBuddy(text);
        layout->addWidget(mark);
        layout->addWidget(text);
        layout->addSpacing(12);
    }
    layout->addStretch(1);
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
    // The height grows with the rows, which is what makes the surrounding scroll area scroll; room
    // for two is kept even with none.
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
    // Handled here because the text depends on the row and time under the pointer, not on the
    // widget as a whole.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = TimelineToolTipAt(rect(), data_, help->pos(), nowMs_);
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, this);
        }
        return true;
    }
    return QWidget::event(event);
}

void HistoryTimeline::paintEvent(QPaintEvent*)
{
    // Uses the same rectangle and data as the tooltips, which keeps the two aligned.
    QPainter painter(this);
    PaintTimeline(painter, rect(), data_);
}

} // namespace brindle
