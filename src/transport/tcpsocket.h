// The real socket under the connection: a QTcpSocket with a connect timeout
// and failures turned into reasons the window can show.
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

    explicit TcpSocket(QObject* parent = nullptr);
    ~TcpSocket() override;

    void connectToHost(const QString& host, quint16 port) override;
    void close() override;
    bool isConnected() const override;
    void write(const QByteArray& bytes) override;
    QByteArray readAll() override;

    // How long a connection attempt may take before it fails as timed out.
    void setConnectTimeout(int ms) { connectTimeoutMs_ = ms; }
    int connectTimeout() const { return connectTimeoutMs_; }

    // The text shown for a socket error.
    static QString reasonFor(QAbstractSocket::SocketError error);

private:
    void onConnected();
    void onDisconnected();
    void onError(QAbstractSocket::SocketError error);
    void onConnectTimeout();
    void fail(const QString& reason);

    QTcpSocket* socket_ = nullptr;
    QTimer connectTimer_;
    int connectTimeoutMs_ = DefaultConnectTimeoutMs;
    bool established_ = false;
};

} // namespace brindle
