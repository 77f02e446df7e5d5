// The socket the connection runs on: the real TCP socket (TcpSocket) in the
// program, fakes in the tests.
#pragma once

#include "facts/connectionend.h"

#include <QByteArray>
#include <QObject>
#include <QString>

namespace brindle {

class Socket : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Socket() override = default;

    // Starts connecting and returns at once; connected() or failed() follows.
    virtual void connectToHost(const QString& host, quint16 port) = 0;
    // Closes whatever state it is in; closing a closed socket does nothing.
    // Emits no signal.
    virtual void close() = 0;
    virtual bool isConnected() const = 0;
    // Puts bytes in the socket's buffer; they leave for the system at
    // flush() or at the next turn of the loop, and are thrown away if the
    // socket closes first.
    virtual void write(const QByteArray& bytes) = 0;
    // Hands the system at once what it takes of the buffer; the rest waits.
    // A socket that writes at once has nothing to do.
    virtual void flush() { }
    // Bytes written that have not yet left for the system.
    virtual qint64 bytesToWrite() const = 0;
    virtual QByteArray readAll() = 0;

Q_SIGNALS:
    void connected();
    void readyRead();
    // Bytes waiting in the buffer left for the system.
    void bytesWritten();
    // The peer or the network ended an established connection.
    void disconnected();
    // Connecting failed or the connection broke.
    void failed(const brindle::ConnectionEnd& end);
};

} // namespace brindle
