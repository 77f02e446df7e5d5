// Test doubles for the session's host and the wire: they record what the code under
// test did, so tests compare against exact values.
#pragma once

#include "buddylist/editor.h"
#include "buddylist/listhost.h"
#include "transport/flap.h"
#include "transport/socket.h"

#include <functional>
#include <optional>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace brindle::test {

// What the buddy-list logic needs of its host, recorded (the errors
// reported), and what the session's list sync does with the editor's edits,
// done at once and recorded: the commands sent, the uploads, the upload
// timer started and stopped, the later steps run. Commands also go out
// through sender when one is set.
class FakeHost : public ListHost {
public:
    explicit FakeHost(FlapSender* commandSender = nullptr)
        : sender(commandSender)
    {
    }

    QStringList errors;
    QList<QByteArray> commands;
    int pendingEventCalls = 0;
    int storesScheduled = 0;
    int storesCancelled = 0;
    // How many of the commands were uploads of the whole list.
    int uploads = 0;
    FlapSender* sender = nullptr;
    // Runs before a later step (e.g. to deliver more frames).
    std::function<void()> onProcessPendingEvents;

    void tellProblem(ListProblem problem) override { errors.append(ListProblemText(problem)); }
    // Carries out what the edit of lists' editor means: its commands, its
    // store (an upload of lists now, or the timer counted), then its later
    // step at once, after the events the test puts in between.
    EditResult carry(const BuddyLists& lists, const ListEdit& edit);
    // The upload timer's tick: lists stored once, the timer stopped.
    void storeList(const BuddyLists& lists);

private:
    void sendCommand(const QByteArray& command);
};

// A sink that records every byte written; connected unless told otherwise.
class FakeSink : public ByteSink {
public:
    bool connected = true;
    QByteArray written; // everything written, in order
    QList<QByteArray> writes; // one entry per write call

    bool isConnected() const override { return connected; }
    void write(const QByteArray& bytes) override;
};

// A socket that connects when told to, records what is written and delivers
// what the test makes it receive.
class FakeSocket : public Socket {
    Q_OBJECT
public:
    using Socket::Socket;

    QString host;
    quint16 port = 0;
    int connectCalls = 0;
    int closeCalls = 0;
    QByteArray written;
    // Connect at once inside connectToHost (otherwise call acceptConnection).
    bool autoConnect = true;
    // When set, connectToHost fails with this end before it returns (an
    // unreachable network, a refusal answered at once).
    std::optional<ConnectionEnd> failAtOnce;

    void connectToHost(const QString& hostName, quint16 portNumber) override;
    void close() override;
    bool isConnected() const override { return connected_; }
    void write(const QByteArray& bytes) override;
    qint64 bytesToWrite() const override { return unsent_; }
    QByteArray readAll() override;

    // While set, what is written stays in the socket's buffer (still
    // recorded in written) until releaseWrites(); otherwise it leaves at
    // once and bytesWritten() says so.
    bool holdWrites = false;
    // The bytes held leave: bytesWritten() is emitted.
    void releaseWrites();

    // Completes a pending connect: connected() is emitted.
    void acceptConnection();
    // Bytes from the server in one arrival: readyRead() is emitted once.
    void receive(const QByteArray& bytes);
    // The server ends the connection: disconnected() is emitted.
    void dropConnection();
    // Bytes and the server's close in one read: the socket is closed by the
    // time readyRead() is emitted, then disconnected() follows.
    void receiveAndClose(const QByteArray& bytes);
    // A pending connect fails (or an open connection breaks): failed() is
    // emitted with the cause and the system's words, if any.
    void failConnection(ConnectionEnd::Cause cause, const QString& detail = {});

private:
    bool connected_ = false;
    QByteArray inbox_;
    qint64 unsent_ = 0;
};

} // namespace brindle::test
