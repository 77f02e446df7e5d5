/*
 * Builds frames with a six-byte header and reads them back. FrameCutter keeps one buffer and a
 * position that ReadFrame() moves over each frame; the buffer is trimmed only once no whole frame
 * is left.
 */
#include "support/flapframe.h"

namespace brindle::test {

namespace {

constexpr qsizetype HeaderSize = 6;

} // namespace

QByteArray FlapFrame(qint32 type, quint16 seq, const QByteArray& payload)
{
    QByteArray frame;
    frame.reserve(HeaderSize + payload.size());
    frame.append('*');
    frame.append(static_cast<char>(type & 0xff));
    frame.append(static_cast<char>(seq >> 8));
    frame.append(static_cast<char>(seq & 0xff));
    frame.append(static_cast<char>((payload.size() >> 8) & 0xff));
    frame.append(static_cast<char>(payload.size() & 0xff));
    frame.append(payload);
    return frame;
}

std::optional<WireFrame> ReadFrame(const QByteArray& bytes, qsizetype* pos)
{
    if (bytes.size() - *pos < HeaderSize)
        return std::nullopt;
    // Read as unsigned, since a byte above 127 could turn negative as a char and spoil the sums
    // below. Length bytes 1 and 44 give 256 + 44 = 300.
    const auto* head = reinterpret_cast<const uchar*>(bytes.constData() + *pos);
    const qsizetype length = (head[4] << 8) | head[5];
    if (bytes.size() - *pos - HeaderSize < length)
        return std::nullopt;
    WireFrame frame { head[1], static_cast<quint16>((head[2] << 8) | head[3]),
        bytes.mid(*pos + HeaderSize, length) };
    *pos += HeaderSize + length;
    return frame;
}

std::optional<WireFrame> FrameCutter::next()
{
    std::optional<WireFrame> frame = ReadFrame(buffer_, &pos_);
    if (!frame && pos_ > 0) {
        // Nothing whole is left: drop what was taken, keep the rest.
        buffer_.remove(0, pos_);
        pos_ = 0;
    }
    return frame;
}

QByteArray FrameCutter::take(qsizetype count)
{
    const QByteArray bytes = buffer_.mid(pos_, count);
    // mid() stops at the end of the buffer, so the position moves by what was really taken.
    pos_ += bytes.size();
    return bytes;
}

} // namespace brindle::test
