// Quiet hours: a stretch of each day, in local time, during which the events
// a rule covers send nothing and are told in one summary at its end. Pure:
// the moment and the time zone are handed in.
#pragma once

#include <optional>

#include <QString>
#include <QTimeZone>

namespace brindle {

class QuietHours {
public:
    // From and to as minutes after local midnight (0 to 1439), different; a
    // start later than the end crosses midnight.
    QuietHours(int fromMinutes, int toMinutes)
        : from_(fromMinutes)
        , to_(toMinutes)
    {
    }

    int fromMinutes() const { return from_; }
    int toMinutes() const { return to_; }
    bool crossesMidnight() const { return from_ > to_; }
    // "23:00-07:00", as the settings file writes it.
    QString text() const;

    // Whether atMs (milliseconds since the epoch) is in quiet hours in zone.
    // Each day's quiet hours are one stretch of time: from the first moment
    // the local clock shows the start (or has passed it, when a change to
    // summer time skips it) to the first moment it shows the end, on the
    // next day when they cross midnight. An hour the clocks go back over
    // does not start them again.
    bool holds(qint64 atMs, const QTimeZone& zone) const;
    // When the quiet hours that hold atMs end; none when atMs is outside them.
    std::optional<qint64> endAfter(qint64 atMs, const QTimeZone& zone) const;

    bool operator==(const QuietHours&) const = default;

private:
    // The stretch of the quiet hours starting on the local day of date.
    struct Stretch {
        qint64 startMs;
        qint64 endMs;
    };
    Stretch stretchOf(const QDate& date, const QTimeZone& zone) const;
    // The stretch holding atMs, if any.
    std::optional<Stretch> stretchAt(qint64 atMs, const QTimeZone& zone) const;

    int from_;
    int to_;
};

// A QuietHours value as the settings hold it.
struct QuietHoursChoice {
    // None: no quiet hours (the value was empty, or could not be used).
    std::optional<QuietHours> hours;
    // What is wrong with the value, naming the key; empty when it can be
    // used.
    QString error;
};

// "HH:MM-HH:MM" (blanks around the parts allowed, one-digit hours too);
// empty: none.
QuietHoursChoice ParseQuietHours(const QString& text);

// The first moment (milliseconds since the epoch) whose local time in zone is
// minutes after midnight of date or later: the first of the two when the
// clocks go back over it, the change itself when they skip it.
qint64 FirstLocalMoment(const QDate& date, int minutes, const QTimeZone& zone);

} // namespace brindle
