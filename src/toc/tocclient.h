// The frame handler: the sign-on, every server message, buddy presence and
// the automatic message.
#pragma once

#include "buddylist/buddylists.h"
#include "toc/botwindow.h"
#include "transport/connection.h"

#include <memory>

#include <QObject>
#include <QString>

namespace brindle {

class MessagePacer;

class TocClient : public QObject {
    Q_OBJECT
public:
    // Installs itself as the connection's frame handler. The connection,
    // lists, window and ui must outlive the client.
    TocClient(BotConnection& connection, BuddyLists& lists, BotWindow& window, ListUi& ui,
        QObject* parent = nullptr);
    ~TocClient() override;

    void ProcessFlap(qint32 frameType, const QByteArray& payload);
    void HandleUpdateBuddy(const QString& text);

    // The authorizer host the sign-on command names.
    QString AuthorizerHost = QStringLiteral("login.oscar.aol.com");
    // The folder the sound file "SP0000.wav" is looked up in first.
    QString programFolder;
    // Further folders to look in for the sound (the installed data folder).
    QStringList soundFolders;

    // The queue of automatic messages (clock, timer and the switch that
    // lifts pacing can be set through it).
    MessagePacer& pacer();

Q_SIGNALS:
    // The sign-on completed (CONFIG handled, init done sent).
    void signedOn();
    // The server reported an error or signed the bot off; text is plain.
    void serverError(const QString& text);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Whether path names an ordinary file (not empty, not a directory).
bool FileExists(const QString& path);

} // namespace brindle
