#include "session/timeline.h"

#include <algorithm>
#include <limits>

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>

namespace brindle {

namespace {

class TimerAlarm : public Alarm {
public:
    explicit TimerAlarm(std::function<void()> fire)
    {
        timer_.setSingleShot(true);
        // Never before its delay: a coarse timer may go off up to a
        // twentieth of it early, and an alarm set for a moment (the next
        // message's turn) would only be set again for the rest, waking the
        // loop twice.
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [fire = std::move(fire)] { fire(); });
    }

    void start(qint64 delayMs) override
    {
        // QTimer takes an int: a negative delay becomes 0, and one beyond about 24.8 days is cut
        // to that.
        const qint64 clamped = std::clamp<qint64>(delayMs, 0, std::numeric_limits<int>::max());
        timer_.start(static_cast<int>(clamped));
    }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

class EventLoopTimeline : public Timeline {
public:
    EventLoopTimeline() { elapsed_.start(); }
    qint64 now() const override { return elapsed_.elapsed(); }
    std::unique_ptr<Alarm> alarm(std::function<void()> fire) override
    {
        return std::make_unique<TimerAlarm>(std::move(fire));
    }

private:
    QElapsedTimer elapsed_;
};

} // namespace

qint64 Timeline::wallClockMs() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

std::unique_ptr<Timeline> MakeEventLoopTimeline()
{
    return std::make_unique<EventLoopTimeline>();
}

} // namespace brindle
