#include "transport/tcpsocket.h"

#include <algorithm>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <QSignalBlocker>
#include <QTcpSocket>

#include <sys/socket.h>

namespace brindle {

TcpSocket::TcpSocket(QObject* parent)
    : Socket(parent)
    , socket_(new QTcpSocket(this))
{
    connectTimer_.setSingleShot(true);
    connect(&connectTimer_, &QTimer::timeout, this, &TcpSocket::onConnectTimeout);
    connect(socket_, &QTcpSocket::connected, this, &TcpSocket::onConnected);
    connect(socket_, &QTcpSocket::disconnected, this, &TcpSocket::onDisconnected);
    connect(socket_, &QTcpSocket::errorOccurred, this, &TcpSocket::onError);
    connect(socket_, &QTcpSocket::readyRead, this, &Socket::readyRead);
    connect(socket_, &QTcpSocket::bytesWritten, this, &Socket::bytesWritten);
}

TcpSocket::~TcpSocket()
{
    // Ends the connection without a word to the server and without signals.
    close();
}

void TcpSocket::connectToHost(const QString& host, quint16 port)
{
    close();
    connectTimer_.start(connectTimeoutMs_);
    socket_->connectToHost(host, port);
}

void TcpSocket::close()
{
    connectTimer_.stop();
    established_ = false;
    // Closing is the caller's own act: nobody needs to hear about it.
    const QSignalBlocker blocker(socket_);
    socket_->abort();
}

bool TcpSocket::isConnected() const
{
    return socket_->state() == QAbstractSocket::ConnectedState;
}

void TcpSocket::write(const QByteArray& bytes)
{
    if (isConnected()) {
        socket_->write(bytes);
    }
}

void TcpSocket::flush()
{
    if (isConnected()) {
        socket_->flush();
    }
}

qint64 TcpSocket::bytesToWrite() const
{
    return socket_->bytesToWrite();
}

QByteArray TcpSocket::readAll()
{
    return socket_->readAll();
}

qintptr TcpSocket::socketDescriptor() const
{
    return socket_->socketDescriptor();
}

void TcpSocket::enableDeadPeerDetection()
{
    const qintptr fd = socket_->socketDescriptor();
    if (fd < 0) {
        return;
    }
    const int timeoutMs = std::max(deadPeerTimeoutMs_, 1000);
    // Probes start after a third of the timeout in silence and all of them
    // fit in two thirds of it; TCP_USER_TIMEOUT bounds both unacknowledged
    // data and unanswered probes.
    const int idle = std::max(1, timeoutMs / 3000);
    const int interval = std::max(1, timeoutMs / (3000 * KeepAliveProbes));
    const int probes = KeepAliveProbes;
    const unsigned int userTimeout = static_cast<unsigned int>(timeoutMs);
    const int on = 1;
    const auto socket = static_cast<int>(fd);
    // A failure leaves the system's defaults: the connection still works.
    ::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    ::setsockopt(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
}

ConnectionEnd::Cause TcpSocket::causeOf(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return ConnectionEnd::Cause::Refused;
    case QAbstractSocket::HostNotFoundError:
        return ConnectionEnd::Cause::HostNotFound;
    case QAbstractSocket::RemoteHostClosedError:
        return ConnectionEnd::Cause::ClosedByServer;
    case QAbstractSocket::SocketTimeoutError:
        return ConnectionEnd::Cause::TimedOut;
    case QAbstractSocket::NetworkError:
        return ConnectionEnd::Cause::NetworkError;
    default:
        return ConnectionEnd::Cause::Failed;
    }
}

void TcpSocket::onConnected()
{
    connectTimer_.stop();
    established_ = true;
    // Commands are small and should leave at once.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    enableDeadPeerDetection();
    Q_EMIT connected();
}

void TcpSocket::onDisconnected()
{
    const bool wasEstablished = established_;
    established_ = false;
    connectTimer_.stop();
    if (wasEstablished) {
        Q_EMIT disconnected();
    }
}

void TcpSocket::onError(QAbstractSocket::SocketError error)
{
    // The peer ending an established connection is reported through
    // disconnected(), which QTcpSocket emits right after this.
    if (error == QAbstractSocket::RemoteHostClosedError && established_) {
        return;
    }
    ConnectionEnd end { causeOf(error), {} };
    // The cause says it all for these; otherwise the system's words help.
    if (error != QAbstractSocket::RemoteHostClosedError
        && error != QAbstractSocket::HostNotFoundError
        && error != QAbstractSocket::ConnectionRefusedError) {
        end.detail = socket_->errorString();
    }
    fail(end);
}

void TcpSocket::onConnectTimeout()
{
    if (socket_->state() == QAbstractSocket::ConnectedState) {
        return;
    }
    fail(ConnectionEnd { ConnectionEnd::Cause::TimedOut, {} });
}

void TcpSocket::fail(const ConnectionEnd& end)
{
    close();
    Q_EMIT failed(end);
}

} // namespace brindle
