// Editing the buddy list: "+ Group", "+ Buddy", " delete", the finished
// label edit and the upload timer's tick.
#pragma once

#include "buddylist/buddylists.h"
#include "transport/flap.h"

#include <vector>

#include <QString>

namespace brindle {

// Whether every character is A-Z, a-z, 0-9 or a space.
bool IsValidName(const QString& label);

class BuddyListEditor {
public:
    BuddyListEditor(BuddyLists& lists, FlapSender& sender, ListUi& ui);

    void Command3_Click(); // "+ Group"
    void Command4_Click(); // "+ Buddy"
    void Command5_Click(); // " delete"
    // The view finished an in-place edit of node with the typed text.
    void labelEditFinished(BuddyTree::NodeId node, const QString& newLabel);
    // The tick of Timer1: stores the list once.
    void Timer1_Timer();

private:
    void deleteGroup(BuddyTree::NodeId groupId);
    // Whether a group deletion has sent this buddy's remove command and waits
    // for pending events before taking it out of the tree.
    bool removing(BuddyTree::NodeId id) const;
    void sendRemoveBuddy(const QString& label);
    void sendStoreList();
    void sendCommand(const QString& line);

    BuddyLists& lists_;
    FlapSender& sender_;
    ListUi& ui_;
    std::vector<BuddyTree::NodeId> removing_;
};

} // namespace brindle
