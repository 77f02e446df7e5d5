#include "buddylist/editor.h"

#include "buddylist/config.h"
#include "toc/toctext.h"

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

BuddyListEditor::BuddyListEditor(BuddyLists& lists, FlapSender& sender, ListUi& ui)
    : lists_(lists)
    , sender_(sender)
    , ui_(ui)
{
}

void BuddyListEditor::Command3_Click()
{
    BuddyTree& tree = lists_.tvwSetup;
    // A node already carrying the placeholder's name is reopened rather than
    // a second one placed.
    if (FindNode(tree, NewGroupLabel, true, false)) {
        return;
    }
    BuddyTree::Node* node = PlaceGroupNode(tree);
    if (!node) {
        return;
    }
    tree.setPendingPlaceholder(node, true);
    tree.requestLabelEdit(tree.selected());
}

void BuddyListEditor::Command4_Click()
{
    BuddyTree& tree = lists_.tvwSetup;
    if (FindNode(tree, NewBuddyLabel, true, false)) {
        return;
    }
    if (tree.count() == 0) {
        ui_.showError(NoGroupText, true);
        return;
    }
    BuddyTree::Node* node = PlaceBuddyNode(tree);
    if (!node) {
        return;
    }
    tree.setPendingPlaceholder(node, true);
    tree.requestLabelEdit(tree.selected());
}

void BuddyListEditor::Command5_Click()
{
    BuddyTree& tree = lists_.tvwSetup;
    BuddyTree::Node* selected = tree.selected();
    // A buddy whose remove command an unfinished group deletion already sent
    // is left to that deletion.
    if (!selected || removing(selected->id())) {
        return;
    }

    if (!selected->isGroup()) {
        sendRemoveBuddy(selected->label());
        tree.remove(selected);
    } else {
        deleteGroup(selected->id());
    }
    sendStoreList();
}

void BuddyListEditor::deleteGroup(BuddyTree::NodeId groupId)
{
    BuddyTree& tree = lists_.tvwSetup;
    // Pending events run between the buddies, and they may change the tree
    // (a refill from the server, another delete), so every step looks the
    // group and its child up again by identity instead of holding pointers.
    const BuddyTree::Node* group = tree.byId(groupId);
    const int n = group ? static_cast<int>(group->children().size()) : 0;
    for (int i = 0; i < n; ++i) {
        group = tree.byId(groupId);
        if (!group) {
            break;
        }
        const auto& children = group->children();
        const auto next = std::find_if(children.begin(), children.end(),
            [this](const BuddyTree::Node* child) { return !removing(child->id()); });
        if (next == children.end()) {
            break;
        }
        const BuddyTree::NodeId childId = (*next)->id();
        sendRemoveBuddy((*next)->label());

        removing_.push_back(childId);
        ui_.processPendingEvents();
        removing_.erase(std::find(removing_.begin(), removing_.end(), childId));

        if (BuddyTree::Node* child = tree.byId(childId)) {
            tree.remove(child);
        }
    }
    if (BuddyTree::Node* stillThere = tree.byId(groupId)) {
        tree.remove(stillThere);
    }
}

bool BuddyListEditor::removing(BuddyTree::NodeId id) const
{
    return std::find(removing_.begin(), removing_.end(), id) != removing_.end();
}

void BuddyListEditor::labelEditFinished(BuddyTree::NodeId nodeId, const QString& newLabel)
{
    BuddyTree& tree = lists_.tvwSetup;
    BuddyTree::Node* node = tree.byId(nodeId);
    // The node may have left the tree while its label was open (a refill, a
    // deletion in progress); there is nothing left to label then.
    if (!node || removing(nodeId)) {
        ui_.startTimer1();
        return;
    }

    QString error;
    if (CompactName(newLabel).isEmpty()) {
        error = NothingText;
    } else if (!IsValidName(newLabel)) {
        error = InvalidText;
    } else if (FindNode(tree, newLabel, false, false)) {
        error = QLatin1Char('"') + newLabel + QLatin1Char('"') + ExistsText;
    }

    if (!error.isEmpty()) {
        ui_.showError(error, true);
        // The box is modal and events run under it: look the node up again.
        // Only a placeholder goes; an existing group or buddy keeps its old
        // label, so the next upload still carries it (and a group's buddies).
        node = tree.byId(nodeId);
        if (node && node->isPendingPlaceholder()) {
            tree.remove(node);
        }
        ui_.startTimer1();
        return;
    }

    // A placeholder's label names nobody: an online node that happens to
    // share it (a real "newbuddy") is not the one being named.
    const QString oldLabel = node->label();
    const bool placeholder = node->isPendingPlaceholder();
    if (!node->isGroup()) {
        if (!placeholder && FindNode(lists_.tvwBuddies, oldLabel, false, true)) {
            sendRemoveBuddy(oldLabel);
        }
        sendCommand(QStringLiteral("toc_add_buddy ") + BuddyCommandName(newLabel));
    } else if (placeholder || !FindNode(lists_.tvwBuddies, oldLabel, false, false, newLabel)) {
        lists_.tvwBuddies.addTopLevel(newLabel, PictureCollapsed, PictureCollapsed);
    }
    tree.setPendingPlaceholder(node, false);
    tree.setLabel(node, newLabel);
    ui_.startTimer1();
}

void BuddyListEditor::Timer1_Timer()
{
    sendStoreList();
    ui_.stopTimer1();
}

void BuddyListEditor::sendRemoveBuddy(const QString& label)
{
    sendCommand(QStringLiteral("toc_remove_buddy \"") + BuddyCommandName(label) + QLatin1Char('"'));
}

void BuddyListEditor::sendStoreList()
{
    sendCommand(
        QStringLiteral("toc_set_config ") + BuildConfig(lists_.tvwSetup, lists_.permitDeny));
}

void BuddyListEditor::sendCommand(const QString& line)
{
    // The wire's bytes as every other command gets them: a character the
    // single-byte set cannot carry is one "?", even when it takes two
    // UTF-16 units.
    QByteArray payload = ToWire(line);
    payload.append('\0');
    sender_.SendFlap(FlapData, payload);
}

} // namespace brindle
