// Keeps the list the bot holds and the server's stored copy in step: which
// edits the server has not received, whose list it is, and when it is
// stored (a moment after an edit, with the sign-on when it is newer).
#pragma once

#include "buddylist/listhost.h"
#include "session/sessionevent.h"
#include "session/timeline.h"
#include "toc/tocclient.h"
#include "transport/connection.h"

#include <functional>
#include <memory>

namespace brindle {

class BuddyListEditor;

class ListSync : public ListHost, public LocalList {
public:
    // How long after a label edit (or a loaded list) the list is stored.
    static constexpr int StoreDelayMs = 1000;

    // What the list logic needs of the program that runs it besides the
    // list's own business: an error shown without holding the caller, a
    // step run on a later turn, an event told.
    struct Front {
        std::function<void(const QString&)> showError;
        std::function<void(std::function<void()>)> continueLater;
        std::function<void(const SessionEvent&)> report;
    };

    ListSync(BotConnection& connection, Timeline& timeline, Front front);
    ~ListSync() override;
    ListSync(const ListSync&) = delete;
    ListSync& operator=(const ListSync&) = delete;

    // The editor that writes the list out (created after this, which it
    // needs as its host).
    void setEditor(BuddyListEditor& editor) { editor_ = &editor; }

    // A sign-on completed for the screen name botName: the list loaded is
    // stored back once, a moment later, unless it went up with the sign-on.
    void signedOn(const QString& botName);
    // Stores the list on the server now (the upload timer's tick).
    void storeList();
    bool isStoreScheduled() const;
    // Whether the list held has changes the server has not received.
    bool hasUnsentChanges() const { return unsent_; }

    // ListHost
    void showError(const QString& text) override;
    void continueLater(std::function<void()> step) override;
    void scheduleStore() override;
    void cancelScheduledStore() override;
    void sendCommand(const QByteArray& command) override;
    void sendUpload(const QByteArray& command) override;
    // LocalList
    AtSignOn atSignOn() const override;
    void loadedServers() override;
    void upload() override;

private:
    BotConnection& connection_;
    Front front_;
    BuddyListEditor* editor_ = nullptr;
    std::unique_ptr<Alarm> uploadAlarm_;
    // The list held has edits the server has not received; the screen name
    // whose server list it was loaded from (empty before the first sign-on:
    // a list typed then is merged with the server's).
    bool unsent_ = false;
    QString owner_;
    // This sign-on stored the list held (no second upload a moment later).
    bool uploadedAtSignOn_ = false;
};

} // namespace brindle
