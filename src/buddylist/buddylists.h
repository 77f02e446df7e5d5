// The two trees (the stored buddy list and the online list) with their
// selections, and the operations the config reader and the editing commands
// share: FindNode, the two placements, groupadd, buddyadd.
#pragma once

#include "buddylist/buddytree.h"
#include "buddylist/config.h"
#include "buddylist/listhost.h"
#include "buddylist/treeselection.h"

#include <functional>

namespace brindle {

inline const QString NewGroupLabel = QStringLiteral("New Group");
inline const QString NewBuddyLabel = QStringLiteral("New Buddy");
inline const NameKey NewGroupKey = NameKey::of(NewGroupLabel);
inline const NameKey NewBuddyKey = NameKey::of(NewBuddyLabel);

// What FindNode does with the node it finds.
enum class OnFound {
    Nothing,
    // Removes it with its children.
    Remove,
    // Gives it newLabel (an empty one changes nothing).
    Relabel,
};

// Finds the first node of that kind in index order whose label has that key
// and does what action says with it. Returns whether a node matched. A group
// is never found for a buddy, nor a buddy for a group.
bool FindNode(BuddyTree& tree, const NameKey& key, BuddyTree::Kind kind,
    OnFound action = OnFound::Nothing, const QString& newLabel = {});

// Add a group / buddy placeholder next to the tree's selection and select
// it. A group goes after the selected node's group (last when nothing is
// selected); a buddy goes under the selected group as its last child, just
// before the selected buddy, or under the node with index 1 when nothing is
// selected. nullptr when the tree is full (or, for a buddy, empty).
BuddyTree::Node* PlaceGroupNode(BuddyTree& tree, TreeSelection& selection);
BuddyTree::Node* PlaceBuddyNode(BuddyTree& tree, TreeSelection& selection);

// Where groupadd and buddyadd put what they add: next to the node added last
// to each tree, by the placements' rules with that node in the selection's
// place. A config load carries one through the whole text, and the
// selection has no part in it. A node that has left its tree counts as none.
class LoadCursor {
public:
    LoadCursor() = default;
    // Starts next to these nodes (nullptr: none).
    LoadCursor(const BuddyTree::Node* stored, const BuddyTree::Node* online);

    // The node added last to the buddy-list tree: a group, or a buddy of the
    // group the next buddies go to. 0 when none.
    BuddyTree::NodeId stored() const { return stored_; }
    // The group of the online tree handled last (added, or already shown
    // there). 0 when none.
    BuddyTree::NodeId online() const { return online_; }

private:
    friend class BuddyLists;
    BuddyTree::NodeId stored_ = 0;
    BuddyTree::NodeId online_ = 0;
};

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
    // Their selections.
    TreeSelection& storedSelection() { return storedSelection_; }
    const TreeSelection& storedSelection() const { return storedSelection_; }
    TreeSelection& onlineSelection() { return onlineSelection_; }
    const TreeSelection& onlineSelection() const { return onlineSelection_; }

    // Adds the group to both trees, each after the group of the node at
    // names there, and moves at to it. Neither asks for the focus: a list
    // loads at every sign-on, while the user may be typing elsewhere.
    // Returns false when a step failed (an empty name, a full tree); the
    // rest is then skipped, and after an empty name the buddy-list tree has
    // no group for the buddies that follow. A group the online tree
    // already shows is not added again: at moves to it, so the groups after
    // it keep the text's order. A group placeholder still waiting for its
    // label is selected (and at moved to it) instead of a group added to the
    // buddy-list tree; the view is asked nothing, as for the rest of a load.
    bool groupadd(const QString& groupname, LoadCursor& at);
    // Adds the buddy to the buddy-list tree next to the node at names there
    // (just before a buddy, as the last child of a group, under the node
    // with index 1 when none) and moves at to it; the focus stays where it
    // is. A buddy placeholder still waiting for its label is selected
    // instead.
    void buddyadd(const QString& buddy, LoadCursor& at);

    // Before a new config text is loaded: empties the buddy-list tree so a
    // second sign-on in the same run never doubles the list.
    void beginConfigLoad();

    // The load of a config text as the sign-on does it: empties the
    // buddy-list tree, keeps the text's permit/deny information, then calls
    // groupadd for every group line and, for every buddy line, onBuddy (the
    // batching of the names to watch) and buddyadd, each with the line's
    // value untrimmed and one cursor for the whole text. A refused group
    // does not stop the load. The online tree keeps its nodes: its new
    // groups start after the group selected there. Once the text is read,
    // each tree selects the node its cursor ended on, where placing those
    // nodes by hand would have left the selection.
    void loadConfig(
        const QString& text, const std::function<void(const QString& buddy)>& onBuddy = {});

    // A list typed before the bot ever signed on meets the server's: loads
    // the text as loadConfig does, then adds what the buddy-list tree held
    // before and the text lacks, compared by normalized name, a group with
    // groups and a buddy with buddies. A group of the text gets the typed
    // buddies of its name as its last children; a typed group the text
    // lacks comes last, with them, in both trees. Placeholders still
    // waiting for their labels are left out. onBuddy hears every buddy
    // added, those of the text first.
    void mergeConfig(
        const QString& text, const std::function<void(const QString& buddy)>& onBuddy = {});

    // Permit/deny information of the config text read last, written back by
    // every upload.
    const PermitDeny& permitDeny() const { return permitDeny_; }
    // The buddy-list tree as the command that stores it on the server
    // (toc_set_config, with the permit/deny information), in wire bytes.
    QByteArray uploadCommand() const;

private:
    ListHost& host_;
    BuddyTree storedList_;
    BuddyTree onlineList_;
    // After the trees, so they go first and let go of the rows before the
    // rows are freed.
    TreeSelection storedSelection_ { storedList_ };
    TreeSelection onlineSelection_ { onlineList_ };
    PermitDeny permitDeny_;
};

} // namespace brindle
