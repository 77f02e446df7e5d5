#include "transport/connection.h"

#include "facts/namekey.h"
#include "protocol/toccommands.h"
#include "protocol/toctext.h"

#include <algorithm>

#include <QDateTime>
#include <QHostAddress>

namespace brindle {

namespace {

bool IsIpv6Literal(const QString& text)
{
    QHostAddress address;
    return address.setAddress(text) && address.protocol() == QAbstractSocket::IPv6Protocol;
}

// host:port as the server box takes it back: an IPv6 address in brackets.
QString ServerText(const QString& host, quint16 port)
{
    const QString shown
        = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return shown + QLatin1Char(':') + QString::number(port);
}

bool ParsePort(const QString& text, quint16* port)
{
    bool ok = false;
    const uint value = text.trimmed().toUInt(&ok);
    if (!ok || value == 0 || value > 65535) {
        return false;
    }
    *port = static_cast<quint16>(value);
    return true;
}

} // namespace

bool ParseServer(const QString& text, QString* host, quint16* port)
{
    const QString trimmed = text.trimmed();
    QString h = trimmed;
    quint16 p = DefaultTocPort;
    const qsizetype colon = trimmed.lastIndexOf(QLatin1Char(':'));
    if (trimmed.startsWith(QLatin1Char('['))) {
        // "[address]" or "[address]:port": the brackets keep an IPv6
        // address's colons apart from the port's.
        const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
        if (close < 0) {
            return false;
        }
        h = trimmed.mid(1, close - 1);
        const QString rest = trimmed.mid(close + 1);
        if (!IsIpv6Literal(h)) {
            return false;
        }
        if (!rest.isEmpty()
            && (!rest.startsWith(QLatin1Char(':')) || !ParsePort(rest.mid(1), &p))) {
            return false;
        }
    } else if (colon >= 0 && trimmed.indexOf(QLatin1Char(':')) != colon) {
        // Several colons: a bare IPv6 address, which cannot carry a port.
        if (!IsIpv6Literal(trimmed)) {
            return false;
        }
    } else if (colon >= 0) {
        // One colon separates host and port.
        h = trimmed.left(colon).trimmed();
        if (!ParsePort(trimmed.mid(colon + 1), &p)) {
            return false;
        }
    }
    if (h.isEmpty() || h.contains(QLatin1Char(' '))) {
        return false;
    }
    if (host) {
        *host = h;
    }
    if (port) {
        *port = p;
    }
    return true;
}

BotConnection::BotConnection(Socket& socket, QObject* parent)
    : QObject(parent)
    , socket_(socket)
    , sender_(*this)
    , receiver_(
          [this](qint32 frameType, const QByteArray& payload) { onFrame(frameType, payload); },
          // Bytes that are no frame of TOC's: whatever follows them cannot
          // be read either, so the connection ends.
          [this] {
              drop(ConnectionEnd { ConnectionEnd::Cause::ProtocolViolation, {} });
          })
{
    continuation_.setSingleShot(true);
    continuation_.setInterval(0);
    connect(&continuation_, &QTimer::timeout, this, &BotConnection::deliverFrames);
    connect(&socket_, &Socket::connected, this, &BotConnection::onConnected);
    connect(&socket_, &Socket::readyRead, this, &BotConnection::onReadyRead);
    connect(&socket_, &Socket::disconnected, this, &BotConnection::onDisconnected);
    connect(&socket_, &Socket::failed, this, &BotConnection::onFailed);
    connect(&socket_, &Socket::bytesWritten, this, &BotConnection::updateBytesLeft);
    connect(&sender_, &FlapSender::sent, this, &BotConnection::frameSent);
    connect(&sender_, &FlapSender::oversize, this,
        [this](qint32, qsizetype size) { Q_EMIT commandTooLarge(size); });
}

BotConnection::~BotConnection()
{
    // The socket outlives this object; make sure it stops talking to it.
    disconnect(&socket_, nullptr, this, nullptr);
}

LoginRefusal BotConnection::refusal(
    const QString& screenName, const QString& password, const QString& server)
{
    if (!IsLatin1(screenName))
        return LoginRefusal::ScreenNameNotLatin1;
    if (!IsLatin1(password))
        return LoginRefusal::PasswordNotLatin1;
    if (!ParseServer(server, nullptr, nullptr))
        return LoginRefusal::NotAServer;
    return LoginRefusal::None;
}

bool BotConnection::login(const QString& screenName, const QString& password, const QString& server)
{
    if (refusal(screenName, password, server) != LoginRefusal::None)
        return false;
    QString host;
    quint16 port = DefaultTocPort;
    ParseServer(server, &host, &port);

    // The sign-on frame names the bot normalized.
    botName_ = NameKey::of(screenName).text();
    // Only the roasted form is kept; the plain password stays with the caller.
    roastedPassword_ = RoastPassword(password);

    std::random_device device;
    const auto now = static_cast<quint64>(QDateTime::currentMSecsSinceEpoch());
    std::seed_seq seed { device(), device(), static_cast<unsigned>(now),
        static_cast<unsigned>(now >> 32) };
    rng_.seed(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    // Some generators can hand back the upper bound itself; keep 1..65535.
    sender_.seedSequence(std::min(static_cast<int>(uniform(rng_) * 65535) + 1, 65535));

    const bool wasOpen = state_ != ConnectionState::Closed;
    dropUndelivered();
    socket_.close();
    if (wasOpen) {
        setState(ConnectionState::Closed);
        Q_EMIT connectionEnded(ConnectionEnd { ConnectionEnd::Cause::Replaced, {} });
    }

    host_ = host;
    port_ = port;
    setState(ConnectionState::Connecting);
    socket_.connectToHost(host_, port_);
    return true;
}

void BotConnection::logout()
{
    drop(ConnectionEnd { ConnectionEnd::Cause::LoggedOut, {} });
}

void BotConnection::drop(const ConnectionEnd& why)
{
    socket_.close();
    end(why);
}

void BotConnection::end(const ConnectionEnd& why)
{
    // Frames that arrived with the close (in the same read, or still waiting
    // for their turn) belong to a connection that can no longer be answered.
    dropUndelivered();
    if (state_ == ConnectionState::Closed) {
        return;
    }
    setState(ConnectionState::Closed);
    Q_EMIT connectionEnded(why);
}

void BotConnection::onFrame(qint32 frameType, const QByteArray& payload)
{
    // The socket may have closed while earlier frames of the same read were
    // handled; what follows is dropped before it changes anything, and the
    // server reports it again on the next connection.
    if (state_ == ConnectionState::Closed || !socket_.isConnected()) {
        return;
    }
    Q_EMIT frameReceived(frameType, payload);
}

bool BotConnection::sendSignOn()
{
    return sender_.SendFlap(FlapSignOn, TocCommand::SignOnFrame(botName_));
}

bool BotConnection::sendKeepAlive()
{
    return sender_.SendFlap(FlapKeepAlive, QByteArray());
}

QString BotConnection::serverText() const
{
    return ServerText(host_, port_);
}

bool BotConnection::isConnected() const
{
    return socket_.isConnected();
}

void BotConnection::write(const QByteArray& bytes)
{
    writeBytes(bytes);
}

void BotConnection::writeBytes(const QByteArray& bytes)
{
    if (!socket_.isConnected()) {
        return;
    }
    // Counted first: the socket may report what left while it writes.
    written_ += bytes.size();
    socket_.write(bytes);
    // Out of the socket's buffer before the loop turns: a server's close
    // read first would throw the buffer away. The frames of one walk go
    // out together at its end, one call to the system for all their answers.
    if (walks_ == 0) {
        handOut();
    }
}

void BotConnection::handOut()
{
    socket_.flush();
    updateBytesLeft();
}

void BotConnection::updateBytesLeft()
{
    if (!socket_.isConnected()) {
        return;
    }
    const qint64 left = written_ - socket_.bytesToWrite();
    if (left > left_) {
        left_ = left;
        Q_EMIT bytesLeftAdvanced();
    }
}

int BotConnection::randomDigit()
{
    std::uniform_int_distribution<int> digit(1, 9);
    return digit(rng_);
}

void BotConnection::onConnected()
{
    if (!socket_.isConnected()) {
        return;
    }
    written_ = 0;
    left_ = 0;
    setState(ConnectionState::Connected);
    // The greeting goes out raw, outside any frame.
    writeBytes(FlapGreeting.toByteArray());
}

void BotConnection::onReadyRead()
{
    if (state_ == ConnectionState::Closed) {
        socket_.readAll();
        return;
    }
    const bool more = walk([this] { return receiver_.feed(socket_.readAll(), FramesPerTurn); });
    if (more) {
        continuation_.start();
    }
}

void BotConnection::deliverFrames()
{
    if (walk([this] { return receiver_.deliver(FramesPerTurn); })) {
        continuation_.start();
    }
}

bool BotConnection::walk(const std::function<bool()>& handleFrames)
{
    ++walks_;
    const bool more = handleFrames();
    --walks_;
    if (walks_ == 0) {
        handOut();
    }
    return more;
}

void BotConnection::dropUndelivered()
{
    // Nothing received on the old connection reaches the handler after this.
    continuation_.stop();
    receiver_.reset();
}

void BotConnection::onDisconnected()
{
    end(ConnectionEnd { ConnectionEnd::Cause::ClosedByServer, {} });
}

void BotConnection::onFailed(const ConnectionEnd& why)
{
    socket_.close();
    end(why);
}

void BotConnection::setState(ConnectionState state)
{
    if (state_ == state) {
        return;
    }
    state_ = state;
    Q_EMIT stateChanged(state);
}

} // namespace brindle
