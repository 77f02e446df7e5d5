// Pacing of the automatic messages. The server counts instant messages in a
// rate class: level = (level * 19 + ms since the previous message) / 20,
// capped at 6000, starting at 6000. Below 4000 it drops the message, below
// 3000 it disconnects. After toc_init_done it reports every online buddy at
// once, so without pacing a list of a dozen buddies gets the bot thrown off.
#pragma once

#include "transport/flap.h"

#include <deque>
#include <functional>

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace brindle {

class MessagePacer : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 MaxLevel = 6000;
    static constexpr qint64 Window = 20;
    // The server drops a message that brings the level below this.
    static constexpr qint64 ServerDropLevel = 4000;
    // What the pacer keeps the level at or above: enough room for messages
    // that reach the server closer together than they were sent.
    static constexpr qint64 DefaultThreshold = 4300;
    // How long messages wait for the next sign-on after their connection
    // dropped; the session gives them up after that (giveUpHeld()).
    static constexpr qint64 MaxHoldMs = 600'000;

    // Milliseconds on a monotonic clock.
    using Clock = std::function<qint64()>;
    // Asks for pump() to be called after delayMs (replacing an earlier ask).
    using Scheduler = std::function<void(qint64 delayMs)>;

    // Sends through sink, which must outlive the pacer.
    explicit MessagePacer(CommandSink& sink, QObject* parent = nullptr);

    void setClock(Clock clock);
    void setScheduler(Scheduler scheduler);
    // Off: every message goes to the sink at once (benchmarks).
    void setPacingEnabled(bool enabled) { pacing_ = enabled; }
    bool pacingEnabled() const { return pacing_; }
    void setThreshold(qint64 threshold) { threshold_ = threshold; }
    qint64 threshold() const { return threshold_; }

    // Queues one command line (wire bytes) and sends what the level allows.
    void submit(const QByteArray& payload);
    // Queues a reply to a command that came on the connection in hand, in
    // order with the messages: it counts as no message sent (sent() is not
    // emitted for it) and is dropped when the connection ends, never sent
    // on a later one. Nothing while the queue is held.
    void submitReply(const QByteArray& payload);
    // Sends queued messages as long as the level stays at the threshold,
    // then schedules the next attempt.
    void pump();

    // A new session: full level, empty queue.
    void reset();
    // Messages still queued are dropped, never sent on a later connection.
    void dropQueue();
    // The connection ended: nothing more is sent; the queue is kept.
    void hold();
    // The connection ended: the messages whose bytes had not left go back to
    // the front of the queue, in order, and the queue is held (hold()).
    void connectionEnded();
    // A new connection: the server's level starts full. A queue held since
    // the last connection ended waits for resume().
    void newConnection();
    // The new connection signed on: the messages held go out, each once.
    void resume();
    bool isHeld() const { return held_; }
    // Drops the messages held for a later connection; returns how many.
    int giveUpHeld();
    // The server said it dropped a message: assume the level at its limit.
    void serverThrottled();
    // The sink's bytes left for the system: the messages among them are
    // sent.
    void bytesLeft();

    qint64 level() const { return level_; }
    // Milliseconds until the next queued message may go; 0 when it may now.
    qint64 delayUntilNext() const;
    // Messages not sent yet: queued, or written and still in the socket's
    // buffer.
    int queued() const { return static_cast<int>(queue_.size() + inFlight_.size()); }
    // Messages not yet written to the connection (waiting for their turn or
    // for a sign-on), replies left out.
    int waiting() const { return static_cast<int>(queue_.size()) - repliesQueued_; }

Q_SIGNALS:
    // A message was written to the open connection; level is the level
    // computed for it. A message the connection could not take stays queued
    // (and the pacer holds) until resume().
    void handedOver(const QByteArray& payload, qint64 level);
    // A message's bytes left for the system: it counts as sent. One whose
    // connection ended first is sent again after the next sign-on.
    void sent(const QByteArray& payload);

private:
    qint64 now() const;
    qint64 levelAt(qint64 time) const;
    // Sends the first queued message; false when the connection could not
    // take it (it stays queued).
    bool sendFirst();
    // Messages written whose bytes have not left go back to the queue;
    // replies among them are dropped.
    void requeueInFlight();
    void dropReplies();

    CommandSink& sink_;
    Clock clock_;
    Scheduler scheduler_;
    QElapsedTimer elapsed_;
    QTimer timer_;
    struct Entry {
        QByteArray payload;
        // A reply to a command, not an automatic message.
        bool reply = false;
    };
    std::deque<Entry> queue_;
    int repliesQueued_ = 0;
    // Written, by where their bytes end in the connection's stream, until
    // those bytes left.
    struct InFlight {
        qint64 end = 0;
        Entry entry;
    };
    std::deque<InFlight> inFlight_;
    qint64 level_ = MaxLevel;
    qint64 last_ = 0; // time of the previous message (or of the reset)
    qint64 threshold_ = DefaultThreshold;
    bool pacing_ = true;
    bool held_ = false;
};

} // namespace brindle
