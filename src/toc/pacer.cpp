#include "toc/pacer.h"

#include <algorithm>

namespace brindle {

MessagePacer::MessagePacer(CommandSink& sink, QObject* parent)
    : QObject(parent)
    , sink_(sink)
{
    elapsed_.start();
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &MessagePacer::pump);
    last_ = now();
}

void MessagePacer::setClock(Clock clock)
{
    clock_ = std::move(clock);
    last_ = now();
}

void MessagePacer::setScheduler(Scheduler scheduler)
{
    timer_.stop();
    scheduler_ = std::move(scheduler);
}

qint64 MessagePacer::now() const
{
    return clock_ ? clock_() : elapsed_.elapsed();
}

qint64 MessagePacer::levelAt(qint64 time) const
{
    const qint64 since = std::max<qint64>(0, time - last_);
    return std::min(MaxLevel, (level_ * (Window - 1) + since) / Window);
}

qint64 MessagePacer::delayUntilNext() const
{
    if (!pacing_)
        return 0;
    // (level * 19 + since) / 20 >= threshold  <=>  since >= 20 * threshold - 19 * level
    const qint64 needed = Window * threshold_ - (Window - 1) * level_;
    const qint64 since = now() - last_;
    return std::max<qint64>(0, needed - since);
}

void MessagePacer::submit(const QByteArray& payload)
{
    queue_.push_back({ payload, false });
    pump();
}

void MessagePacer::submitReply(const QByteArray& payload)
{
    // A reply belongs to the connection its command came on: one that ended
    // (or is not signed on) takes none.
    if (held_)
        return;
    queue_.push_back({ payload, true });
    ++repliesQueued_;
    pump();
}

void MessagePacer::pump()
{
    if (held_)
        return;
    while (!queue_.empty()) {
        if (delayUntilNext() > 0)
            break;
        if (!sendFirst()) {
            // The connection is gone (its end is still on the way): the
            // message waits for the next sign-on like every other.
            hold();
            return;
        }
    }
    if (queue_.empty())
        return;
    const qint64 delay = delayUntilNext();
    if (scheduler_)
        scheduler_(delay);
    else
        timer_.start(static_cast<int>(std::min<qint64>(delay, 60'000)));
}

bool MessagePacer::sendFirst()
{
    if (!sink_.canSend())
        return false;
    const Entry entry = queue_.front();
    queue_.pop_front();
    if (entry.reply)
        --repliesQueued_;
    const QByteArray& payload = entry.payload;
    const qint64 time = now();
    const qint64 level = levelAt(time);
    // The server only counts what reaches it; a command the sink refused
    // (one over the size limit, reported where frames are built) leaves the
    // level as it was and is no message sent.
    if (!sink_.sendCommand(payload))
        return true;
    level_ = level;
    last_ = time;
    inFlight_.push_back({ sink_.bytesWrittenSoFar(), entry });
    Q_EMIT handedOver(payload, level);
    bytesLeft();
    // The connection ended while the message was written: what did not
    // leave waits for the next sign-on.
    if (!sink_.canSend())
        requeueInFlight();
    return true;
}

void MessagePacer::bytesLeft()
{
    while (!inFlight_.empty() && inFlight_.front().end <= sink_.bytesLeft()) {
        const Entry entry = std::move(inFlight_.front().entry);
        inFlight_.pop_front();
        // A reply to a command is no automatic message.
        if (!entry.reply)
            Q_EMIT sent(entry.payload);
    }
}

void MessagePacer::requeueInFlight()
{
    // Replies are not sent again: their command's connection is gone.
    for (auto it = inFlight_.rbegin(); it != inFlight_.rend(); ++it)
        if (!it->entry.reply)
            queue_.push_front(std::move(it->entry));
    inFlight_.clear();
}

void MessagePacer::dropReplies()
{
    if (repliesQueued_ == 0)
        return;
    std::erase_if(queue_, [](const Entry& entry) { return entry.reply; });
    repliesQueued_ = 0;
}

void MessagePacer::reset()
{
    dropQueue();
    held_ = false;
    level_ = MaxLevel;
    last_ = now();
}

void MessagePacer::dropQueue()
{
    queue_.clear();
    repliesQueued_ = 0;
    inFlight_.clear();
    timer_.stop();
}

void MessagePacer::hold()
{
    held_ = true;
    timer_.stop();
}

void MessagePacer::connectionEnded()
{
    requeueInFlight();
    dropReplies();
    hold();
}

void MessagePacer::newConnection()
{
    // Byte counts start again with the connection: nothing written on the
    // last one can still leave.
    requeueInFlight();
    dropReplies();
    level_ = MaxLevel;
    last_ = now();
}

void MessagePacer::resume()
{
    held_ = false;
    pump();
}

int MessagePacer::giveUpHeld()
{
    if (!held_)
        return 0;
    const int count = queued();
    dropQueue();
    return count;
}

void MessagePacer::serverThrottled()
{
    level_ = std::min(level_, ServerDropLevel);
    last_ = now();
    if (!queue_.empty())
        pump();
}

} // namespace brindle
