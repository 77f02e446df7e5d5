#include "session/reconnectpolicy.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

namespace brindle {

namespace {

ReconnectPolicy::Random SystemRandom()
{
    // Held by shared_ptr so that copies of the returned function draw from one engine instead of
    // repeating its sequence.
    auto engine = std::make_shared<std::mt19937>(std::random_device {}());
    return [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
}

} // namespace

ReconnectPolicy::ReconnectPolicy(Clock clock, Random random)
    : clock_(std::move(clock))
    , random_(random ? std::move(random) : SystemRandom())
{
}

void ReconnectPolicy::setClock(Clock clock)
{
    clock_ = std::move(clock);
}

void ReconnectPolicy::setRandom(Random random)
{
    random_ = random ? std::move(random) : SystemRandom();
}

qint64 ReconnectPolicy::now() const
{
    return clock_ ? clock_() : 0;
}

double ReconnectPolicy::random()
{
    return std::clamp(random_(), 0.0, 1.0);
}

void ReconnectPolicy::restart()
{
    base_ = FirstDelayMs;
    attempt_ = 0;
    shortInARow_ = 0;
    takenOverInARow_ = 0;
    signedOnAt_.reset();
}

void ReconnectPolicy::signedOn()
{
    signedOnAt_ = now();
}

ReconnectPolicy::Retry ReconnectPolicy::connectionEnded(bool tooOften, bool byServer)
{
    if (signedOnAt_) {
        const qint64 lasted = now() - *signedOnAt_;
        signedOnAt_.reset();
        if (lasted >= LastingSignOnMs) {
            base_ = FirstDelayMs;
            attempt_ = 0;
        }
        shortInARow_ = lasted < ShortSignOnMs ? shortInARow_ + 1 : 0;
        // An attempt that never signed on says nothing either way.
        takenOverInARow_ = byServer && lasted < TakenOverMs ? takenOverInARow_ + 1 : 0;
    }
    ++attempt_;
    Retry retry;
    retry.attempt = attempt_;
    retry.shortInARow = shortInARow_;
    retry.takenOverInARow = takenOverInARow_;
    if (tooOften) {
        // The server asked for ten minutes; the attempts after it go on at
        // the longest delay until a sign-on lasts.
        retry.delayMs = TooOftenDelayMs;
        base_ = MaxDelayMs;
        return retry;
    }
    const double factor = 1.0 - Jitter + 2.0 * Jitter * random();
    retry.delayMs = std::llround(static_cast<double>(base_) * factor);
    base_ = std::min(base_ * 2, MaxDelayMs);
    return retry;
}

} // namespace brindle
