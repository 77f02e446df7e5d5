/*
 * Turns the user's adds, deletions, renames and undos into changes of the buddy trees, and returns
 * with each the commands, store request and follow-up step the caller is to carry out. An add
 * leaves a pending placeholder, which labelEditFinished later commits or takes out again. Deleting
 * a group spans several turns of the event loop, so its steps carry ids, and removing_ keeps other
 * edits off a buddy whose removal is under way. A deletion records its undo before touching the
 * tree; adds and finished label edits drop that record.
 */
#include "buddylist/editor.h"

#include "protocol/toccommands.h"
#include "protocol/toctext.h"

#include <algorithm>

namespace brindle {

namespace {

const QString NothingText = QStringLiteral("Item can not be nothing.");
const QString InvalidText = QStringLiteral("Item can contain only letters, numbers, and spaces.");
const QString ExistsText = QStringLiteral("Already exists.");

} // namespace

// An empty label passes, since the loop never runs; LabelRefusal tests for that first. The ranges
// are ASCII only, so an accented letter such as U+00E9 fails.
bool IsValidName(const QString& label)
{
    for (const QChar ch : label) {
        const char16_t c = ch.unicode();
        const bool ok = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')
            || (c >= u'0' && c <= u'9') || c == u' ';
        if (!ok) {
            return false;
        }
    }
    return true;
}

std::optional<QString> LabelRefusal(
    const BuddyTree& tree, BuddyTree::Kind kind, const QString& text, const NameKey& key)
{
    // This test comes first because blanks alone are valid characters and would get through
    // IsValidName.
    if (CompactName(text).isEmpty())
        return NothingText;
    if (!IsValidName(text))
        return InvalidText;
    // The node being edited is searched too, still under its old label, so committing that label
    // unchanged is refused as well.
    if (tree.findFirst(key, kind))
        return QLatin1Char('"') + text + QLatin1Char('"') + ExistsText;
    return std::nullopt;
}

BuddyListEditor::BuddyListEditor(BuddyLists& lists)
    : lists_(lists)
{
}

// The pending flag stays as found: a node already committed under the placeholder's name remains
// an ordinary one, and a refused label will not remove it.
std::optional<ListEdit> BuddyListEditor::reopen(const NameKey& placeholder, BuddyTree::Kind kind)
{
    BuddyTree::Node* node = lists_.storedList().findFirst(placeholder, kind);
    if (!node)
        return std::nullopt;
    lists_.storedSelection().select(node);
    return ListEdit(EditResult::opensLabel(node->id()));
}

ListEdit BuddyListEditor::opened(BuddyTree::Node* placeholder)
{
    if (!placeholder)
        return {};
    // The flag keeps the node out of BuildConfig's text and lets a refused label remove it. No
    // store is asked for until the label edit ends.
    lists_.storedList().setPendingPlaceholder(placeholder, true);
    return ListEdit(EditResult::opensLabel(placeholder->id()));
}

ListEdit BuddyListEditor::addGroup()
{
    undo_.reset();
    if (std::optional<ListEdit> found = reopen(NewGroupKey, BuddyTree::Kind::Group))
        return *found;
    return opened(PlaceGroupNode(lists_.storedList(), lists_.storedSelection()));
}

ListEdit BuddyListEditor::addBuddy()
{
    undo_.reset();
    if (std::optional<ListEdit> found = reopen(NewBuddyKey, BuddyTree::Kind::Buddy))
        return *found;
    // Buddies need a parent, so a tree with no nodes is a tree with no group.
    if (lists_.storedList().count() == 0)
        return ListEdit(EditResult::rejected(ListProblemText(ListProblem::NoGroupForBuddy)));
    return opened(PlaceBuddyNode(lists_.storedList(), lists_.storedSelection()));
}

ListEdit BuddyListEditor::deleteSelected()
{
    BuddyTree& tree = lists_.storedList();
    BuddyTree::Node* selected = lists_.storedSelection().selectedNode();
    // A buddy whose remove command an unfinished group deletion already sent
    // is left to that deletion.
    if (!selected || removing(selected->id()))
        return {};
    // Must precede the removal: it reads the node's label, siblings and children, which are gone
    // afterwards.
    remember(*selected);

    if (!selected->isGroup()) {
        ListEdit edit;
        edit.send(TocCommand::RemoveBuddy(selected->label()));
        tree.remove(selected);
        return edit.store(ListEdit::Store::Now);
    }
    // The number of buddies is fixed here, so ones that arrive during the deletion do not prolong
    // it.
    return deleteGroup(selected->id(), static_cast<int>(selected->children().size()));
}

// Each call handles one buddy and leaves the next call to a later step. With two buddies, the
// calls get stepsLeft 2, 1 and 0: the first two send a remove command each, the third removes the
// group and asks for the store.
ListEdit BuddyListEditor::deleteGroup(BuddyTree::NodeId groupId, int stepsLeft)
{
    BuddyTree& tree = lists_.storedList();
    // Other events run between the buddies, and they may change the tree (a
    // refill from the server, another delete), so every step looks the
    // group and its child up again by identity instead of holding pointers.
    const BuddyTree::Node* group = tree.byId(groupId);
    const BuddyTree::Node* next = nullptr;
    if (group && stepsLeft > 0) {
        const auto& children = group->children();
        const auto found = std::find_if(children.begin(), children.end(),
            [this](const BuddyTree::Node* child) { return !removing(child->id()); });
        if (found != children.end())
            next = *found;
    }
    if (!next) {
        // The group may have gone meanwhile; the store is still asked for, since buddies may
        // already have been taken out.
        if (BuddyTree::Node* stillThere = tree.byId(groupId))
            tree.remove(stillThere);
        return ListEdit().store(ListEdit::Store::Now);
    }
    const BuddyTree::NodeId childId = next->id();
    ListEdit edit;
    edit.send(TocCommand::RemoveBuddy(next->label()));
    // The id stays listed from the remove command until the step below takes the node out. The
    // step captures this, so the editor must outlive it.
    removing_.push_back(childId);
    return edit.later([this, groupId, childId, stepsLeft] {
        // Each step erases the id pushed when it was made, so it must run exactly once; a second
        // run would find nothing to erase and pass the end iterator.
        removing_.erase(std::find(removing_.begin(), removing_.end(), childId));
        BuddyTree& list = lists_.storedList();
        if (BuddyTree::Node* child = list.byId(childId))
            list.remove(child);
        return deleteGroup(groupId, stepsLeft - 1);
    });
}

bool BuddyListEditor::removing(BuddyTree::NodeId id) const
{
    return std::find(removing_.begin(), removing_.end(), id) != removing_.end();
}

ListEdit BuddyListEditor::labelEditFinished(BuddyTree::NodeId nodeId, const QString& newLabel)
{
    BuddyTree& tree = lists_.storedList();
    BuddyTree::Node* node = tree.byId(nodeId);
    // The node may have left the tree while its label was open (a refill, a
    // deletion in progress); there is nothing left to label then.
    undo_.reset();
    if (!node || removing(nodeId))
        return ListEdit().store(ListEdit::Store::Soon);

    // The typed label's key, made here once.
    const NameKey newKey = NameKey::of(newLabel);
    if (const std::optional<QString> refusal = LabelRefusal(tree, node->kind(), newLabel, newKey)) {
        // Only a placeholder goes; an existing group or buddy keeps its old
        // label, so the next upload still carries it (and a group's buddies).
        if (node->isPendingPlaceholder())
            tree.remove(node);
        return ListEdit(EditResult::rejected(*refusal)).store(ListEdit::Store::Soon);
    }

    // A placeholder's label names nobody: an online node that happens to
    // share it (a real "newbuddy") is not the one being named.
    ListEdit edit;
    const QString oldLabel = node->label();
    const NameKey oldKey = node->key();
    const bool placeholder = node->isPendingPlaceholder();
    if (!node->isGroup()) {
        if (!placeholder
            && FindNode(lists_.onlineList(), oldKey, BuddyTree::Kind::Buddy, OnFound::Remove)) {
            edit.send(TocCommand::RemoveBuddy(oldLabel));
        }
        edit.send(TocCommand::AddBuddy(newLabel));
    } else if (placeholder
        || !FindNode(
            lists_.onlineList(), oldKey, BuddyTree::Kind::Group, OnFound::Relabel, newLabel)) {
        // A group is added here even without buddies online, because OnlineList::apply puts a
        // buddy who signs on only under groups it finds in this tree.
        lists_.onlineList().add(nullptr, BuddyTree::Relation::Next, newLabel, newKey,
            PictureCollapsed, PictureCollapsed);
    }
    // BuildConfig skips pending nodes, so without this the accepted label would never reach the
    // stored list.
    tree.setPendingPlaceholder(node, false);
    tree.setLabel(node, newLabel);
    return edit.store(ListEdit::Store::Soon);
}

void BuddyListEditor::remember(const BuddyTree::Node& node)
{
    const auto removed = [](const BuddyTree::Node& n) {
        return Removed { n.label(), n.image(), n.selectedImage() };
    };
    Undo undo { removed(node), {}, 0, 0, 0 };
    // Both lists are in display order, so the neighbours are those the user saw: deleting B from
    // A, B, C keeps A as previous and C as next, while deleting A leaves previous at 0.
    const std::vector<BuddyTree::Node*>& siblings
        = node.isGroup() ? lists_.storedList().topLevel() : node.parent()->children();
    const auto at = std::find(siblings.begin(), siblings.end(), &node);
    if (at != siblings.begin())
        undo.previous = (*std::prev(at))->id();
    if (std::next(at) != siblings.end())
        undo.next = (*std::next(at))->id();
    if (node.isGroup()) {
        for (const BuddyTree::Node* child : node.children())
            undo.buddies.push_back(removed(*child));
    } else {
        undo.parent = node.parent()->id();
    }
    undo_ = std::move(undo);
}

std::optional<Deletion> BuddyListEditor::undoable() const
{
    if (!undo_)
        return std::nullopt;
    // Only a buddy's record has its parent set, so 0 marks a group.
    const bool group = undo_->parent == 0;
    return Deletion { group ? BuddyTree::Kind::Group : BuddyTree::Kind::Buddy, undo_->node.label,
        static_cast<int>(undo_->buddies.size()) };
}

ListEdit BuddyListEditor::undoDeletion()
{
    // During a group deletion removing_ is not empty between steps, as each step lists the next id
    // before it returns. The record is kept then, so the undo can be asked for again afterwards.
    if (!undo_ || !removing_.empty())
        return {};
    const Undo undo = std::move(*undo_);
    // Dropped before the checks below: an undo that fails because the group has gone or the tree
    // is full cannot be tried again.
    undo_.reset();
    BuddyTree& tree = lists_.storedList();
    BuddyTree::Node* parent = undo.parent ? tree.byId(undo.parent) : nullptr;
    if (undo.parent && !parent)
        return {};
    const auto place
        = [&tree](BuddyTree::Node* relative, BuddyTree::Relation relation, const Removed& what) {
              return tree.add(relative, relation, what.label, what.image, what.selectedImage);
          };
    BuddyTree::Node* node = nullptr;
    // An id of 0 means there was no such sibling, so a lookup counts only when an id was recorded.
    if (BuddyTree::Node* previous = tree.byId(undo.previous); previous && undo.previous)
        node = place(previous, BuddyTree::Relation::Next, undo.node);
    else if (BuddyTree::Node* next = tree.byId(undo.next); next && undo.next)
        node = place(next, BuddyTree::Relation::Previous, undo.node);
    else
        node = parent ? place(parent, BuddyTree::Relation::Child, undo.node)
                      : place(nullptr, BuddyTree::Relation::Next, undo.node);
    if (!node)
        return {};
    ListEdit edit;
    if (!node->isGroup())
        edit.send(TocCommand::AddBuddy(node->label()));
    // The buddies were recorded in display order and each is added as the last child, which
    // restores that order. One the full tree refuses gets no command.
    for (const Removed& buddy : undo.buddies) {
        if (place(node, BuddyTree::Relation::Child, buddy))
            edit.send(TocCommand::AddBuddy(buddy.label));
    }
    lists_.storedSelection().select(node);
    return edit.store(ListEdit::Store::Now);
}

} // namespace brindle
