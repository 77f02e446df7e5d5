// The bot: one object that owns the connection, both lists, the TOC client,
// the list editor, the message pacer and the upload timer. A front end (the
// window, the headless service, a test) sets its inputs, calls its actions
// and shows what its signals report.
#pragma once

#include "buddylist/buddylists.h"
#include "buddylist/listhost.h"
#include "toc/botinputs.h"
#include "transport/connection.h"

#include <functional>
#include <memory>

#include <QObject>
#include <QString>
#include <QTimer>

namespace brindle {

class BuddyListEditor;
class MessagePacer;
class Socket;
class TocClient;

class BotSession : public QObject, private ListHost {
    Q_OBJECT
public:
    // How long after a label edit (or a loaded list) the list is stored.
    static constexpr int StoreDelayMs = 1000;

    // Runs on socket, which it owns; a real TCP socket when none is given.
    explicit BotSession(std::unique_ptr<Socket> socket = {}, QObject* parent = nullptr);
    ~BotSession() override;

    // --- log-in ---
    // "Login Bot": refuses (false, with a status line, no connection) a
    // screen name or password the wire cannot carry and a server text that
    // is not a host; otherwise closes any connection and connects.
    bool login(const QString& screenName, const QString& password, const QString& server);
    // "Log out": closes the connection; lists, counter and inputs stay.
    void logout();
    // The program ends: no upload, the connection dropped without a word.
    void shutDown();
    ConnectionState state() const;

    // --- inputs, read at the moment they are needed ---
    void setRecipient(const QString& screenName);
    void setMessage(const QString& text);
    void setProfile(const QString& html);
    void setSendOnSignOn(bool on);
    void setPlaySound(bool on);
    const BotInputs& inputs() const { return inputs_; }

    // --- editing the stored list ---
    void addGroup();
    void addBuddy();
    void deleteSelected();
    void finishLabelEdit(BuddyTree::NodeId node, const QString& text);
    // Stores the list on the server now (the upload timer's tick).
    void storeList();
    bool isStoreScheduled() const { return uploadTimer_.isActive(); }

    BuddyTree& storedList();
    BuddyTree& onlineList();
    BuddyLists& lists() { return *lists_; }

    // Automatic messages handed to the server since the program started.
    int messagesSent() const { return messagesSent_; }

    // The parts, for tests and benchmarks.
    BotConnection& connection() { return *connection_; }
    TocClient& client() { return *client_; }
    MessagePacer& pacer() { return *pacer_; }
    Socket& socket() { return *socket_; }

    // What runs when a group deletion lets pending events in between its
    // buddies; the event loop's pending events unless replaced (tests).
    void setPendingEventsRunner(std::function<void()> run);

Q_SIGNALS:
    void stateChanged(brindle::ConnectionState state);
    // A line for the status line, plain text (server text included).
    void statusChanged(const QString& text);
    void messagesSentChanged(int count);
    // An information box that never holds the bot.
    void notice(const QString& title, const QString& text);
    // The error box; a modal one must hold the caller until dismissed.
    void errorRaised(const QString& text, bool modal);
    void soundRequested();
    void signedOn();
    void serverError(const QString& text);
    // The server refused the screen name or the password.
    void signOnRefused(const QString& text);
    void buddySignedOn(const QString& name, bool messageQueued);

private:
    // ListHost
    void showError(const QString& text, bool modal) override;
    void processPendingEvents() override;
    void scheduleStore() override;
    void cancelScheduledStore() override;
    void sendCommand(const QByteArray& command) override;

    void onOversize(qsizetype size);
    ListHost& host() { return *this; }

    BotInputs inputs_;
    int messagesSent_ = 0;
    QTimer uploadTimer_;
    std::function<void()> runPendingEvents_;
    // Destroyed in reverse order: the client and the editor hold the lists,
    // the pacer and the connection; the connection holds the socket.
    std::unique_ptr<Socket> socket_;
    std::unique_ptr<BotConnection> connection_;
    std::unique_ptr<BuddyLists> lists_;
    std::unique_ptr<MessagePacer> pacer_;
    std::unique_ptr<TocClient> client_;
    std::unique_ptr<BuddyListEditor> editor_;
};

} // namespace brindle
