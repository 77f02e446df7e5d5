// Frames on the wire as the tests, the fuzz target and the benchmarks build
// and read them: the one encoder of a whole frame and the one cutter of a
// byte stream into frames. The test server, the transcripts and the storm's
// baseline client all use these; the program itself has its own in
// src/transport.
#pragma once

#include <optional>

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

namespace brindle::test {

// A whole frame as it goes on the wire: the '*' marker, the type, the
// sequence number and the payload's length (two bytes each, high byte
// first), then the payload.
QByteArray FlapFrame(qint32 type, quint16 seq, const QByteArray& payload);

struct WireFrame {
    qint32 type = 0;
    quint16 seq = 0;
    QByteArray payload;
};

// The whole frame that starts at *pos in bytes, with *pos moved past it; no
// frame (and *pos as it was) while the bytes from *pos on are not a whole
// frame yet. The marker byte is not looked at.
std::optional<WireFrame> ReadFrame(const QByteArray& bytes, qsizetype* pos);

// Cuts a byte stream into frames; an unfinished frame waits for more bytes.
class FrameCutter {
public:
    void append(const QByteArray& bytes) { buffer_.append(bytes); }
    // The next whole frame, or none until more bytes have come.
    std::optional<WireFrame> next();
    // The bytes not yet taken (a greeting comes before any frame).
    QByteArrayView pending() const { return QByteArrayView(buffer_).sliced(pos_); }
    // Takes raw bytes from the front.
    QByteArray take(qsizetype count);

private:
    QByteArray buffer_;
    qsizetype pos_ = 0;
};

} // namespace brindle::test
