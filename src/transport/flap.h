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

// Largest payload the client sends; longer ones are dropped, and
// FlapSender::onOversize hears of each.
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

    // No limit on the frames one walk delivers.
    static constexpr int AllFrames = -1;

    // Appends bytes and delivers frames now whole, at most maxFrames of them
    // (AllFrames: every one). Safe to call again from inside the handler (a
    // nested event loop): the new bytes are only appended and delivered by
    // the walk already running, in order. Returns whether whole frames are
    // still waiting (the caller delivers them later with deliver()).
    bool feed(const QByteArray& bytes, int maxFrames = AllFrames);

    // Delivers at most maxFrames of the frames already whole. Inside a
    // running walk this delivers nothing and returns false: the running walk
    // goes on. Returns whether whole frames are still waiting.
    bool deliver(int maxFrames = AllFrames);

    // Whether at least one whole frame waits for delivery.
    bool hasWholeFrame() const;

    // Drops an unfinished tail and every frame not yet delivered (a new
    // connection starts clean).
    void reset();

    qsizetype pendingBytes() const;

private:
    Handler handler_;
    QByteArray buffer_;
    qsizetype pos_ = 0;
    bool walking_ = false;
};

} // namespace brindle
