/*
 * Keeps the nodes of a tree and shows them as a one-column Qt item model. Two orders live side by
 * side: creation order, which gives the 1-based index and ranks name lookups, and the order of the
 * top_ and children_ vectors, which gives the rows on screen. add, remove, clear and setLabel keep
 * those vectors, the owning list and the lookup tables in step and tell the views. Views read
 * through index, parent and data, where callbacks may supply pictures and looks; a label edited in
 * a view goes to another callback, which accepts or refuses it.
 */
#include "buddylist/buddytree.h"

#include <algorithm>
#include <array>
#include <iterator>

#include <QItemSelectionModel>
#include <QSet>

namespace brindle {

// The match is exact and case-sensitive; any other key, the empty one included, gives NoPicture.
int PictureByKey(const QString& key)
{
    if (key == QLatin1StringView("Collapsed"))
        return PictureCollapsed;
    if (key == QLatin1StringView("Expanded"))
        return PictureExpanded;
    if (key == QLatin1StringView("Away"))
        return PictureAway;
    return NoPicture;
}

namespace {

using Node = BuddyTree::Node;

} // namespace

// The node list is kept as a vector sorted by seq (new nodes always go last),
// so an index is a position in it and indexOf is a binary search. The name
// hashes hold, per kind and per normalized label or exact label, the nodes
// that carry it, also sorted by seq: the first entry is the one with the
// lowest index, which is what every name lookup must act on, and no lookup
// walks the list. Groups and buddies have hashes of their own, so a buddy
// named like a group is never found in its place.
struct BuddyTree::Impl {
    using KeyIndex = QHash<NameKey, std::vector<Node*>>;
    using LabelIndex = QHash<QString, std::vector<Node*>>;

    // Owns the nodes. The other containers here, top_ and children_ hold plain pointers, so a node
    // has to leave them before it is destroyed.
    std::vector<std::unique_ptr<Node>> order;
    // An id is the reference to keep across removals: a removed node's id finds nothing, while its
    // address may be used again by a later allocation.
    QHash<NodeId, Node*> byId;
    // Looked up by address alone, so a pointer can be tested without being read.
    QSet<const Node*> live;
    std::array<KeyIndex, 2> byKey;
    std::array<LabelIndex, 2> byLabel;
    quint64 counter = 0; // ids and seqs, never handed out twice

    static size_t slot(Kind kind) { return kind == Kind::Group ? 0 : 1; }
    KeyIndex& keys(const Node* n) { return byKey[slot(n->kind())]; }
    LabelIndex& labels(const Node* n) { return byLabel[slot(n->kind())]; }

    // Compares an element with a bare seq, the form std::lower_bound needs for searching by
    // number.
    static bool seqLess(const Node* a, quint64 seq) { return a->seq_ < seq; }

    // The nodes of both kinds under name, in index order.
    template <typename Index, typename Name>
    static std::vector<Node*> bothKinds(const std::array<Index, 2>& index, const Name& name)
    {
        // value() gives an empty vector for an unknown name and adds no entry to the hash. Both
        // lists are sorted by seq, so one merge pass is enough: groups 2 and 7 with buddy 4 give
        // 2, 4, 7.
        const std::vector<Node*> groups = index[0].value(name);
        const std::vector<Node*> buddies = index[1].value(name);
        std::vector<Node*> merged;
        merged.reserve(groups.size() + buddies.size());
        std::merge(groups.begin(), groups.end(), buddies.begin(), buddies.end(),
            std::back_inserter(merged),
            [](const Node* a, const Node* b) { return a->seq_ < b->seq_; });
        return merged;
    }

    template <typename Name>
    static void bucketInsert(QHash<Name, std::vector<Node*>>& hash, const Name& key, Node* n)
    {
        // Creates the bucket on first use. A new node lands at its end, but a relabelled one may
        // not: seq 3 entering a bucket of 2 and 8 goes between them, which keeps the first entry
        // the lowest.
        auto& bucket = hash[key];
        bucket.insert(std::lower_bound(bucket.begin(), bucket.end(), n->seq_, seqLess), n);
    }

    template <typename Name>
    static void bucketErase(QHash<Name, std::vector<Node*>>& hash, const Name& key, Node* n)
    {
        // The key must be the one the node was filed under, so callers erase before they change
        // the label.
        auto found = hash.find(key);
        if (found == hash.end())
            return;
        auto& bucket = found.value();
        auto it = std::lower_bound(bucket.begin(), bucket.end(), n->seq_, seqLess);
        if (it != bucket.end() && *it == n)
            bucket.erase(it);
        // Dropping the empty bucket keeps the hash from collecting labels no node carries any
        // more.
        if (bucket.empty())
            hash.erase(found);
    }
};

BuddyTree::BuddyTree(QObject* parent)
    : QAbstractItemModel(parent)
    , d(std::make_unique<Impl>())
{
}

BuddyTree::~BuddyTree() = default;

int BuddyTree::count() const
{
    return static_cast<int>(d->order.size());
}

BuddyTree::Node* BuddyTree::nodeAt(int index) const
{
    // Indexes run from 1 to count(); 0 is what indexOf returns for no node, and it gives nullptr
    // here.
    if (index < 1 || index > count())
        return nullptr;
    return d->order[static_cast<size_t>(index - 1)].get();
}

int BuddyTree::indexOf(const Node* node) const
{
    if (!contains(node))
        return 0;
    // Removals leave gaps in the seqs, so the index comes from the position and not from the seq:
    // with 1, 2 and 5 left, the node with seq 5 has index 3. Removing a node lowers the index of
    // those created after it.
    auto it = std::lower_bound(d->order.begin(), d->order.end(), node->seq_,
        [](const std::unique_ptr<Node>& a, quint64 seq) { return a->seq_ < seq; });
    if (it == d->order.end() || it->get() != node)
        return 0;
    return static_cast<int>(it - d->order.begin()) + 1;
}

BuddyTree::Node* BuddyTree::byId(NodeId id) const
{
    // The counter is raised before use, so 0 is never an id and finds nothing.
    return d->byId.value(id, nullptr);
}

bool BuddyTree::contains(const Node* node) const
{
    return node && d->live.contains(node);
}

BuddyTree::Node* BuddyTree::findFirst(const NameKey& key, Kind kind) const
{
    const Impl::KeyIndex& index = d->byKey[Impl::slot(kind)];
    auto found = index.constFind(key);
    if (found == index.constEnd() || found->empty())
        return nullptr;
    return found->front();
}

std::vector<BuddyTree::Node*> BuddyTree::findAllNormalized(const NameKey& key, Kind kind) const
{
    // The result is a copy, so the tree may change while the caller walks it; its pointers still
    // end with their nodes, and removing a group also ends its children.
    return d->byKey[Impl::slot(kind)].value(key);
}

std::vector<BuddyTree::Node*> BuddyTree::findByLabel(const QString& label, Kind kind) const
{
    return d->byLabel[Impl::slot(kind)].value(label);
}

BuddyTree::Node* BuddyTree::findFirst(const NameKey& key) const
{
    Node* group = findFirst(key, Kind::Group);
    Node* buddy = findFirst(key, Kind::Buddy);
    // With a match in at most one kind, that one or nullptr is the answer. With both, the older
    // node wins: buddy 4 comes before group 9.
    if (!group || !buddy)
        return group ? group : buddy;
    return group->seq_ < buddy->seq_ ? group : buddy;
}

std::vector<BuddyTree::Node*> BuddyTree::findAllNormalized(const NameKey& key) const
{
    return Impl::bothKinds(d->byKey, key);
}

std::vector<BuddyTree::Node*> BuddyTree::findByLabel(const QString& label) const
{
    return Impl::bothKinds(d->byLabel, label);
}

std::vector<BuddyTree::Node*> BuddyTree::childrenInIndexOrder(const Node* node) const
{
    if (!contains(node))
        return {};
    // Sorts a copy, since children_ itself holds the row order. The two differ once a node is
    // placed before an older sibling.
    std::vector<Node*> result = node->children_;
    std::sort(result.begin(), result.end(),
        [](const Node* a, const Node* b) { return a->seq_ < b->seq_; });
    return result;
}

BuddyTree::Node* BuddyTree::addTopLevel(const QString& label, int image, int selectedImage)
{
    // Without a relative the relation plays no part, and the node becomes the last top-level row.
    return add(nullptr, Relation::Next, label, image, selectedImage);
}

BuddyTree::Node* BuddyTree::add(
    Node* relative, Relation relation, const QString& label, int image, int selectedImage)
{
    return add(relative, relation, label, NameKey::of(label), image, selectedImage);
}

BuddyTree::Node* BuddyTree::add(Node* relative, Relation relation, const QString& label,
    const NameKey& key, int image, int selectedImage)
{
    // Checked in debug builds only. A key that does not belong to the label would file the node
    // where lookups by its name miss it.
    Q_ASSERT(key == NameKey::of(label));
    // A relative that has left the tree fails quietly, whereas a full tree also emits full(). Both
    // happen before anything is changed.
    if (relative && !contains(relative))
        return nullptr;
    if (count() >= MaxNodes) {
        Q_EMIT full();
        return nullptr;
    }

    Node* parentNode = nullptr;
    // Stands when there is no relative: after the last top-level row.
    size_t row = top_.size();
    if (relative) {
        if (relation == Relation::Child) {
            parentNode = relative;
            row = relative->children_.size();
        } else {
            // Among siblings A, B, C with B as relative, Next gives row 2, between B and C; a
            // relation other than Next and Child gives row 1, just before B. A null parent_ means
            // B is a top-level node.
            parentNode = relative->parent_;
            const auto& siblings = parentNode ? parentNode->children_ : top_;
            row = static_cast<size_t>(
                std::find(siblings.begin(), siblings.end(), relative) - siblings.begin());
            if (relation == Relation::Next)
                ++row;
        }
    }

    auto owned = std::make_unique<Node>();
    Node* n = owned.get();
    // The new seq is the highest so far, so appending to order keeps it sorted for the binary
    // searches, wherever the row goes.
    n->id_ = ++d->counter;
    n->seq_ = n->id_;
    n->label_ = label;
    n->key_ = key;
    n->parent_ = parentNode;
    n->image_ = image;
    n->selectedImage_ = selectedImage;

    const int modelRow = static_cast<int>(row);
    // Qt wants the insertion announced before the vectors change, and the tables complete before
    // endInsertRows, because views may query the model during that call. A null parentNode gives
    // the invalid index, which stands for the root.
    beginInsertRows(modelIndex(parentNode), modelRow, modelRow);
    auto& siblings = parentNode ? parentNode->children_ : top_;
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(row), n);
    d->order.push_back(std::move(owned));
    d->byId.insert(n->id_, n);
    d->live.insert(n);
    Impl::bucketInsert(d->keys(n), n->key_, n);
    Impl::bucketInsert(d->labels(n), n->label_, n);
    endInsertRows();
    return n;
}

void BuddyTree::remove(Node* node)
{
    if (!contains(node))
        return;

    // The node and everything below it, parents before children.
    std::vector<Node*> gone { node };
    // Walks by position because gone grows during the loop and may move its storage, which would
    // break iterators.
    for (size_t i = 0; i < gone.size(); ++i)
        gone.insert(gone.end(), gone[i]->children_.begin(), gone[i]->children_.end());
    const QSet<const Node*> goneSet(gone.begin(), gone.end());

    Node* parentNode = node->parent_;
    auto& siblings = parentNode ? parentNode->children_ : top_;
    const auto pos = std::find(siblings.begin(), siblings.end(), node);
    // The row has to be taken while the node is still among its siblings. Announcing this one row
    // covers the whole subtree for the views.
    const int row = static_cast<int>(pos - siblings.begin());

    // Detached between begin and end, destroyed only after the views have
    // let go of their indexes.
    std::vector<std::unique_ptr<Node>> graveyard;
    beginRemoveRows(modelIndex(parentNode), row, row);
    siblings.erase(pos);
    for (Node* n : gone) {
        // Erasing from the buckets reads the node's key, label and seq, so the nodes must still
        // exist here. The children_ links inside the subtree can stay, since all of it is
        // destroyed together.
        d->byId.remove(n->id_);
        d->live.remove(n);
        Impl::bucketErase(d->keys(n), n->key_, n);
        Impl::bucketErase(d->labels(n), n->label_, n);
    }
    // Must be the stable form: the survivors have to stay sorted by seq, or the binary searches
    // fail. Unlike std::remove_if, a partition also leaves the removed pointers intact at the end,
    // ready to be moved out.
    auto keep = std::stable_partition(d->order.begin(), d->order.end(),
        [&](const std::unique_ptr<Node>& n) { return !goneSet.contains(n.get()); });
    graveyard.insert(
        graveyard.end(), std::make_move_iterator(keep), std::make_move_iterator(d->order.end()));
    d->order.erase(keep, d->order.end());
    endRemoveRows();
}

// The counter is not reset, so an id kept from before the clear never matches a node added later.
void BuddyTree::clear()
{
    beginResetModel();
    top_.clear();
    d->byId.clear();
    d->live.clear();
    for (Impl::KeyIndex& index : d->byKey)
        index.clear();
    for (Impl::LabelIndex& index : d->byLabel)
        index.clear();
    std::vector<std::unique_ptr<Node>> graveyard;
    // Holds the nodes until after endResetModel, as in remove.
    graveyard.swap(d->order);
    endResetModel();
}

void BuddyTree::setLabel(Node* node, const QString& label)
{
    if (!contains(node) || node->label_ == label)
        return;
    // Both erasures need the old key and label, so they come before the assignment. The node keeps
    // its seq, and with it its index, and its row; in the new buckets it takes the place its age
    // gives it.
    Impl::bucketErase(d->keys(node), node->key_, node);
    Impl::bucketErase(d->labels(node), node->label_, node);
    node->label_ = label;
    node->key_ = NameKey::of(label);
    Impl::bucketInsert(d->keys(node), node->key_, node);
    Impl::bucketInsert(d->labels(node), node->label_, node);
    const QModelIndex idx = modelIndex(node);
    Q_EMIT dataChanged(idx, idx, { Qt::DisplayRole, Qt::EditRole });
}

void BuddyTree::setImages(Node* node, int image, int selectedImage)
{
    if (!contains(node) || (node->image_ == image && node->selectedImage_ == selectedImage))
        return;
    node->image_ = image;
    node->selectedImage_ = selectedImage;
    const QModelIndex idx = modelIndex(node);
    Q_EMIT dataChanged(idx, idx, { Qt::DecorationRole, PictureRole });
}

void BuddyTree::setPendingPlaceholder(Node* node, bool pending)
{
    // Sends no signal: the flag has no role of its own in data().
    if (contains(node))
        node->pending_ = pending;
}

void BuddyTree::showSelection(const QItemSelectionModel* selection)
{
    // Without this, a replaced selection would go on causing redraws, and showing the same one
    // twice would double them. A null selection makes data() use the plain image for every row.
    disconnect(shownSelectionChanges_);
    shownSelection_ = selection;
    if (selection) {
        // A row shows its selected image while it is selected: the rows that
        // came into the selection or left it are drawn again.
        shownSelectionChanges_ = connect(selection, &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& deselected) {
                // The ranges are passed on as this model's own indexes, so the selection must be
                // one over this tree itself, not over a proxy.
                for (const QItemSelection* changed : { &selected, &deselected }) {
                    for (const QItemSelectionRange& range : *changed) {
                        if (range.isValid())
                            Q_EMIT dataChanged(range.topLeft(), range.bottomRight(),
                                { Qt::DecorationRole, PictureRole });
                    }
                }
            });
    }
}

void BuddyTree::setLabelCommitter(LabelCommitter commit)
{
    commit_ = std::move(commit);
}

void BuddyTree::setPictureProvider(std::function<QVariant(int picture)> provider)
{
    pictures_ = std::move(provider);
    // Every visible picture may change.
    announceAll({ Qt::DecorationRole });
}

void BuddyTree::setLookProvider(LookProvider provider)
{
    looks_ = std::move(provider);
    refreshLooks();
}

void BuddyTree::refreshLooks()
{
    // For when something the look provider depends on has changed, which the model cannot notice
    // by itself.
    announceAll({ Qt::ForegroundRole, Qt::ToolTipRole, Qt::DecorationRole });
}

void BuddyTree::announceAll(const QList<int>& roles)
{
    if (top_.empty())
        return;
    // One dataChanged can cover rows of a single parent only, so each parent with children gets
    // its own. Three top-level groups with 2, 0 and 4 children make three signals: one for the
    // groups and two for the buddies.
    const auto notify = [&](const QModelIndex& parentIdx, int rows) {
        if (rows > 0)
            Q_EMIT dataChanged(index(0, 0, parentIdx), index(rows - 1, 0, parentIdx), roles);
    };
    notify({}, static_cast<int>(top_.size()));
    for (int i = 1; i <= count(); ++i) {
        const Node* n = nodeAt(i);
        if (!n->children_.empty())
            notify(modelIndex(n), static_cast<int>(n->children_.size()));
    }
}

// --- QAbstractItemModel ---

QModelIndex BuddyTree::modelIndex(const Node* node) const
{
    // Null gives the invalid index, Qt's root, so callers can pass the parent of a top-level node
    // as it is.
    if (!contains(node))
        return {};
    const auto& siblings = node->parent_ ? node->parent_->children_ : top_;
    const auto pos = std::find(siblings.begin(), siblings.end(), node);
    // The index carries the node's address, which nodeFromIndex reads back. It therefore holds
    // only until the tree changes; a view that needs a lasting one uses QPersistentModelIndex.
    return createIndex(static_cast<int>(pos - siblings.begin()), 0, const_cast<Node*>(node));
}

BuddyTree::Node* BuddyTree::nodeFromIndex(const QModelIndex& index) const
{
    // The internal pointer of another model's index would not be a node of this tree.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<Node*>(index.internalPointer());
}

QModelIndex BuddyTree::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (parent.isValid() && parent.column() != 0)
        return {};
    // An invalid parent yields nullptr here and so selects the top-level rows.
    const Node* parentNode = nodeFromIndex(parent);
    const auto& siblings = parentNode ? parentNode->children_ : top_;
    if (static_cast<size_t>(row) >= siblings.size())
        return {};
    return createIndex(row, 0, siblings[static_cast<size_t>(row)]);
}

QModelIndex BuddyTree::parent(const QModelIndex& child) const
{
    const Node* n = nodeFromIndex(child);
    // A top-level node answers with the invalid index, which tells Qt its parent is the root.
    if (!n || !n->parent_)
        return {};
    return modelIndex(n->parent_);
}

int BuddyTree::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    const Node* parentNode = nodeFromIndex(parent);
    return static_cast<int>(parentNode ? parentNode->children_.size() : top_.size());
}

int BuddyTree::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant BuddyTree::data(const QModelIndex& index, int role) const
{
    const Node* n = nodeFromIndex(index);
    if (!n)
        return {};
    const bool selected = shownSelection_ && shownSelection_->isSelected(index);
    const int picture = selected ? n->selectedImage_ : n->image_;
    // The look provider is asked first and gets the picture already chosen for the selection
    // state. An invalid answer means it has no opinion, and the defaults below apply; they have
    // none for text colour or tooltip.
    if (looks_
        && (role == Qt::ForegroundRole || role == Qt::ToolTipRole || role == Qt::DecorationRole)) {
        QVariant look = looks_(*n, role, picture);
        if (look.isValid())
            return look;
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return n->label_;
    case Qt::DecorationRole:
        // NoPicture never reaches the picture provider.
        if (pictures_ && picture != NoPicture)
            return pictures_(picture);
        return {};
    // Gives the number itself, without asking either provider.
    case PictureRole:
        return picture;
    default:
        return {};
    }
}

Qt::ItemFlags BuddyTree::flags(const QModelIndex& index) const
{
    if (!nodeFromIndex(index))
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Editing is switched for the whole tree, not per node.
    if (editable_)
        f |= Qt::ItemIsEditable;
    return f;
}

bool BuddyTree::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const Node* n = nodeFromIndex(index);
    // Without a committer, every edit is turned down.
    if (!n || role != Qt::EditRole || !commit_)
        return false;
    const NodeId id = n->id_; // the commit may remove the node
    // The label is not written here, and no dataChanged is sent from here: the committer gets the
    // id and the typed text, and setLabel announces a label when it really changes. An empty
    // optional means accepted; a text is the reason for refusing, passed on with the id so that
    // listeners need no pointer to a node that may be gone.
    const std::optional<QString> refusal = commit_(id, value.toString());
    if (refusal) {
        Q_EMIT labelEditRefused(id, *refusal);
        return false;
    }
    return true;
}

} // namespace brindle
