// Keeps the list the bot holds and the server's stored copy in step: the
// user's edits carried out (their commands sent, the upload scheduled),
// which edits the server has not received, whose list it is, and when it
// is stored (a moment after an edit, with the sign-on when it is newer).
// The one part that sends the list's commands.
#pragma once

#include "buddylist/buddylists.h"
#include "buddylist/editor.h"
#include "buddylist/listhost.h"
#include "session/sessionevent.h"
#include "session/timeline.h"
#include "toc/tocclient.h"
#include "transport/connection.h"

#include <functional>
#include <memory>

namespace brindle {

class ListSync : public ListHost, public LocalList {
public:
    // How long after a label edit (or a loaded list) the list is stored.
    static constexpr int StoreDelayMs = 1000;

    // What the list logic needs of the program that runs it besides the
    // list's own business: a step run on a later turn, an event told (a
    // problem met in the list too).
    struct Front {
        std::function<void(std::function<void()>)> continueLater;
        std::function<void(const SessionEvent&)> report;
    };

    // Holds the two trees; a label typed in place in the buddy-list tree
    // is committed here.
    ListSync(BotConnection& connection, Timeline& timeline, Front front);
    ~ListSync() override;
    ListSync(const ListSync&) = delete;
    ListSync& operator=(const ListSync&) = delete;

    BuddyLists& lists() { return lists_; }
    const BuddyLists& lists() const { return lists_; }

    // --- the user's edits, each carried out at once ---
    EditResult addGroup();
    EditResult addBuddy();
    void deleteSelected();
    EditResult finishLabelEdit(BuddyTree::NodeId node, const QString& text);
    // The deletion an undo would take back, and the undo: the group or
    // buddy back where it was, the server told (toc_add_buddy, then the
    // upload).
    std::optional<Deletion> undoableDeletion() const { return editor_.undoable(); }
    void undoDeletion();

    // A sign-on completed for the screen name botName: the list loaded is
    // stored back once, a moment later, unless it went up with the sign-on.
    void signedOn(const QString& botName);
    // Stores the list on the server now (the upload timer's tick).
    void storeList();
    bool isStoreScheduled() const;
    void cancelScheduledStore();
    // Whether the list held has changes the server has not received.
    bool hasUnsentChanges() const { return unsent_; }

    // ListHost
    void tellProblem(ListProblem problem) override;
    // LocalList
    bool takeServersList(
        const QString& text, const std::function<void(const QString& buddy)>& watch) override;
    void upload() override;

private:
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
    AtSignOn atSignOn() const;

    // Sends the edit's commands, stores or schedules the list as it says,
    // and has its next step carried out on a later turn.
    EditResult carryOut(const ListEdit& edit);
    // One edit command line for the server: a buddy added or removed, which
    // leaves an upload to follow.
    void sendCommand(const QByteArray& command);
    // (Re)starts the upload timer: one second later the list is stored once.
    void scheduleStore();
    // The whole stored list for the server (toc_set_config), which brings
    // the server up to date once it is written.
    void sendUpload();

    BotConnection& connection_;
    Front front_;
    std::unique_ptr<Alarm> uploadAlarm_;
    BuddyLists lists_;
    BuddyListEditor editor_ { lists_ };
    // The list held has edits the server has not received; the screen name
    // whose server list it was loaded from (empty before the first sign-on:
    // a list typed then is merged with the server's).
    bool unsent_ = false;
    QString owner_;
    // This sign-on stored the list held (no second upload a moment later).
    bool uploadedAtSignOn_ = false;
};

} // namespace brindle
