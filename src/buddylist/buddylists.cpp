#include "buddylist/buddylists.h"

#include "protocol/toccommands.h"

namespace brindle {

QString ListProblemText(ListProblem problem)
{
    switch (problem) {
    case ListProblem::NoGroupForBuddy:
        return QStringLiteral("You need a group to add buddies to.");
    }
    return {};
}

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
BuddyTree::Node* PendingPlaceholder(
    const BuddyTree& tree, const NameKey& placeholder, BuddyTree::Kind kind)
{
    for (BuddyTree::Node* n : tree.findAllNormalized(placeholder, kind)) {
        if (n->isPendingPlaceholder())
            return n;
    }
    return nullptr;
}

// The ISO-8859-1 letters with a case partner in that set: a-z and à-þ
// (without ÷) against A-Z and À-Þ (without ×). µ, ß and ÿ have their
// capitals outside it and stay, as does every other character.
bool IsLatin1Small(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7);
}

bool IsLatin1Capital(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
}

QChar Latin1Upper(QChar c)
{
    return IsLatin1Small(c.unicode()) ? QChar(char16_t(c.unicode() - 0x20)) : c;
}

QChar Latin1Lower(QChar c)
{
    return IsLatin1Capital(c.unicode()) ? QChar(char16_t(c.unicode() + 0x20)) : c;
}

// The placement rules, next to near (the selection, or the node a load
// added last). A group goes after near's group, or last when near is null.
BuddyTree::Node* AddGroupNear(
    BuddyTree& tree, BuddyTree::Node* near, const QString& label, const NameKey& key)
{
    BuddyTree::Node* group = near;
    while (group && group->parent())
        group = group->parent();
    return tree.add(
        group, BuddyTree::Relation::Next, label, key, PictureCollapsed, PictureCollapsed);
}

// A buddy goes as the last child of a group, just before a buddy, or under
// the node with index 1 when near is null (nullptr when the tree is empty).
BuddyTree::Node* AddBuddyNear(BuddyTree& tree, BuddyTree::Node* near, const QString& label)
{
    if (!near) {
        BuddyTree::Node* first = tree.nodeAt(1);
        if (!first)
            return nullptr;
        return tree.add(first, BuddyTree::Relation::Child, label, NoPicture, NoPicture);
    }
    const BuddyTree::Relation relation
        = near->isGroup() ? BuddyTree::Relation::Child : BuddyTree::Relation::Previous;
    return tree.add(near, relation, label, NoPicture, NoPicture);
}

} // namespace

bool FindNode(BuddyTree& tree, const NameKey& key, BuddyTree::Kind kind, OnFound action,
    const QString& newLabel)
{
    BuddyTree::Node* node = tree.findFirst(key, kind);
    if (!node)
        return false;
    switch (action) {
    case OnFound::Nothing:
        break;
    case OnFound::Remove:
        tree.remove(node);
        break;
    case OnFound::Relabel:
        if (!newLabel.isEmpty())
            tree.setLabel(node, newLabel);
        break;
    }
    return true;
}

BuddyTree::Node* PlaceGroupNode(BuddyTree& tree, TreeSelection& selection)
{
    BuddyTree::Node* node
        = AddGroupNear(tree, selection.selectedNode(), NewGroupLabel, NewGroupKey);
    if (!node)
        return nullptr;
    selection.select(node);
    return node;
}

BuddyTree::Node* PlaceBuddyNode(BuddyTree& tree, TreeSelection& selection)
{
    BuddyTree::Node* node = AddBuddyNear(tree, selection.selectedNode(), NewBuddyLabel);
    if (!node)
        return nullptr;
    selection.select(node);
    return node;
}

QString CapitalizedName(const QString& groupname)
{
    QString name = TrimSpaces(groupname);
    if (name.isEmpty())
        return {};
    // Letter case of the wire's single-byte set only: Unicode's rules would
    // turn a "µ" into a Greek capital and a "ß" into "SS", which the upload
    // then stores as "?" and "ss" in place of what the user had.
    name[0] = Latin1Upper(name[0]);
    for (qsizetype i = 1; i < name.size(); ++i)
        name[i] = Latin1Lower(name[i]);
    return name;
}

BuddyLists::BuddyLists(ListHost& host)
    : host_(host)
{
}

LoadCursor::LoadCursor(const BuddyTree::Node* stored, const BuddyTree::Node* online)
    : stored_(stored ? stored->id() : 0)
    , online_(online ? online->id() : 0)
{
}

bool BuddyLists::groupadd(const QString& groupname, LoadCursor& at)
{
    const QString name = CapitalizedName(groupname);
    const NameKey key = NameKey::of(name);

    // The buddy-list tree.
    if (BuddyTree::Node* pending
        = PendingPlaceholder(storedList_, NewGroupKey, BuddyTree::Kind::Group)) {
        storedSelection_.select(pending);
        at.stored_ = pending->id();
    } else {
        BuddyTree::Node* placed = name.isEmpty()
            ? AddGroupNear(storedList_, storedList_.byId(at.stored_), NewGroupLabel, NewGroupKey)
            : AddGroupNear(storedList_, storedList_.byId(at.stored_), name, key);
        if (!placed)
            return false;
        if (name.isEmpty()) {
            // Nothing to name the group: the placeholder (placed as any
            // group is, so a full tree refuses it as it refuses the others)
            // comes back out, so no "New Group" node is left behind to be
            // stored with the list. The buddies that follow have no group of
            // their own.
            storedList_.remove(placed);
            at.stored_ = 0;
            return false;
        }
        at.stored_ = placed->id();
    }
    if (name.isEmpty())
        return false;

    // The online tree. It keeps its nodes across sign-ons, so a group it
    // already shows is not added a second time; moving the cursor to it
    // instead keeps the groups that follow in the order of the text.
    if (BuddyTree::Node* pending
        = PendingPlaceholder(onlineList_, NewGroupKey, BuddyTree::Kind::Group)) {
        onlineSelection_.select(pending);
        at.online_ = pending->id();
        return true;
    }
    if (const BuddyTree::Node* shown = onlineList_.findFirst(key, BuddyTree::Kind::Group)) {
        at.online_ = shown->id();
        return true;
    }
    BuddyTree::Node* placed = AddGroupNear(onlineList_, onlineList_.byId(at.online_), name, key);
    if (!placed)
        return false;
    at.online_ = placed->id();
    return true;
}

void BuddyLists::buddyadd(const QString& buddy, LoadCursor& at)
{
    if (BuddyTree::Node* pending
        = PendingPlaceholder(storedList_, NewBuddyKey, BuddyTree::Kind::Buddy)) {
        storedSelection_.select(pending);
        at.stored_ = pending->id();
        return;
    }
    if (storedList_.count() == 0) {
        // Called while the server's frames are handled: the report must not
        // hold them up.
        host_.tellProblem(ListProblem::NoGroupForBuddy);
        return;
    }
    BuddyTree::Node* placed
        = AddBuddyNear(storedList_, storedList_.byId(at.stored_), TrimSpaces(buddy));
    if (!placed)
        return;
    at.stored_ = placed->id();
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
    const LoadCursor start(nullptr, onlineSelection_.selectedNode());
    LoadCursor at = start;
    ReadConfigLines(text, [&](const QString& line) {
        if (line.startsWith(QLatin1Char('g'))) {
            groupadd(line.mid(1), at); // a refused group leaves the rest to load
        } else if (line.startsWith(QLatin1Char('b'))) {
            const QString value = line.mid(1);
            if (onBuddy)
                onBuddy(value);
            buddyadd(value, at);
        }
    });
    // Selected once, not at every line: a view lays out all its rows to show
    // a new selection.
    storedSelection_.select(storedList_.byId(at.stored_));
    if (at.online_ != start.online_)
        onlineSelection_.select(onlineList_.byId(at.online_));
}

QByteArray BuddyLists::uploadCommand() const
{
    return TocCommand::SetConfig(BuildConfig(storedList_, permitDeny_));
}

void BuddyLists::mergeConfig(
    const QString& text, const std::function<void(const QString& buddy)>& onBuddy)
{
    // What was typed, by group in the order shown, before the load empties
    // the tree.
    struct Name {
        QString label;
        NameKey key;
    };
    struct Typed {
        Name group;
        std::vector<Name> buddies;
    };
    std::vector<Typed> typed;
    for (const BuddyTree::Node* group : storedList_.topLevel()) {
        if (group->isPendingPlaceholder())
            continue;
        Typed entry { { group->label(), group->key() }, {} };
        for (const BuddyTree::Node* buddy : group->children()) {
            if (!buddy->isPendingPlaceholder())
                entry.buddies.push_back({ buddy->label(), buddy->key() });
        }
        typed.push_back(std::move(entry));
    }

    loadConfig(text, onBuddy);

    for (const Typed& entry : typed) {
        const Name& name = entry.group;
        BuddyTree::Node* group = storedList_.findFirst(name.key, BuddyTree::Kind::Group);
        if (!group) {
            group = storedList_.add(nullptr, BuddyTree::Relation::Next, name.label, name.key,
                PictureCollapsed, PictureCollapsed);
            if (!group)
                return; // the tree is full
            if (!onlineList_.findFirst(name.key, BuddyTree::Kind::Group))
                onlineList_.add(nullptr, BuddyTree::Relation::Next, name.label, name.key,
                    PictureCollapsed, PictureCollapsed);
        }
        for (const Name& buddy : entry.buddies) {
            if (storedList_.findFirst(buddy.key, BuddyTree::Kind::Buddy))
                continue;
            if (!storedList_.add(group, BuddyTree::Relation::Child, buddy.label, buddy.key,
                    NoPicture, NoPicture))
                return;
            if (onBuddy)
                onBuddy(buddy.label);
        }
    }
}

} // namespace brindle
