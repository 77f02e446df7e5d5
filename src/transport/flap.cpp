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

FlapSender::FlapSender(ByteSink& sink)
    : sink_(sink)
{
}

bool FlapSender::SendFlap(qint32 frameType, const QByteArray& payload)
{
    if (payload.size() > MaxFlapPayload) {
        if (onOversize) {
            onOversize(frameType, payload.size());
        }
        return false;
    }
    FlapSeq += 1;
    if (FlapSeq > 65535) {
        FlapSeq = 0;
    }
    const auto length = static_cast<qint32>(payload.size());
    QByteArray frame;
    frame.reserve(FlapHeaderSize + payload.size());
    frame.append('*');
    frame.append(static_cast<char>(frameType));
    frame.append(static_cast<char>(HighByte(FlapSeq)));
    frame.append(static_cast<char>(LowByte(FlapSeq)));
    frame.append(static_cast<char>(HighByte(length)));
    frame.append(static_cast<char>(LowByte(length)));
    frame.append(payload);
    // The sequence number is used up even when the frame cannot go out.
    if (!sink_.isConnected()) {
        return false;
    }
    sink_.write(frame);
    if (onSent) {
        onSent(frameType, payload);
    }
    return true;
}

FlapReceiver::FlapReceiver(Handler handler)
    : handler_(std::move(handler))
{
}

void FlapReceiver::feed(const QByteArray& bytes)
{
    buffer_.append(bytes);
    // The handler may open a nested event loop (a modal box) and new data may
    // arrive through it. That data is only appended here; the walk already
    // running delivers it, so frames never overtake each other.
    if (walking_) {
        return;
    }
    walking_ = true;
    for (;;) {
        const qsizetype available = buffer_.size() - pos_;
        if (available < FlapHeaderSize) {
            break;
        }
        const auto* head = reinterpret_cast<const uchar*>(buffer_.constData() + pos_);
        const qint32 length = FlapWord(head[5], head[4]);
        // The server writes one frame in several pieces: an unfinished frame
        // waits here until the rest of it arrives.
        if (available < FlapHeaderSize + length) {
            break;
        }
        const qint32 frameType = head[1];
        const QByteArray payload = buffer_.mid(pos_ + FlapHeaderSize, length);
        pos_ += FlapHeaderSize + length;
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
    // Keep only the unfinished tail (less than one frame).
    if (pos_ > 0) {
        buffer_.remove(0, pos_);
        pos_ = 0;
    }
    walking_ = false;
}

void FlapReceiver::reset()
{
    // A running walk goes on from the start of the now empty buffer, so bytes
    // of the old connection are never delivered after this.
    buffer_.clear();
    pos_ = 0;
    ++generation_;
}

qsizetype FlapReceiver::pendingBytes() const
{
    return buffer_.size() - pos_;
}

} // namespace brindle
