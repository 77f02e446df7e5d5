#include "notify/quiethours.h"

#include <QDateTime>
#include <QRegularExpression>

namespace brindle {

namespace {

constexpr qint64 MinuteMs = 60'000;
constexpr qint64 DayMs = 24 * 60 * MinuteMs;

qint64 OffsetMsAt(qint64 atMs, const QTimeZone& zone)
{
    return qint64(zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(atMs, QTimeZone::utc())))
        * 1000;
}

// The local clock at atMs, as milliseconds since the epoch would read in UTC.
qint64 LocalMs(qint64 atMs, const QTimeZone& zone)
{
    return atMs + OffsetMsAt(atMs, zone);
}

QString Clock(int minutes)
{
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

qint64 FirstLocalMoment(const QDate& date, int minutes, const QTimeZone& zone)
{
    const qint64 local
        = QDateTime(date, QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch() + minutes * MinuteMs;
    // The offsets on either side of any change of the clocks near that time.
    const qint64 earlier = OffsetMsAt(local - DayMs, zone);
    const qint64 later = OffsetMsAt(local + DayMs, zone);
    std::optional<qint64> first;
    for (const qint64 offset : { earlier, later }) {
        const qint64 at = local - offset;
        if (LocalMs(at, zone) == local && (!first || at < *first))
            first = at;
    }
    if (first)
        return *first;
    // Skipped: the clocks jumped over it between these two moments, and the
    // local clock only goes forward between them.
    qint64 low = local - std::max(earlier, later);
    qint64 high = local - std::min(earlier, later);
    while (low < high) {
        const qint64 middle = low + (high - low) / 2;
        if (LocalMs(middle, zone) >= local)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

QString QuietHours::text() const
{
    return Clock(from_) + QLatin1Char('-') + Clock(to_);
}

QuietHours::Stretch QuietHours::stretchOf(const QDate& date, const QTimeZone& zone) const
{
    return { FirstLocalMoment(date, from_, zone),
        FirstLocalMoment(crossesMidnight() ? date.addDays(1) : date, to_, zone) };
}

std::optional<QuietHours::Stretch> QuietHours::stretchAt(qint64 atMs, const QTimeZone& zone) const
{
    const QDate today = QDateTime::fromMSecsSinceEpoch(atMs, zone).date();
    for (const QDate& day : { today.addDays(-1), today }) {
        const Stretch stretch = stretchOf(day, zone);
        if (stretch.startMs <= atMs && atMs < stretch.endMs)
            return stretch;
    }
    return std::nullopt;
}

bool QuietHours::holds(qint64 atMs, const QTimeZone& zone) const
{
    return stretchAt(atMs, zone).has_value();
}

std::optional<qint64> QuietHours::endAfter(qint64 atMs, const QTimeZone& zone) const
{
    if (const std::optional<Stretch> stretch = stretchAt(atMs, zone))
        return stretch->endMs;
    return std::nullopt;
}

QuietHoursChoice ParseQuietHours(const QString& text)
{
    const QString value = text.trimmed();
    if (value.isEmpty())
        return {};
    static const QRegularExpression form(
        QStringLiteral(R"(^(\d{1,2}):(\d\d)\s*-\s*(\d{1,2}):(\d\d)$)"));
    const QRegularExpressionMatch match = form.match(value);
    // The minute of the day, or -1 for no time of day.
    const auto minutes = [&match](int hourGroup) {
        if (!match.hasMatch())
            return -1;
        const int hour = match.captured(hourGroup).toInt();
        const int minute = match.captured(hourGroup + 1).toInt();
        return hour > 23 || minute > 59 ? -1 : hour * 60 + minute;
    };
    const int from = minutes(1);
    const int to = minutes(3);
    if (from < 0 || to < 0)
        return { std::nullopt,
            QStringLiteral("QuietHours is \"%1\", not a start and an end as HH:MM-HH:MM "
                           "(such as 23:00-07:00)")
                .arg(text) };
    if (from == to)
        return { std::nullopt,
            QStringLiteral("QuietHours is \"%1\": the quiet hours start and end at the same time")
                .arg(text) };
    return { QuietHours(from, to), {} };
}

} // namespace brindle
