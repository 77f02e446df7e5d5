/*
 * Keeps two limits in memory by normalized name, both timed by the caller's clock: a sliding
 * minute of answered commands for an owner, and an hour of silence after a stranger was logged.
 * The two functions at the end only word the matching log lines.
 */
#include "commands/commandlimits.h"

#include "protocol/toctext.h"

#include <utility>

namespace brindle {

namespace {

constexpr qint64 MinuteMs = 60 * 1000;
constexpr qint64 HourMs = 60 * MinuteMs;

} // namespace

CommandLimits::CommandLimits(Clock clock)
    : clock_(std::move(clock))
{
}

CommandLimits::Verdict CommandLimits::ownerCommand(const QString& owner)
{
    const qint64 now = clock_();
    Owner& state = owners_[NormalizedName(owner)];
    // With ten answers at 0 to 9 s, a command at 59 s is dropped; one at 60 s is answered, as the
    // first entry is then a full minute old.
    while (!state.answered.isEmpty() && now - state.answered.front() >= MinuteMs)
        state.answered.removeFirst();
    if (state.answered.size() < CommandsPerMinute) {
        state.answered.append(now);
        return Verdict::Answer;
    }
    if (state.droppedLogged && now - *state.droppedLogged < MinuteMs)
        return Verdict::DropSilently;
    // Silent drops leave this time alone, so a steady flood still gets a line a minute.
    state.droppedLogged = now;
    return Verdict::DropAndLog;
}

bool CommandLimits::logStranger(const QString& sender)
{
    const qint64 now = clock_();
    // Senders not heard of for an hour are forgotten, so a stream of
    // strangers keeps no more than an hour of names.
    strangersLogged_.removeIf([now](const auto& entry) { return now - entry.value() >= HourMs; });
    const QString key = NormalizedName(sender);
    if (strangersLogged_.contains(key))
        return false;
    strangersLogged_.insert(key, now);
    return true;
}

QString StrangerIgnoredLine(const QString& sender)
{
    return QStringLiteral("message from ") + sender
        + QStringLiteral(" ignored: not in Person To Msg");
}

QString CommandsDroppedLine(const QString& owner)
{
    return QStringLiteral("commands from ") + owner
        + QStringLiteral(" dropped: more than %1 a minute").arg(CommandLimits::CommandsPerMinute);
}

} // namespace brindle
