// The two trees (the stored buddy list and the online list) and the operations the config reader
// and the editing commands share: FindNode, the two placements, groupadd, buddyadd.
#pragma once

#include "buddylist/buddytree.h"
#include "buddylist/config.h"
#include "buddylist/listhost.h"

#include <functional>

namespace brindle {

inline const QString NewGroupLabel = QStringLiteral("New Group");
inline const QString NewBuddyLabel = QStringLiteral("New Buddy");

// What FindNode does with the node it finds.
enum class OnFound {
    Nothing,
    // Focuses the tree, selects the node and opens its label.
    OpenLabel,
    // Removes it with its children.
    Remove,
    // Gives it newLabel (an empty one changes nothing).
    Relabel,
};

// Finds the first node in index order whose normalized label equals that of
// text and does what action says with it. Returns whether a node matched.
bool FindNode(BuddyTree& tree, const QString& text, OnFound action = OnFound::Nothing,
    const QString& newLabel = {});

// Add a group / buddy placeholder next to the selection, select it, focus the
// tree. nullptr when the tree is full.
BuddyTree::Node* PlaceGroupNode(BuddyTree& tree);
BuddyTree::Node* PlaceBuddyNode(BuddyTree& tree);

// Capitalized group name: trimmed of blanks, first character upper-cased, the
// rest lower-cased, both within ISO-8859-1 (a-z, à-þ against A-Z, À-Þ; every
// other character, µ, ß and ÿ among them, stays). Empty when nothing is left.
QString CapitalizedName(const QString& groupname);

class BuddyLists {
public:
    explicit BuddyLists(ListHost& host);

    // The buddy-list tree: the list the server stores, as the user edits it.
    BuddyTree& storedList() { return storedList_; }
    const BuddyTree& storedList() const { return storedList_; }
    // The online tree: the listed buddies signed on, under their groups.
    BuddyTree& onlineList() { return onlineList_; }
    const BuddyTree& onlineList() const { return onlineList_; }

    // Adds the group to both trees. Returns false when a step failed (an
    // empty name, a full tree); the rest is then skipped.
    bool groupadd(const QString& groupname);
    // Adds the buddy under the group the buddy-list tree's selection names.
    void buddyadd(const QString& buddy);

    // Before a new config text is loaded: empties the buddy-list tree so a
    // second sign-on in the same run never doubles the list.
    void beginConfigLoad();

    // The load of a config text as the sign-on does it: empties the
    // buddy-list tree, keeps the text's permit/deny information, then calls
    // groupadd for every group line and, for every buddy line, onBuddy (the
    // batching of the names to watch) and buddyadd, each with the line's
    // value untrimmed. A refused group does not stop the load.
    void loadConfig(
        const QString& text, const std::function<void(const QString& buddy)>& onBuddy = {});

    // Permit/deny information of the config text read last, written back by
    // every upload.
    const PermitDeny& permitDeny() const { return permitDeny_; }

private:
    ListHost& host_;
    BuddyTree storedList_;
    BuddyTree onlineList_;
    PermitDeny permitDeny_;
};

} // namespace brindle
