// The frame handler: the sign-on, every server message, buddy presence and
// the automatic message.
#pragma once

#include "buddylist/buddylists.h"
#include "facts/presencechange.h"
#include "protocol/servermessage.h"
#include "transport/connection.h"

#include <functional>
#include <memory>
#include <optional>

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
    virtual AtSignOn atSignOn() const = 0;
    // The server's list was loaded as it stands: the list held is the
    // server's copy now.
    virtual void loadedServers() = 0;
    // Stores the list held on the server now.
    virtual void upload() = 0;
};

// The authorizer host the sign-on command names unless told otherwise.
inline const QString DefaultAuthorizerHost = QStringLiteral("login.oscar.aol.com");

class TocClient : public QObject {
    Q_OBJECT
public:
    // Handles every frame the connection receives. The connection, lists
    // and pacer must outlive the client.
    TocClient(BotConnection& connection, BuddyLists& lists, MessagePacer& pacer,
        const QString& authorizerHost = DefaultAuthorizerHost, QObject* parent = nullptr);
    ~TocClient() override;

    void ProcessFlap(qint32 frameType, const QByteArray& payload);
    void HandleUpdateBuddy(const server::BuddyUpdate& update);

    // Buddies shown from an earlier connection whom this connection has not
    // reported since it connected are offline: their nodes are taken out
    // without a word, so their next sign-on sends the message.
    void forgetUnconfirmedBuddies();
    // How many shown buddies still wait for the new connection's report.
    int unconfirmedBuddies() const;

    const QString& AuthorizerHost() const;

    // The profile published at every sign-on, line ends as CR LF.
    void setProfile(const QString& html);
    // Hands one instant message to the pacer; one longer than the server
    // takes is cut to fit (messageCut).
    void sendMessage(const QString& recipient, const QString& text);

    // What the server last said of a buddy shown online; none for one not
    // shown.
    struct ShownPresence {
        // Seconds since the epoch; 0 when the server sent none.
        qint64 signOnTime = 0;
        bool away = false;
        int idleMinutes = 0;
        bool idle() const { return idleMinutes > 0; }
    };
    std::optional<ShownPresence> shownPresence(const NameKey& buddy) const;

    // The wall clock a presence change is stamped with, in milliseconds
    // since the epoch (the system's clock unless set).
    void setWallClock(std::function<qint64()> clock);

    // Asked at each sign-on whether the list held replaces the server's
    // stored list (not owned; none: the server's list is always loaded).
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
    // A listed buddy's presence changed.
    void presenceChanged(const brindle::PresenceChange& change);
    // A message was longer than the server takes and was cut to
    // fit.
    void messageCut();
    // Someone sent the bot an instant message.
    void instantMessage(const brindle::server::InstantMessage& message);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace brindle
