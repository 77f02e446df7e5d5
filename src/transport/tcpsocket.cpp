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
        // Out of the socket's buffer at once, not at the next turn of the
        // loop: a server's close read in between would throw the buffer
        // away. What the system cannot take now stays for later.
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

QString TcpSocket::reasonFor(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("Connection refused");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("Host not found");
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("Closed by the server");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("Connection timed out");
    case QAbstractSocket::NetworkError:
        return QStringLiteral("Network error");
    default:
        return QStringLiteral("Connection failed");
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
    QString reason = reasonFor(error);
    if (error != QAbstractSocket::RemoteHostClosedError
        && error != QAbstractSocket::HostNotFoundError
        && error != QAbstractSocket::ConnectionRefusedError) {
        const QString detail = socket_->errorString();
        if (!detail.isEmpty()) {
            reason = reason % QStringLiteral(": ") % detail;
        }
    }
    fail(reason);
}

void TcpSocket::onConnectTimeout()
{
    if (socket_->state() == QAbstractSocket::ConnectedState) {
        return;
    }
    fail(reasonFor(QAbstractSocket::SocketTimeoutError));
}

void TcpSocket::fail(const QString& reason)
{
    close();
    Q_EMIT failed(reason);
}

} // namespace brindle
