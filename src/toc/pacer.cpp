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

void MessagePacer::submitAsked(const QByteArray& payload)
{
    Entry entry { payload, false };
    entry.asked = true;
    queue_.push_back(std::move(entry));
    pump();
}

void MessagePacer::submitMessage(
    const QByteArray& payload, const QString& recipient, const QString& text)
{
    queue_.push_back({ payload, false, true, recipient, text, now() });
    pump();
}

void MessagePacer::submitReply(const QByteArray& payload)
{
    // A reply belongs to the connection its command came on: one that ended
    // (or is not signed on) takes none.
    if (held_)
        return;
    // It answers a person now: ahead of every automatic message waiting.
    // The replies are at the front (they are dropped with their connection,
    // before anything goes back to the front).
    const auto place = std::find_if(
        queue_.begin(), queue_.end(), [](const Entry& entry) { return !entry.reply; });
    queue_.insert(place, { payload, true });
    ++repliesQueued_;
    pump();
}

bool MessagePacer::FoldableFor(const Entry& entry, const NameKey& key)
{
    return entry.foldable && NameKey::of(entry.recipient) == key;
}

int MessagePacer::waitingFor(const QString& recipient) const
{
    const NameKey key = NameKey::of(recipient);
    return static_cast<int>(std::count_if(queue_.cbegin(), queue_.cend(),
        [&](const Entry& entry) { return FoldableFor(entry, key); }));
}

void MessagePacer::fold(const QString& recipient, const QStringList& more)
{
    foldInPlace(recipient, more);
    pump();
}

void MessagePacer::foldInPlace(const QString& recipient, const QStringList& more)
{
    const NameKey key = NameKey::of(recipient);
    QStringList lines;
    qsizetype first = -1;
    for (qsizetype i = 0; i < qsizetype(queue_.size()); ++i) {
        const Entry& entry = queue_[size_t(i)];
        if (!FoldableFor(entry, key))
            continue;
        if (first < 0)
            first = i;
        lines.append(entry.text);
    }
    if (lines.size() + more.size() <= 1 || !digester_)
        return;
    lines += more;
    const QList<QByteArray> ims = digester_(recipient, lines);
    std::erase_if(queue_, [&](const Entry& entry) { return FoldableFor(entry, key); });
    auto place = first < 0 ? queue_.end() : queue_.begin() + first;
    for (const QByteArray& im : ims) {
        place = queue_.insert(place, Entry { im });
        ++place;
    }
}

void MessagePacer::foldOverdue()
{
    if (queue_.empty())
        return;
    const Entry& front = queue_.front();
    if (front.foldable && now() - front.queuedAt >= MaxWaitMs)
        foldInPlace(QString(front.recipient), {});
}

int MessagePacer::dropWaiting()
{
    return int(
        std::erase_if(queue_, [](const Entry& entry) { return !entry.reply && !entry.asked; }));
}

qint64 MessagePacer::queuedBytes() const
{
    qint64 bytes = 0;
    const auto add = [&bytes](const Entry& entry) {
        // The recipient's name is shared with the others of its event and
        // its text with the event's other recipients: counted once here.
        bytes += entry.payload.size() + entry.text.size() * 2;
    };
    std::for_each(queue_.cbegin(), queue_.cend(), add);
    for (const InFlight& written : inFlight_)
        add(written.entry);
    return bytes;
}

void MessagePacer::pump()
{
    if (held_)
        return;
    while (!queue_.empty()) {
        if (delayUntilNext() > 0)
            break;
        foldOverdue();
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
