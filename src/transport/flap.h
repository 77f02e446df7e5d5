// FLAP framing: the frames that carry everything after the greeting.
#pragma once

#include <functional>

#include <QByteArray>
#include <QtGlobal>

namespace brindle {

enum FlapType : qint32 {
    FlapSignOn = 1,
    FlapData = 2,
    FlapError = 3,
    FlapSignOff = 4,
    FlapKeepAlive = 5,
};

// Largest payload the client sends; longer ones are dropped without a trace.
inline constexpr int MaxFlapPayload = 2048;
inline constexpr int FlapHeaderSize = 6;

qint32 HighByte(qint32 value);
qint32 LowByte(qint32 value);
qint32 FlapWord(qint32 low, qint32 high);

// Where frames go: the connection, as far as framing is concerned.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual bool isConnected() const = 0;
    virtual void write(const QByteArray& bytes) = 0;
};

// Builds and sends frames, and keeps the outgoing sequence counter.
class FlapSender {
public:
    explicit FlapSender(ByteSink& sink);

    // Sends one frame. Payload bytes are already in the wire's character set.
    // A payload above MaxFlapPayload is dropped and FlapSeq keeps its value;
    // a frame built while not connected is dropped after FlapSeq advanced.
    // Returns whether the frame went out (callers may ignore it).
    bool SendFlap(qint32 frameType, const QByteArray& payload);

    // The sequence number of the last frame built. Seeded at every log-in.
    qint32 FlapSeq = 0;

    // Called after every frame handed to the sink (for tests and status).
    std::function<void(qint32 frameType, const QByteArray& payload)> onSent;
    // Called when a payload was too long to send.
    std::function<void(qint32 frameType, qsizetype size)> onOversize;

private:
    ByteSink& sink_;
};

// Cuts received bytes into frames and hands each to the frame handler, in
// order. The server writes one frame in several socket writes, so an
// unfinished tail is kept until the rest arrives.
class FlapReceiver {
public:
    using Handler = std::function<void(qint32 frameType, const QByteArray& payload)>;
    explicit FlapReceiver(Handler handler);

    // Appends bytes and delivers every frame now whole. Safe to call again
    // from inside the handler (a nested event loop): the new bytes are
    // appended and delivered by the walk already running, in order.
    void feed(const QByteArray& bytes);

    // Drops an unfinished tail (a new connection starts clean).
    void reset();

    qsizetype pendingBytes() const;

private:
    Handler handler_;
    QByteArray buffer_;
    qsizetype pos_ = 0;
    bool walking_ = false;
    quint64 generation_ = 0;
};

} // namespace brindle
