// Test doubles for the window and the wire: they record what the code under
// test did, so tests compare against exact values.
#pragma once

#include "buddylist/listui.h"
#include "toc/botwindow.h"
#include "transport/flap.h"
#include "transport/socket.h"

#include <functional>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace brindle::test {

// The window as the TOC client and the buddy-list logic see it. Check boxes
// start off, texts empty, Label6 "0".
class FakeWindow : public BotWindow, public ListUi {
public:
    struct Notice {
        QString title;
        QString text;
        bool operator==(const Notice&) const = default;
    };
    struct Error {
        QString text;
        bool modal = false;
        bool operator==(const Error&) const = default;
    };

    // --- set up by the test ---
    void setCheck(CheckBox box, int value) { checks_[box] = value; }
    void setText(TextBox box, const QString& value) { texts_[box] = value; }
    void setLabel6Caption(const QString& caption) { label6_ = caption; }

    // --- recorded ---
    QList<Notice> notices;
    QList<Error> errors;
    QStringList played; // paths handed to playWav
    QStringList statuses;
    QStringList label6History; // every caption set, in order
    int timerStarts = 0;
    int timerStops = 0;
    int pendingEventCalls = 0;

    // Runs inside processPendingEvents (e.g. to deliver more frames).
    std::function<void()> onProcessPendingEvents;
    // Runs inside showNotice after the notice was recorded.
    std::function<void(const Notice&)> onNotice;

    // BotWindow
    int checkValue(CheckBox box) const override { return checks_.value(box, CheckOff); }
    QString text(TextBox box) const override { return texts_.value(box); }
    QString label6() const override { return label6_; }
    void setLabel6(const QString& caption) override;
    void showNotice(const QString& title, const QString& text) override;
    void playWav(const QString& path) override { played.append(path); }
    void setStatus(const QString& text) override { statuses.append(text); }

    // ListUi
    void showError(const QString& text, bool modal) override { errors.append({ text, modal }); }
    void processPendingEvents() override;
    void startTimer1() override { ++timerStarts; }
    void stopTimer1() override { ++timerStops; }

private:
    QHash<CheckBox, int> checks_;
    QHash<TextBox, QString> texts_;
    QString label6_ = QStringLiteral("0");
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

    void connectToHost(const QString& hostName, quint16 portNumber) override;
    void close() override;
    bool isConnected() const override { return connected_; }
    void write(const QByteArray& bytes) override;
    QByteArray readAll() override;

    // Completes a pending connect: connected() is emitted.
    void acceptConnection();
    // Bytes from the server in one arrival: readyRead() is emitted once.
    void receive(const QByteArray& bytes);
    // The server ends the connection: disconnected() is emitted.
    void dropConnection();

private:
    bool connected_ = false;
    QByteArray inbox_;
};

} // namespace brindle::test
