// Editing the buddy list: adding a group or a buddy, deleting the selection,
// the finished label edit, and storing the list on the server.
#pragma once

#include "buddylist/buddylists.h"

#include <vector>

#include <QString>

namespace brindle {

// Whether every character is A-Z, a-z, 0-9 or a space.
bool IsValidName(const QString& label);

// What an edit of the user's came to: done, or rejected with the reason the
// user is to be told (the front end shows it as an error and waits for the
// user to take note).
class EditResult {
public:
    enum class Outcome { Done, Rejected };

    static EditResult done() { return EditResult(Outcome::Done, {}); }
    static EditResult rejected(const QString& reason)
    {
        return EditResult(Outcome::Rejected, reason);
    }

    Outcome outcome() const { return outcome_; }
    bool isRejected() const { return outcome_ == Outcome::Rejected; }
    // Empty when done.
    const QString& reason() const { return reason_; }
    bool operator==(const EditResult&) const = default;

private:
    EditResult(Outcome outcome, const QString& reason)
        : outcome_(outcome)
        , reason_(reason)
    {
    }

    Outcome outcome_;
    QString reason_;
};

class BuddyListEditor {
public:
    // The lists and the host must outlive the editor.
    BuddyListEditor(BuddyLists& lists, ListHost& host);

    // "+ Group": places a group placeholder and opens its label.
    void addGroup();
    // "+ Buddy": places a buddy placeholder and opens its label; rejected
    // when the list has no group to put it in.
    EditResult addBuddy();
    // " delete": removes the selected buddy, or the selected group with its
    // buddies, and stores the list at once. A group goes one buddy per
    // turn of the event loop, and the list is stored after its last one.
    void deleteSelected();
    // The view finished an in-place edit of node with the typed text.
    // Rejected when the text is empty, holds other characters than letters,
    // digits and spaces, or names a node of its kind the list holds already
    // (a buddy may carry a group's name): the node keeps its label then, and
    // a placeholder leaves the list.
    EditResult labelEditFinished(BuddyTree::NodeId node, const QString& newLabel);
    // The upload timer's tick: stores the list once.
    void storeList();

private:
    // Removes the group's next buddy (at most stepsLeft more), or the group
    // when none is left.
    void deleteGroup(BuddyTree::NodeId groupId, int stepsLeft);
    // Whether a group deletion has sent this buddy's remove command and waits
    // for pending events before taking it out of the tree.
    bool removing(BuddyTree::NodeId id) const;
    void sendRemoveBuddy(const QString& label);
    void sendStoreList();

    BuddyLists& lists_;
    ListHost& host_;
    std::vector<BuddyTree::NodeId> removing_;
};

} // namespace brindle
