#include "buddylist/buddylists.h"

namespace brindle {

namespace {

// Leading and trailing spaces (code 32) only: a carriage return or a tab at
// the end of a line read from the server stays part of the name.
QString TrimSpaces(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first] == QLatin1Char(' '))
        ++first;
    while (last > first && text[last - 1] == QLatin1Char(' '))
        --last;
    return text.mid(first, last - first);
}

// The first node in index order that carries the placeholder label's
// normalized name and is still waiting for its label edit. Names loaded from
// the server that merely look like a placeholder are ordinary nodes.
BuddyTree::Node* PendingPlaceholder(const BuddyTree& tree, const QString& placeholderLabel)
{
    for (BuddyTree::Node* n : tree.findAllNormalized(placeholderLabel)) {
        if (n->isPendingPlaceholder())
            return n;
    }
    return nullptr;
}

void OpenForEditing(BuddyTree& tree, BuddyTree::Node* node)
{
    tree.requestFocus();
    tree.select(node);
    tree.requestLabelEdit(node);
}

} // namespace

bool FindNode(BuddyTree& tree, const QString& text, bool edit, bool remove, const QString& newLabel)
{
    BuddyTree::Node* node = tree.findFirst(text);
    if (!node)
        return false;
    if (edit)
        OpenForEditing(tree, node);
    if (remove) {
        // The relabel applies to the node found; once it has been removed
        // there is nothing left to relabel (no caller asks for both).
        tree.remove(node);
        return true;
    }
    if (!newLabel.isEmpty())
        tree.setLabel(node, newLabel);
    return true;
}

BuddyTree::Node* PlaceGroupNode(BuddyTree& tree)
{
    BuddyTree::Node* selected = tree.selected();
    BuddyTree::Node* node = nullptr;
    if (!selected) {
        node = tree.addTopLevel(NewGroupLabel, PictureCollapsed, PictureCollapsed);
    } else {
        BuddyTree::Node* group = selected;
        while (group->parent())
            group = group->parent();
        node = tree.add(
            group, BuddyTree::Relation::Next, NewGroupLabel, PictureCollapsed, PictureCollapsed);
    }
    if (!node)
        return nullptr;
    tree.select(node);
    tree.requestFocus();
    return node;
}

BuddyTree::Node* PlaceBuddyNode(BuddyTree& tree)
{
    BuddyTree::Node* selected = tree.selected();
    BuddyTree::Node* node = nullptr;
    if (!selected) {
        BuddyTree::Node* first = tree.nodeAt(1);
        if (!first)
            return nullptr;
        node = tree.add(first, BuddyTree::Relation::Child, NewBuddyLabel, NoPicture, NoPicture);
    } else if (selected->isGroup()) {
        node = tree.add(selected, BuddyTree::Relation::Child, NewBuddyLabel, NoPicture, NoPicture);
    } else {
        node = tree.add(
            selected, BuddyTree::Relation::Previous, NewBuddyLabel, NoPicture, NoPicture);
    }
    if (!node)
        return nullptr;
    tree.select(node);
    tree.requestFocus();
    return node;
}

QString CapitalizedName(const QString& groupname)
{
    const QString trimmed = TrimSpaces(groupname);
    if (trimmed.isEmpty())
        return {};
    return trimmed.left(1).toUpper() + trimmed.mid(1).toLower();
}

BuddyLists::BuddyLists(ListHost& host)
    : host_(host)
{
}

bool BuddyLists::groupadd(const QString& groupname)
{
    const QString name = CapitalizedName(groupname);

    // The buddy-list tree.
    if (BuddyTree::Node* pending = PendingPlaceholder(storedList_, NewGroupLabel)) {
        OpenForEditing(storedList_, pending);
    } else {
        BuddyTree::Node* placed = PlaceGroupNode(storedList_);
        if (!placed)
            return false;
        if (name.isEmpty()) {
            // Nothing to name the group: take the placeholder back out, so no
            // "New Group" node is left behind to be stored with the list.
            storedList_.remove(placed);
            return false;
        }
        storedList_.setLabel(placed, name);
    }
    if (name.isEmpty())
        return false;

    // The online tree. It keeps its nodes across sign-ons, so a group it
    // already shows is not added a second time; selecting it instead keeps
    // the groups that follow in the order of the text.
    if (BuddyTree::Node* pending = PendingPlaceholder(onlineList_, NewGroupLabel)) {
        OpenForEditing(onlineList_, pending);
        return true;
    }
    for (BuddyTree::Node* n : onlineList_.findAllNormalized(name)) {
        if (n->isGroup()) {
            onlineList_.select(n);
            return true;
        }
    }
    BuddyTree::Node* placed = PlaceGroupNode(onlineList_);
    if (!placed)
        return false;
    onlineList_.setLabel(placed, name);
    return true;
}

void BuddyLists::buddyadd(const QString& buddy)
{
    if (BuddyTree::Node* pending = PendingPlaceholder(storedList_, NewBuddyLabel)) {
        OpenForEditing(storedList_, pending);
        return;
    }
    if (storedList_.count() == 0) {
        // Called while the server's frames are handled: the box must not
        // hold them up.
        host_.showError(QStringLiteral("You need a group to add buddies to."), false);
        return;
    }
    BuddyTree::Node* placed = PlaceBuddyNode(storedList_);
    if (!placed)
        return;
    storedList_.setLabel(placed, TrimSpaces(buddy));
}

void BuddyLists::beginConfigLoad()
{
    storedList_.clear();
    permitDeny_ = {};
}

void BuddyLists::loadConfig(
    const QString& text, const std::function<void(const QString& buddy)>& onBuddy)
{
    beginConfigLoad();
    permitDeny_ = ReadPermitDeny(text);
    ReadConfigLines(text, [&](const QString& line) {
        if (line.startsWith(QLatin1Char('g'))) {
            groupadd(line.mid(1)); // a refused group leaves the rest to load
        } else if (line.startsWith(QLatin1Char('b'))) {
            const QString value = line.mid(1);
            if (onBuddy)
                onBuddy(value);
            buddyadd(value);
        }
    });
}

} // namespace brindle
