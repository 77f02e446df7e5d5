// The real socket under the connection: a QTcpSocket with a connect timeout,
// dead-peer detection, and failures told as the cause of the connection's end.
#pragma once

#include "transport/socket.h"

#include <QAbstractSocket>
#include <QTimer>

class QTcpSocket;

namespace brindle {

class TcpSocket : public Socket {
    Q_OBJECT
public:
    static constexpr int DefaultConnectTimeoutMs = 15000;
    // An established connection whose packets go unacknowledged this long
    // (or whose peer stops answering keep-alive probes) fails.
    static constexpr int DefaultDeadPeerTimeoutMs = 180'000;
    // Keep-alive probes after a silence; the idle time and the interval
    // follow from the dead-peer timeout.
    static constexpr int KeepAliveProbes = 6;

    explicit TcpSocket(QObject* parent = nullptr);
    ~TcpSocket() override;

    void connectToHost(const QString& host, quint16 port) override;
    void close() override;
    bool isConnected() const override;
    void write(const QByteArray& bytes) override;
    void flush() override;
    qint64 bytesToWrite() const override;
    QByteArray readAll() override;

    // How long a connection attempt may take before it fails as timed out.
    void setConnectTimeout(int ms) { connectTimeoutMs_ = ms; }
    int connectTimeout() const { return connectTimeoutMs_; }

    // Takes effect for the next connection.
    void setDeadPeerTimeout(int ms) { deadPeerTimeoutMs_ = ms; }
    int deadPeerTimeout() const { return deadPeerTimeoutMs_; }

    // The system's socket, -1 while none is open (tests read its options).
    qintptr socketDescriptor() const;

    // The cause of the end a socket error brings.
    static ConnectionEnd::Cause causeOf(QAbstractSocket::SocketError error);

private:
    void onConnected();
    void onDisconnected();
    void onError(QAbstractSocket::SocketError error);
    void onConnectTimeout();
    // TCP keep-alive and TCP_USER_TIMEOUT on the open socket.
    void enableDeadPeerDetection();
    void fail(const ConnectionEnd& end);

    QTcpSocket* socket_ = nullptr;
    QTimer connectTimer_;
    int connectTimeoutMs_ = DefaultConnectTimeoutMs;
    int deadPeerTimeoutMs_ = DefaultDeadPeerTimeoutMs;
    bool established_ = false;
};

} // namespace brindle
