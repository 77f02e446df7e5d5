// The frame handler: the sign-on, every server message and buddy presence
// (the messages the bot sends go through the outbox).
#pragma once

#include "protocol/servermessage.h"
#include "transport/connection.h"

#include <functional>
#include <memory>

#include <QObject>
#include <QString>

namespace brindle {

class MessagePacer;

// The list the bot holds against the one the server keeps: the bot is the
// only client of its screen name, so a list with changes the server never
// received is newer than the server's copy.
class LocalList {
public:
    // What a sign-on makes of the server's stored list.
    enum class AtSignOn {
        // Loaded in place of the list held (which has nothing unsent, or
        // was another screen name's).
        LoadServers,
        // Left aside: the list held has changes the server never received.
        KeepHeld,
        // Loaded, with the groups and buddies of the list held added: a list
        // typed before the bot first signed on, when there was no server's
        // list to start from.
        Merge,
    };

    virtual ~LocalList() = default;
    // The server's stored list (its config text) came with the sign-on:
    // taken in as atSignOn chooses, every buddy to watch named through
    // watch in the order of the list taken. Returns whether the list held
    // is to be stored on the server as the sign-on completes.
    virtual bool takeServersList(
        const QString& text, const std::function<void(const QString& buddy)>& watch)
        = 0;
    // Stores the list held on the server now.
    virtual void upload() = 0;
};

// The authorizer host the sign-on command names unless told otherwise.
inline const QString DefaultAuthorizerHost = QStringLiteral("login.oscar.aol.com");

class TocClient : public QObject {
    Q_OBJECT
public:
    // Handles every frame the connection receives. The connection and the
    // pacer must outlive the client.
    TocClient(BotConnection& connection, MessagePacer& pacer,
        const QString& authorizerHost = DefaultAuthorizerHost, QObject* parent = nullptr);
    ~TocClient() override;

    void ProcessFlap(qint32 frameType, const QByteArray& payload);

    const QString& AuthorizerHost() const;

    // The profile published at every sign-on, line ends as CR LF.
    void setProfile(const QString& html);

    // Takes the server's stored list at each sign-on (not owned; none: the
    // list is left unread, no buddy watched).
    void setLocalList(LocalList* local);

Q_SIGNALS:
    // The server accepted the log-in (SIGN_ON); the list follows.
    void signOnAccepted();
    // The sign-on completed (CONFIG handled, init done sent).
    void signedOn();
    // The server reported an error (the sign-on failed, or a later one).
    void serverError(const brindle::server::Error& error);
    // The server did not understand a command (913, or 989 after the
    // capabilities went out); the bot stays as it was. Once a connection.
    void commandNotUnderstood(int code, const QStringList& args);
    // The server's sign-off frame arrived.
    void signedOffByServer();
    // The server reported a buddy's presence (UPDATE_BUDDY).
    void buddyUpdated(const brindle::server::BuddyUpdate& update);
    // Someone sent the bot an instant message.
    void instantMessage(const brindle::server::InstantMessage& message);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace brindle
