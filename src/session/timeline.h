// Time as the session sees it: a monotonic clock in milliseconds and one-shot
// alarms. The program runs on the event loop's timers; tests drive a manual
// timeline instead of waiting.
#pragma once

#include <functional>
#include <memory>

#include <QtGlobal>

namespace brindle {

// A one-shot timer owned by whoever asked for it.
class Alarm {
public:
    virtual ~Alarm() = default;
    // Fires once after delayMs; starting an active alarm starts it over.
    virtual void start(qint64 delayMs) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

class Timeline {
public:
    virtual ~Timeline() = default;
    // Milliseconds on a monotonic clock.
    virtual qint64 now() const = 0;
    // Milliseconds since the epoch on the wall clock, read once for each
    // event: its message's {time}, the history's time and the log's agree.
    virtual qint64 wallClockMs() const;
    // A stopped alarm that calls fire when it goes off.
    virtual std::unique_ptr<Alarm> alarm(std::function<void()> fire) = 0;
};

// The event loop's clock and timers.
std::unique_ptr<Timeline> MakeEventLoopTimeline();

} // namespace brindle
