// Connection control: log-in, log-out, the greeting, and the log-in values.
#pragma once

#include "transport/flap.h"
#include "transport/socket.h"

#include <functional>
#include <random>

#include <QObject>
#include <QString>
#include <QTimer>

namespace brindle {

inline constexpr quint16 DefaultTocPort = 5190;

// Frames handed to the frame handler in one event-loop turn at most; the
// rest of a large arrival follows in the next turns, so the window stays
// responsive during a burst.
inline constexpr int FramesPerTurn = 256;

// Splits the server box's text into host and port: "host" uses 5190,
// "host:port" the given port. An IPv6 address is taken bare ("::1", port
// 5190) or in brackets, with or without a port ("[::1]", "[::1]:9898").
// Returns false for an empty host, a bad port, or more than one colon
// outside an IPv6 address.
bool ParseServer(const QString& text, QString* host, quint16* port);

class BotConnection : public QObject, public ByteSink, public CommandSink {
    Q_OBJECT
public:
    // Does not take ownership of socket; it must outlive this object.
    explicit BotConnection(Socket& socket, QObject* parent = nullptr);
    ~BotConnection() override;

    // Why login() would refuse these values (a name or password the wire's
    // character set cannot carry, a server text that is not a host); None
    // when they can be used. Changes nothing.
    static LoginRefusal refusal(
        const QString& screenName, const QString& password, const QString& server);

    // "Login Bot": computes BotName and RoastedPassword, seeds FlapSeq, closes
    // any connection and connects to the server box's host. Refuses (returns
    // false, does not connect) values refusal() names. The
    // connection may end (connectionEnded) before this returns, when the
    // socket fails at once.
    bool login(const QString& screenName, const QString& password, const QString& server);
    // "Log out": a drop for LoggedOut.
    void logout();
    // Ends the connection on the client's side (log-out, a refused sign-on,
    // a server that does not answer); connectionEnded(end) follows when it
    // was open. Frames received and not yet handled are dropped.
    void drop(const ConnectionEnd& end);

    ConnectionState state() const { return state_; }
    // The server of the last log-in as a front end shows it: "host:port",
    // an IPv6 host in brackets.
    QString serverText() const;

    // ByteSink
    bool isConnected() const override;
    void write(const QByteArray& bytes) override;

    // CommandSink: a command line in a data frame.
    bool canSend() const override { return sender_.canSend(); }
    bool sendCommand(const QByteArray& command) override { return sender_.sendCommand(command); }
    // Counted from the greeting of the connection in hand; after its end
    // they stay where its last bytes left them.
    qint64 bytesWrittenSoFar() const override { return written_; }
    qint64 bytesLeft() const override { return left_; }
    // The sign-on frame that answers the server's, for BotName.
    bool sendSignOn();
    // An empty keep-alive frame.
    bool sendKeepAlive();

    // The frame layer, for tests that look at the sequence.
    FlapSender& sender() { return sender_; }
    FlapReceiver& receiver() { return receiver_; }

    // A decimal digit 1..9 from the generator that log-in seeded.
    int randomDigit();

    // The log-in values of the last log-in: the normalized screen name and
    // the roasted password.
    const QString& BotName() const { return botName_; }
    const QString& RoastedPassword() const { return roastedPassword_; }

Q_SIGNALS:
    // One received frame, in order (connect the frame handler directly: a
    // burst is delivered FramesPerTurn frames per event-loop turn).
    void frameReceived(qint32 frameType, const QByteArray& payload);
    void stateChanged(brindle::ConnectionState state);
    // A frame went out.
    void frameSent();
    // More of the bytes written left for the system (bytesLeft()).
    void bytesLeftAdvanced();
    // A command over the server's size limit was not sent.
    void commandTooLarge(qsizetype size);
    // The connection ended (closed by the peer, failed, dropped, or the
    // server's bytes were no frames of TOC's: ProtocolViolation); end says
    // why (Replaced when a new log-in closed it). Frames it received and
    // had not handed on are dropped first: nothing of an ended connection
    // reaches the frame handler afterwards.
    void connectionEnded(const brindle::ConnectionEnd& end);

private:
    void onConnected();
    void onReadyRead();
    // Writes to the open socket and counts the bytes.
    void writeBytes(const QByteArray& bytes);
    // Reads how much of what was written has left, while the socket is
    // open (once it closed, its buffer says nothing of this connection).
    void updateBytesLeft();
    // Hands the system what the socket's buffer holds and counts what left.
    void handOut();
    // Runs a walk over received frames; what their handlers write leaves
    // together at its end. Returns what handleFrames returns.
    bool walk(const std::function<bool()>& handleFrames);
    // Delivers the next FramesPerTurn frames and schedules the rest.
    void deliverFrames();
    void dropUndelivered();
    void onDisconnected();
    void onFailed(const ConnectionEnd& end);
    void setState(ConnectionState state);
    void end(const ConnectionEnd& why);
    // A received frame, handed on only while the connection is open.
    void onFrame(qint32 frameType, const QByteArray& payload);

    Socket& socket_;
    FlapSender sender_;
    FlapReceiver receiver_;
    // Continues a delivery cut short by FramesPerTurn on the next turn.
    QTimer continuation_;
    std::mt19937 rng_;
    ConnectionState state_ = ConnectionState::Closed;
    qint64 written_ = 0;
    qint64 left_ = 0;
    // Walks over received frames under way (their writes leave at the end).
    int walks_ = 0;
    QString botName_;
    QString roastedPassword_;
    QString host_;
    quint16 port_ = DefaultTocPort;
};

} // namespace brindle
