// Pacing of the automatic messages. The server counts instant messages in a
// rate class: level = (level * 19 + ms since the previous message) / 20,
// capped at 6000, starting at 6000. Below 4000 it drops the message, below
// 3000 it disconnects. After toc_init_done it reports every online buddy at
// once, so without pacing a list of a dozen buddies gets the bot thrown off.
#pragma once

#include "facts/namekey.h"
#include "transport/flap.h"

#include <deque>
#include <functional>

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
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
    // The longest an automatic message waits in the queue of a live
    // connection on its own: at the next send after it turns this old, it
    // and every other one waiting for its recipient leave as one digest.
    static constexpr qint64 MaxWaitMs = 600'000;

    // Milliseconds on a monotonic clock.
    using Clock = std::function<qint64()>;
    // The IMs of one digest of lines (the events' messages, in order) to
    // recipient; the outbox builds them.
    using Digester
        = std::function<QList<QByteArray>(const QString& recipient, const QStringList& lines)>;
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
    // Queues an automatic message of one text to recipient (payload: its
    // command) that may be folded into a digest with the others waiting for
    // the same recipient (fold(), and MaxWaitMs).
    void submitMessage(const QByteArray& payload, const QString& recipient, const QString& text);
    // Queues an automatic message a person asked for (an owner's watch told,
    // a message left passed on): never folded, and a pause keeps it.
    void submitAsked(const QByteArray& payload);
    // Queues a reply to a command that came on the connection in hand, ahead
    // of the automatic messages waiting and after the replies queued before
    // it: it counts as no message sent (sent() is not emitted for it) and is
    // dropped when the connection ends, never sent on a later one. Nothing
    // while the queue is held.
    void submitReply(const QByteArray& payload);
    // Folds the messages of one text waiting for recipient (not yet written),
    // then the lines more, into one digest (the digester's IMs), which takes
    // the place of the first of them (the back of the queue when none
    // waits). Nothing when that makes a single line.
    void fold(const QString& recipient, const QStringList& more = {});
    void setDigester(Digester digester) { digester_ = std::move(digester); }
    // How many messages of one text wait for recipient.
    int waitingFor(const QString& recipient) const;
    // Drops every automatic message not yet written, held or not; returns
    // how many. Replies and what was written stay.
    int dropWaiting();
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
    // The bytes the queue holds for its messages (commands and the texts
    // kept for folding), written ones still in the socket's buffer included.
    qint64 queuedBytes() const;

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
    // The first automatic message, when it turned MaxWaitMs old, folded
    // with every other waiting for its recipient.
    void foldOverdue();
    void foldInPlace(const QString& recipient, const QStringList& more);

    CommandSink& sink_;
    Clock clock_;
    Scheduler scheduler_;
    QElapsedTimer elapsed_;
    QTimer timer_;
    Digester digester_;
    struct Entry {
        QByteArray payload;
        // A reply to a command, not an automatic message.
        bool reply = false;
        // A message of one text that may be folded into a digest: its
        // recipient (shared with the others of its event; its key is made
        // only when one is folded), the text and when it was queued.
        bool foldable = false;
        QString recipient = {};
        QString text = {};
        qint64 queuedAt = 0;
        // Asked for by a person: a pause does not drop it.
        bool asked = false;
    };
    // Whether the entry is a message of one text to the recipient of key.
    static bool FoldableFor(const Entry& entry, const NameKey& key);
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
