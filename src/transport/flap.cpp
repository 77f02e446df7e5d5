#include "transport/flap.h"

#include <utility>

namespace brindle {

// C++ division truncates toward zero and the remainder keeps the sign of the
// value, which is exactly what the frame header arithmetic asks for.
qint32 HighByte(qint32 value)
{
    return value / 256;
}

qint32 LowByte(qint32 value)
{
    return value % 256;
}

qint32 FlapWord(qint32 low, qint32 high)
{
    // Wide arithmetic, then the 32-bit result (wrapping instead of overflowing).
    return static_cast<qint32>(qint64(low) + 256 * qint64(high));
}

FlapSender::FlapSender(ByteSink& sink, QObject* parent)
    : QObject(parent)
    , sink_(sink)
{
}

bool FlapSender::SendFlap(qint32 frameType, const QByteArray& payload)
{
    if (payload.size() > MaxFlapPayload) {
        Q_EMIT oversize(frameType, payload.size());
        return false;
    }
    flapSeq_ += 1;
    if (flapSeq_ > 65535) {
        flapSeq_ = 0;
    }
    const auto length = static_cast<qint32>(payload.size());
    QByteArray frame;
    frame.reserve(FlapHeaderSize + payload.size());
    frame.append('*');
    frame.append(static_cast<char>(frameType));
    frame.append(static_cast<char>(HighByte(flapSeq_)));
    frame.append(static_cast<char>(LowByte(flapSeq_)));
    frame.append(static_cast<char>(HighByte(length)));
    frame.append(static_cast<char>(LowByte(length)));
    frame.append(payload);
    // The sequence number is used up even when the frame cannot go out.
    if (!sink_.isConnected()) {
        return false;
    }
    written_ += frame.size();
    sink_.write(frame);
    Q_EMIT sent(frameType, payload);
    return true;
}

bool IsFlapType(qint32 frameType)
{
    return frameType >= FlapSignOn && frameType <= FlapKeepAlive;
}

FlapReceiver::FlapReceiver(Handler handler, ViolationHandler violation)
    : handler_(std::move(handler))
    , violation_(std::move(violation))
{
}

bool FlapReceiver::feed(const QByteArray& bytes, int maxFrames)
{
    if (broken_) {
        return false;
    }
    buffer_.append(bytes);
    return deliver(maxFrames);
}

FlapReceiver::Head FlapReceiver::head() const
{
    const qsizetype available = buffer_.size() - pos_;
    const auto* head = reinterpret_cast<const uchar*>(buffer_.constData() + pos_);
    // The marker and the type are judged as soon as they are in.
    if ((available >= 1 && head[0] != '*') || (available >= 2 && !IsFlapType(head[1]))) {
        return Head::NotToc;
    }
    if (available < FlapHeaderSize || available < FlapHeaderSize + FlapWord(head[5], head[4])) {
        return Head::Partial;
    }
    return Head::Whole;
}

bool FlapReceiver::hasWholeFrame() const
{
    return !broken_ && head() == Head::Whole;
}

bool FlapReceiver::deliver(int maxFrames)
{
    // The handler may open a nested event loop (a modal box) and new data may
    // arrive through it. That data is only appended; the walk already running
    // delivers it, so frames never overtake each other.
    if (walking_) {
        return false;
    }
    walking_ = true;
    int delivered = 0;
    while ((maxFrames < 0 || delivered < maxFrames) && hasWholeFrame()) {
        // The server writes one frame in several pieces: an unfinished frame
        // waits in the buffer until the rest of it arrives.
        const auto* head = reinterpret_cast<const uchar*>(buffer_.constData() + pos_);
        const qint32 length = FlapWord(head[5], head[4]);
        const qint32 frameType = head[1];
        const QByteArray payload = buffer_.mid(pos_ + FlapHeaderSize, length);
        pos_ += FlapHeaderSize + length;
        ++delivered;
        // A reset() inside the handler empties the buffer: the walk goes on
        // from its start, so only bytes that came after it are delivered.
        if (handler_) {
            handler_(frameType, payload);
        }
        // Nested feeds can keep a walk going for long; drop what is consumed
        // now and then so the buffer does not grow without bound.
        if (pos_ > 65536) {
            buffer_.remove(0, pos_);
            pos_ = 0;
        }
    }
    if (!broken_ && head() == Head::NotToc) {
        // Every frame before the bytes that are no frame went out; those
        // bytes and all after them are never read.
        broken_ = true;
        buffer_.clear();
        pos_ = 0;
        walking_ = false;
        if (violation_) {
            violation_();
        }
        return false;
    }
    const bool more = hasWholeFrame();
    // Without whole frames only an unfinished tail (less than one frame)
    // stays; with frames still waiting the consumed front goes once it is
    // large, so a long burst is not copied again at every call.
    if (pos_ > 0 && (!more || pos_ > 65536)) {
        buffer_.remove(0, pos_);
        pos_ = 0;
    }
    walking_ = false;
    return more;
}

void FlapReceiver::reset()
{
    // A running walk goes on from the start of the now empty buffer, so bytes
    // of the old connection are never delivered after this.
    buffer_.clear();
    pos_ = 0;
    broken_ = false;
}

qsizetype FlapReceiver::pendingBytes() const
{
    return buffer_.size() - pos_;
}

} // namespace brindle
