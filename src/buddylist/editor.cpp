#include "buddylist/editor.h"

#include "buddylist/config.h"
#include "protocol/toccommands.h"
#include "protocol/toctext.h"

#include <algorithm>

namespace brindle {

namespace {

const QString NothingText = QStringLiteral("Item can not be nothing.");
const QString InvalidText = QStringLiteral("Item can contain only letters, numbers, and spaces.");
const QString ExistsText = QStringLiteral("Already exists.");
const QString NoGroupText = QStringLiteral("You need a group to add buddies to.");

} // namespace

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

BuddyListEditor::BuddyListEditor(BuddyLists& lists, ListHost& host)
    : lists_(lists)
    , host_(host)
{
}

void BuddyListEditor::addGroup()
{
    BuddyTree& tree = lists_.storedList();
    // A node already carrying the placeholder's name is reopened rather than
    // a second one placed.
    if (FindNode(tree, NewGroupKey, BuddyTree::Kind::Group, OnFound::OpenLabel)) {
        return;
    }
    BuddyTree::Node* node = PlaceGroupNode(tree);
    if (!node) {
        return;
    }
    tree.setPendingPlaceholder(node, true);
    tree.requestLabelEdit(node);
}

EditResult BuddyListEditor::addBuddy()
{
    BuddyTree& tree = lists_.storedList();
    if (FindNode(tree, NewBuddyKey, BuddyTree::Kind::Buddy, OnFound::OpenLabel)) {
        return EditResult::done();
    }
    if (tree.count() == 0) {
        return EditResult::rejected(NoGroupText);
    }
    BuddyTree::Node* node = PlaceBuddyNode(tree);
    if (!node) {
        return EditResult::done();
    }
    tree.setPendingPlaceholder(node, true);
    tree.requestLabelEdit(node);
    return EditResult::done();
}

void BuddyListEditor::deleteSelected()
{
    BuddyTree& tree = lists_.storedList();
    BuddyTree::Node* selected = tree.selectedNode();
    // A buddy whose remove command an unfinished group deletion already sent
    // is left to that deletion.
    if (!selected || removing(selected->id())) {
        return;
    }

    if (!selected->isGroup()) {
        sendRemoveBuddy(selected->label());
        tree.remove(selected);
        sendStoreList();
    } else {
        deleteGroup(selected->id(), static_cast<int>(selected->children().size()));
    }
}

void BuddyListEditor::deleteGroup(BuddyTree::NodeId groupId, int stepsLeft)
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
        if (BuddyTree::Node* stillThere = tree.byId(groupId))
            tree.remove(stillThere);
        sendStoreList();
        return;
    }
    const BuddyTree::NodeId childId = next->id();
    sendRemoveBuddy(next->label());
    removing_.push_back(childId);
    host_.continueLater([this, groupId, childId, stepsLeft] {
        removing_.erase(std::find(removing_.begin(), removing_.end(), childId));
        BuddyTree& list = lists_.storedList();
        if (BuddyTree::Node* child = list.byId(childId))
            list.remove(child);
        deleteGroup(groupId, stepsLeft - 1);
    });
}

bool BuddyListEditor::removing(BuddyTree::NodeId id) const
{
    return std::find(removing_.begin(), removing_.end(), id) != removing_.end();
}

EditResult BuddyListEditor::labelEditFinished(BuddyTree::NodeId nodeId, const QString& newLabel)
{
    BuddyTree& tree = lists_.storedList();
    BuddyTree::Node* node = tree.byId(nodeId);
    // The node may have left the tree while its label was open (a refill, a
    // deletion in progress); there is nothing left to label then.
    if (!node || removing(nodeId)) {
        host_.scheduleStore();
        return EditResult::done();
    }

    // The typed label's key, made here once.
    const NameKey newKey = NameKey::of(newLabel);
    QString error;
    if (CompactName(newLabel).isEmpty()) {
        error = NothingText;
    } else if (!IsValidName(newLabel)) {
        error = InvalidText;
    } else if (FindNode(tree, newKey, node->kind())) {
        error = QLatin1Char('"') + newLabel + QLatin1Char('"') + ExistsText;
    }

    if (!error.isEmpty()) {
        // Only a placeholder goes; an existing group or buddy keeps its old
        // label, so the next upload still carries it (and a group's buddies).
        if (node->isPendingPlaceholder()) {
            tree.remove(node);
        }
        host_.scheduleStore();
        return EditResult::rejected(error);
    }

    // A placeholder's label names nobody: an online node that happens to
    // share it (a real "newbuddy") is not the one being named.
    const QString oldLabel = node->label();
    const NameKey oldKey = node->key();
    const bool placeholder = node->isPendingPlaceholder();
    if (!node->isGroup()) {
        if (!placeholder
            && FindNode(lists_.onlineList(), oldKey, BuddyTree::Kind::Buddy, OnFound::Remove)) {
            sendRemoveBuddy(oldLabel);
        }
        host_.sendCommand(TocCommand::AddBuddy(newLabel));
    } else if (placeholder
        || !FindNode(
            lists_.onlineList(), oldKey, BuddyTree::Kind::Group, OnFound::Relabel, newLabel)) {
        lists_.onlineList().add(nullptr, BuddyTree::Relation::Next, newLabel, newKey,
            PictureCollapsed, PictureCollapsed);
    }
    tree.setPendingPlaceholder(node, false);
    tree.setLabel(node, newLabel);
    host_.scheduleStore();
    return EditResult::done();
}

void BuddyListEditor::storeList()
{
    sendStoreList();
    host_.cancelScheduledStore();
}

void BuddyListEditor::sendRemoveBuddy(const QString& label)
{
    host_.sendCommand(TocCommand::RemoveBuddy(label));
}

void BuddyListEditor::sendStoreList()
{
    host_.sendUpload(TocCommand::SetConfig(BuildConfig(lists_.storedList(), lists_.permitDeny())));
}

} // namespace brindle
