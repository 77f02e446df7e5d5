// A timeline that moves only when the test says so: alarms fire in the order
// of their times while advance() walks the clock forward.
#pragma once

#include "session/timeline.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace brindle::test {

class ManualTimeline : public Timeline {
public:
    qint64 now() const override { return now_; }
    // The system's clock until a test sets one.
    qint64 wallClockMs() const override
    {
        return wallClockMs_ ? *wallClockMs_ : Timeline::wallClockMs();
    }
    void setWallClockMs(qint64 ms) { wallClockMs_ = ms; }

    std::unique_ptr<Alarm> alarm(std::function<void()> fire) override
    {
        auto slot = std::make_shared<Slot>();
        slot->timeline = this;
        slot->fire = std::move(fire);
        slots_.push_back(slot);
        return std::make_unique<ManualAlarm>(slot);
    }

    // Moves the clock forward by ms, firing every alarm that falls due on
    // the way at its own time (alarms started by a firing one included).
    void advance(qint64 ms)
    {
        const qint64 target = now_ + ms;
        for (;;) {
            std::shared_ptr<Slot> next;
            for (const std::weak_ptr<Slot>& weak : slots_) {
                const std::shared_ptr<Slot> slot = weak.lock();
                if (slot && slot->active && slot->due <= target && (!next || slot->due < next->due))
                    next = slot;
            }
            if (!next)
                break;
            now_ = std::max(now_, next->due);
            next->active = false;
            next->fire();
        }
        now_ = target;
    }

    // Milliseconds until the earliest active alarm; -1 when none is armed.
    qint64 nextDue() const
    {
        qint64 best = -1;
        for (const std::weak_ptr<Slot>& weak : slots_) {
            const std::shared_ptr<Slot> slot = weak.lock();
            if (slot && slot->active && (best < 0 || slot->due - now_ < best))
                best = slot->due - now_;
        }
        return best;
    }

private:
    struct Slot {
        ManualTimeline* timeline = nullptr;
        std::function<void()> fire;
        qint64 due = 0;
        bool active = false;
    };

    class ManualAlarm : public Alarm {
    public:
        explicit ManualAlarm(std::shared_ptr<Slot> slot)
            : slot_(std::move(slot))
        {
        }
        void start(qint64 delayMs) override
        {
            slot_->due = slot_->timeline->now_ + std::max<qint64>(0, delayMs);
            slot_->active = true;
        }
        void stop() override { slot_->active = false; }
        bool isActive() const override { return slot_->active; }

    private:
        std::shared_ptr<Slot> slot_;
    };

    qint64 now_ = 1'000'000;
    std::optional<qint64> wallClockMs_;
    std::vector<std::weak_ptr<Slot>> slots_;
};

} // namespace brindle::test
