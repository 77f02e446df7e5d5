#include "notify/quietsummary.h"

#include "facts/namekey.h"

namespace brindle {

namespace {

// "23:00-07:00": as QuietHours::text() writes them.
constexpr qsizetype HoursLength = 11;

QString FirstLine(const QString& hours, qsizetype count)
{
    return QStringLiteral("While you were away%1, %2 %3:")
        .arg(hours.isEmpty() ? QString() : QStringLiteral(" (") + hours + QLatin1Char(')'),
            QString::number(count),
            count == 1 ? QStringLiteral("event") : QStringLiteral("events"));
}

} // namespace

WaitingItem HeldLine(const QString& recipient, const QString& buddy, const QuietHours& hours,
    const QString& message, qint64 atMs)
{
    return WaitingItem(WaitingKind::SummaryLine, recipient, buddy,
        hours.text() + QLatin1Char(' ') + message, atMs);
}

void QuietSummaries::hold(const WaitingItem& line, const QTimeZone& zone)
{
    if (line.id() != 0) {
        for (const Held& held : std::as_const(lines_)) {
            if (held.line.id() == line.id())
                return;
        }
    }
    Held held { line, {}, line.text(), std::nullopt };
    const QString text = line.text();
    const std::optional<QuietHours> hours
        = text.size() > HoursLength && text.at(HoursLength) == QLatin1Char(' ')
        ? ParseQuietHours(text.left(HoursLength)).hours
        : std::nullopt;
    if (hours) {
        held.hours = hours->text();
        held.message = text.mid(HoursLength + 1);
        // The event was in them, or it would not have been held: a line
        // whose time they do not hold (the clock was set back) is due at
        // once, as is one whose quiet hours cannot be read.
        held.endMs = hours->endAfter(line.timeMs(), zone);
    }
    lines_.append(held);
}

QList<QuietSummary> QuietSummaries::takeDue(qint64 atMs)
{
    struct Due {
        NameKey recipient;
        QString hours;
        QuietSummary summary;
    };
    QList<Due> due;
    QList<Held> kept;
    for (const Held& held : std::as_const(lines_)) {
        if (held.endMs && atMs < *held.endMs) {
            kept.append(held);
            continue;
        }
        const WaitingItem& line = held.line;
        const NameKey recipient = NameKey::of(line.owner());
        const QString& hours = held.hours;
        auto found = std::find_if(due.begin(), due.end(),
            [&](const Due& d) { return d.recipient == recipient && d.hours == hours; });
        if (found == due.end()) {
            due.append({ recipient, hours, {} });
            found = std::prev(due.end());
            found->summary.recipient = line.owner();
        }
        found->summary.lines.append(held.message);
        if (line.id() != 0)
            found->summary.ids.append(line.id());
    }
    lines_ = kept;
    QList<QuietSummary> summaries;
    summaries.reserve(due.size());
    for (Due& d : due) {
        d.summary.hours = d.hours;
        d.summary.firstLine = FirstLine(d.hours, d.summary.lines.size());
        summaries.append(d.summary);
    }
    return summaries;
}

std::optional<qint64> QuietSummaries::nextEnd(qint64 atMs) const
{
    std::optional<qint64> next;
    for (const Held& held : lines_) {
        if (held.endMs && *held.endMs > atMs && (!next || *held.endMs < *next))
            next = held.endMs;
    }
    return next;
}

void QuietSummaries::forgetStore()
{
    for (Held& held : lines_)
        held.line = held.line.stored(0);
}

} // namespace brindle
