/*
 * Keeps two limits over a sliding stretch of time, both read from the clock handed in. For an
 * owner, ownerCommand() lets go of times a minute old and then answers or drops, and
 * repliedWith(), called after an answer, adds that answer's further IMs to the same list. For
 * strangers, a set tells whether a name was logged and a queue in time order tells which name goes
 * next; the two change together.
 */
#include "commands/commandlimits.h"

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

CommandLimits::Verdict CommandLimits::ownerCommand(const NameKey& owner)
{
    const qint64 now = clock_();
    Owner& state = owners_[owner];
    while (!state.answered.isEmpty() && now - state.answered.front() >= MinuteMs)
        state.answered.removeFirst();
    // A dropped command adds no time, so asking on does not lengthen the wait. With 9 times kept a
    // command is answered, even when its 3 IMs then take the count to 12.
    if (state.answered.size() < CommandsPerMinute) {
        state.answered.append(now);
        return Verdict::Answer;
    }
    if (state.droppedLogged && now - *state.droppedLogged < MinuteMs)
        return Verdict::DropSilently;
    state.droppedLogged = now;
    return Verdict::DropAndLog;
}

void CommandLimits::repliedWith(const NameKey& owner, qsizetype ims)
{
    if (ims <= 1)
        return;
    Owner& state = owners_[owner];
    const qint64 now = clock_();
    // Starts at 1 because ownerCommand() has counted the first IM.
    for (qsizetype i = 1; i < ims; ++i)
        state.answered.append(now);
}

bool CommandLimits::logStranger(const NameKey& sender)
{
    const qint64 now = clock_();
    // The lines are in the order of the clock: the names whose hour is over
    // are at the front.
    while (!strangerLines_.empty() && now - strangerLines_.front().first >= HourMs) {
        strangersLogged_.remove(strangerLines_.front().second);
        strangerLines_.pop_front();
    }
    if (strangersLogged_.contains(sender))
        return false;
    if (strangerLines_.size() >= size_t(MaxStrangersKept)) {
        strangersLogged_.remove(strangerLines_.front().second);
        strangerLines_.pop_front();
    }
    strangersLogged_.insert(sender);
    strangerLines_.emplace_back(now, sender);
    return true;
}

QString StrangerIgnoredLine(const QString& sender)
{
    return QStringLiteral("Message from ") + sender
        + QStringLiteral(" ignored: not in Person To Msg");
}

QString CommandsDroppedLine(const QString& owner)
{
    return QStringLiteral("Commands from ") + owner
        + QStringLiteral(" dropped: more than %1 a minute").arg(CommandLimits::CommandsPerMinute);
}

} // namespace brindle
