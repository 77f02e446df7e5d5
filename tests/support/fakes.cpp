/*
 * Records what the code under test sends and answers at once, on the caller's stack, with the
 * signals of a real connection. Edits turn into commands, counted uploads and, with a sender set,
 * FLAP frames. The socket keeps received bytes until readAll() and counts held ones until
 * releaseWrites(). Its connection state changes before the signal goes out, so a slot sees the new
 * state.
 */
#include "support/fakes.h"

namespace brindle::test {

EditResult FakeHost::carry(const BuddyLists& lists, const ListEdit& edit)
{
    for (const QByteArray& command : edit.commands())
        sendCommand(command);
    if (edit.store() == ListEdit::Store::Soon) {
        ++storesScheduled;
    } else if (edit.store() == ListEdit::Store::Now) {
        ++uploads;
        sendCommand(lists.uploadCommand());
    }
    if (edit.later()) {
        ++pendingEventCalls;
        if (onProcessPendingEvents)
            onProcessPendingEvents();
        // The later step is built only now, so it can take in what the hook delivered. It may have
        // a later step itself, hence the recursion; its result is dropped and the first edit's
        // returned.
        carry(lists, edit.later()());
    }
    return edit.result();
}

void FakeHost::storeList(const BuddyLists& lists)
{
    ++uploads;
    sendCommand(lists.uploadCommand());
    ++storesCancelled;
}

void FakeHost::sendCommand(const QByteArray& command)
{
    commands.append(command);
    if (sender)
        sender->SendFlap(FlapData, command);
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
    // A set failure wins over autoConnect, which is true by default.
    if (failAtOnce)
        failConnection(failAtOnce->cause, failAtOnce->detail);
    else if (autoConnect)
        acceptConnection();
}

void FakeSocket::close()
{
    ++closeCalls;
    connected_ = false;
    inbox_.clear();
    // Like a real socket's abort: the buffer is thrown away.
    unsent_ = 0;
}

void FakeSocket::write(const QByteArray& bytes)
{
    if (!connected_)
        return;
    // Recorded even when held, so `written` shows what was handed over, not what has left.
    written.append(bytes);
    if (holdWrites) {
        unsent_ += bytes.size();
        return;
    }
    Q_EMIT bytesWritten();
}

void FakeSocket::releaseWrites()
{
    unsent_ = 0;
    Q_EMIT bytesWritten();
}

QByteArray FakeSocket::readAll()
{
    QByteArray bytes;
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
    // Closed first: a slot on readyRead() finds isConnected() false but can still fetch the bytes.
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
