/*
 * Records what the code under test asks for and answers within the same call, with no event loop
 * needed. FakeHost passes its commands on to sender as data frames. FakeSocket updates its own
 * state first and emits the signal last, so a directly connected slot already sees the new state.
 */
#include "support/fakes.h"

namespace brindle::test {

void FakeHost::continueLater(std::function<void()> step)
{
    ++pendingEventCalls;
    if (onProcessPendingEvents)
        onProcessPendingEvents();
    step();
}

void FakeHost::sendCommand(const QByteArray& command)
{
    commands.append(command);
    if (sender)
        sender->SendFlap(FlapData, command);
}

void FakeHost::sendUpload(const QByteArray& command)
{
    // An upload is also recorded in commands, because it goes out through sendCommand().
    ++uploads;
    sendCommand(command);
}

void FakeSink::write(const QByteArray& bytes)
{
    written.append(bytes);
    writes.append(bytes);
}

void FakeSocket::connectToHost(const QString& hostName, quint16 portNumber)
{
    host = hostName;
    port = portNumber;
    ++connectCalls;
    if (failAtOnce)
        failConnection(failAtOnce->cause, failAtOnce->detail);
    else if (autoConnect)
        acceptConnection();
}

void FakeSocket::close()
{
    // No signal is emitted here, unlike in dropConnection(); bytes not yet read are lost.
    ++closeCalls;
    connected_ = false;
    inbox_.clear();
    // Like a real socket's abort: the buffer is thrown away.
    unsent_ = 0;
}

void FakeSocket::write(const QByteArray& bytes)
{
    // Bytes written while not connected are neither recorded nor signalled.
    if (!connected_)
        return;
    written.append(bytes);
    if (holdWrites) {
        unsent_ += bytes.size();
        return;
    }
    Q_EMIT bytesWritten();
}

void FakeSocket::releaseWrites()
{
    // One signal stands for all the held bytes, and holdWrites stays as it was.
    unsent_ = 0;
    Q_EMIT bytesWritten();
}

QByteArray FakeSocket::readAll()
{
    QByteArray bytes;
    // The swap empties the inbox, so bytes are delivered once.
    bytes.swap(inbox_);
    return bytes;
}

void FakeSocket::acceptConnection()
{
    connected_ = true;
    Q_EMIT connected();
}

void FakeSocket::receive(const QByteArray& bytes)
{
    inbox_.append(bytes);
    Q_EMIT readyRead();
}

void FakeSocket::failConnection(ConnectionEnd::Cause cause, const QString& detail)
{
    connected_ = false;
    Q_EMIT failed(ConnectionEnd { cause, detail });
}

void FakeSocket::receiveAndClose(const QByteArray& bytes)
{
    connected_ = false;
    inbox_.append(bytes);
    Q_EMIT readyRead();
    Q_EMIT disconnected();
}

void FakeSocket::dropConnection()
{
    connected_ = false;
    Q_EMIT disconnected();
}

} // namespace brindle::test
