// When to try again after a connection the user did not end: a back-off
// that doubles per failed or short-lived attempt, with random jitter, and
// starts over once a sign-on has lasted.
#pragma once

#include <functional>
#include <optional>

#include <QtGlobal>

namespace brindle {

class ReconnectPolicy {
public:
    static constexpr qint64 FirstDelayMs = 2'000;
    static constexpr qint64 MaxDelayMs = 300'000;
    // A sign-on that lasted this long starts the back-off over.
    static constexpr qint64 LastingSignOnMs = 300'000;
    // The server's "signing on too often" asks for this pause.
    static constexpr qint64 TooOftenDelayMs = 600'000;
    // A connection that ends this soon after signing on counts as short.
    static constexpr qint64 ShortSignOnMs = 60'000;
    // The server closing a connection this soon after its sign-on looks like
    // the same name signing on elsewhere (the server keeps the newest).
    static constexpr qint64 TakenOverMs = 10'000;
    // Each delay is moved at random by up to this share, either way.
    static constexpr double Jitter = 0.2;

    // Milliseconds on a monotonic clock.
    using Clock = std::function<qint64()>;
    // A number uniform in [0, 1).
    using Random = std::function<double()>;

    struct Retry {
        qint64 delayMs = 0;
        // 1 for the first attempt after a log-in or a lasting sign-on.
        int attempt = 0;
        // Connections in a row that ended within ShortSignOnMs of signing on.
        int shortInARow = 0;
        // Signed-on connections in a row that the server closed within
        // TakenOverMs of their sign-on.
        int takenOverInARow = 0;
    };

    // Without a clock nothing is ever signed on long enough to start over;
    // without a random source the generator is seeded from the system.
    explicit ReconnectPolicy(Clock clock = {}, Random random = {});

    void setClock(Clock clock);
    void setRandom(Random random);

    // The user logged in: the next retry is the first again.
    void restart();
    // The connection completed its sign-on now.
    void signedOn();
    // The connection ended without the user asking. tooOften: the server
    // refused the sign-on as too frequent; byServer: the server closed it.
    Retry connectionEnded(bool tooOften = false, bool byServer = false);

    // The delay the next attempt would start from, before jitter.
    qint64 baseDelay() const { return base_; }

private:
    qint64 now() const;
    double random();

    Clock clock_;
    Random random_;
    qint64 base_ = FirstDelayMs;
    int attempt_ = 0;
    int shortInARow_ = 0;
    int takenOverInARow_ = 0;
    std::optional<qint64> signedOnAt_;
};

} // namespace brindle
