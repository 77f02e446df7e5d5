/*
 * Reads what the code under test wrote through a cursor, pos_, in a byte array that may keep
 * growing; nothing is removed from it. The expect functions and takeAll move the cursor through
 * next(), so expectations must come in the order of writing. The array is held by reference and
 * must outlive the Transcript.
 */
#include "support/transcript.h"

namespace brindle::test {

namespace {

QString Show(const QByteArray& bytes)
{
    // Printable bytes as they are, the rest as \xNN, so a diff is readable.
    QString out;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        // The backslash is escaped too, so \x00 in a message can only mean a real NUL byte.
        if (u >= 0x20 && u < 0x7f && u != '\\')
            out.append(QLatin1Char(c));
        else
            out.append(QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0')));
    }
    return out;
}

} // namespace

QByteArray Cmd(const char* text)
{
    return Cmd(QByteArray(text));
}

QByteArray Cmd(const QByteArray& text)
{
    QByteArray line = text;
    line.append('\0');
    return line;
}

Transcript::Transcript()
    : wire_(sink.written)
{
}

Transcript::Transcript(QByteArray& wireBytes)
    : wire_(wireBytes)
    , pos_(wireBytes.size())
{
}

void Transcript::inject(qint32 frameType, const QByteArray& payload)
{
    // Without a handler the frame is dropped silently.
    if (handler)
        handler(frameType, payload);
}

bool Transcript::next(SentFrame* frame)
{
    // Each frame starts with '*'. On any other byte the cursor stays put, so the caller can show
    // the rest.
    if (pos_ < wire_.size() && wire_.at(pos_) != '*')
        return false;
    std::optional<WireFrame> whole = ReadFrame(wire_, &pos_);
    if (!whole)
        return false;
    *frame = std::move(*whole);
    return true;
}

// A frame that does not match is still popped, so the next call looks at the one after it.
bool Transcript::expectSent(const QByteArray& payload, qint32 frameType)
{
    SentFrame frame;
    const qsizetype at = pos_;
    const QString wanted = QStringLiteral("type ") + QString::number(frameType)
        + QStringLiteral(" \"") + Show(payload) + QStringLiteral("\"");
    if (!next(&frame)) {
        failure_ = QStringLiteral("expected ") + wanted
            + (pos_ == wire_.size() ? QStringLiteral(", but nothing more was sent")
                                    : QStringLiteral(", but the rest is no whole frame: \"")
                        + Show(wire_.mid(pos_)) + QStringLiteral("\""));
        return false;
    }
    if (frame.type != frameType || frame.payload != payload) {
        failure_ = QStringLiteral("frame at byte ") + QString::number(at)
            + QStringLiteral(":\n   actual: type ") + QString::number(frame.type)
            + QStringLiteral(" \"") + Show(frame.payload) + QStringLiteral("\"\n expected: ")
            + wanted;
        return false;
    }
    failure_.clear();
    return true;
}

// An unexpected whole frame is popped as well as reported.
bool Transcript::expectNothingSent()
{
    if (pos_ == wire_.size()) {
        failure_.clear();
        return true;
    }
    SentFrame frame;
    if (next(&frame))
        failure_ = QStringLiteral("unexpected frame type ") + QString::number(frame.type)
            + QStringLiteral(" \"") + Show(frame.payload) + QStringLiteral("\"");
    else
        failure_
            = QStringLiteral("unexpected bytes \"") + Show(wire_.mid(pos_)) + QStringLiteral("\"");
    return false;
}

// Stops without a report at bytes that form no whole frame.
QList<SentFrame> Transcript::takeAll()
{
    QList<SentFrame> frames;
    SentFrame frame;
    while (next(&frame))
        frames.append(frame);
    return frames;
}

// Also passes a partial frame; if its rest is written later, reading starts in its middle.
void Transcript::skipAll()
{
    pos_ = wire_.size();
}

} // namespace brindle::test
