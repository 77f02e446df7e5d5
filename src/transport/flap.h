// FLAP framing: the frames that carry everything after the greeting.
#pragma once

#include "protocol/toccommands.h"

#include <functional>

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QtGlobal>

namespace brindle {

enum FlapType : qint32 {
    FlapSignOn = 1,
    FlapData = 2,
    FlapError = 3,
    FlapSignOff = 4,
    FlapKeepAlive = 5,
};

// Largest payload the client sends; a longer one is not sent and is reported
// through FlapSender::oversize.
inline constexpr int MaxFlapPayload = TocCommand::MaxCommandSize;
// What a client sends first on a new connection, raw, outside any frame.
inline constexpr QByteArrayView FlapGreeting("FLAPON\r\n\r\n");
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

// Where command lines go: the one way a TOC command leaves the client.
class CommandSink {
public:
    virtual ~CommandSink() = default;
    // Whether a command sent now would reach an open connection.
    virtual bool canSend() const = 0;
    // Sends one command line (wire bytes) in a data frame; whether it was
    // written to the connection.
    virtual bool sendCommand(const QByteArray& command) = 0;
    // Where the connection's outgoing bytes stand: all written so far, and
    // those that have left for the system. A command has left once
    // bytesLeft() reaches the bytesWrittenSoFar() it was sent with.
    virtual qint64 bytesWrittenSoFar() const = 0;
    virtual qint64 bytesLeft() const = 0;
};

// Builds and sends frames, and keeps the outgoing sequence counter.
class FlapSender : public QObject, public CommandSink {
    Q_OBJECT
public:
    explicit FlapSender(ByteSink& sink, QObject* parent = nullptr);

    // Sends one frame. Payload bytes are already in the wire's character set.
    // A payload above MaxFlapPayload is dropped (oversize() reports it) and
    // FlapSeq keeps its value; a frame built while not connected is dropped
    // after FlapSeq advanced. Returns whether the frame went out (callers may
    // ignore it).
    bool SendFlap(qint32 frameType, const QByteArray& payload);

    // CommandSink; a byte sink takes everything at once.
    bool canSend() const override { return sink_.isConnected(); }
    bool sendCommand(const QByteArray& command) override { return SendFlap(FlapData, command); }
    qint64 bytesWrittenSoFar() const override { return written_; }
    qint64 bytesLeft() const override { return written_; }

    // The sequence number of the last frame built.
    qint32 FlapSeq() const { return flapSeq_; }
    // Every log-in seeds it anew.
    void seedSequence(qint32 value) { flapSeq_ = value; }

Q_SIGNALS:
    // A frame was handed to the sink.
    void sent(qint32 frameType, const QByteArray& payload);
    // A payload was too long to send.
    void oversize(qint32 frameType, qsizetype size);

private:
    ByteSink& sink_;
    qint32 flapSeq_ = 0;
    qint64 written_ = 0;
};

// Whether a frame's type is one the protocol names (FlapType).
bool IsFlapType(qint32 frameType);

// Cuts received bytes into frames and hands each to the frame handler, in
// order. The server writes one frame in several socket writes, so an
// unfinished tail is kept until the rest arrives.
//
// Bytes that are no frame of TOC's (a frame that does not start with '*', or
// of a type FlapType does not name) are never read as one: the frames before
// them are delivered, then the violation handler is called once, as soon as
// the marker or the type is in, and nothing more is taken until reset().
class FlapReceiver {
public:
    using Handler = std::function<void(qint32 frameType, const QByteArray& payload)>;
    using ViolationHandler = std::function<void()>;
    explicit FlapReceiver(Handler handler, ViolationHandler violation = {});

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
    // connection starts clean), and takes bytes again after a violation.
    void reset();

    qsizetype pendingBytes() const;

private:
    enum class Head { Partial, Whole, NotToc };
    // What the bytes from pos_ on hold.
    Head head() const;

    Handler handler_;
    ViolationHandler violation_;
    QByteArray buffer_;
    qsizetype pos_ = 0;
    bool walking_ = false;
    // Bytes that are no frame came: nothing is taken until reset().
    bool broken_ = false;
};

} // namespace brindle
