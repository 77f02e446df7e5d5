#include "buddylist/treeselection.h"

namespace brindle {

TreeSelection::TreeSelection(BuddyTree& tree)
    : tree_(&tree)
{
    // Connected before the selection model takes the tree, so this runs
    // ahead of the selection model's own handling of the rows that go (and
    // of every view's, which come later still).
    QObject::connect(&tree, &QAbstractItemModel::rowsAboutToBeRemoved, &selection_,
        [this](
            const QModelIndex& parent, int first, int last) { rowsLeaving(parent, first, last); });
    selection_.setModel(&tree);
    tree.showSelection(&selection_);
}

TreeSelection::~TreeSelection()
{
    if (tree_)
        tree_->showSelection(nullptr);
}

BuddyTree::Node* TreeSelection::selectedNode() const
{
    const QModelIndex current = selection_.currentIndex();
    return selection_.isSelected(current) && tree_ ? tree_->nodeFromIndex(current) : nullptr;
}

void TreeSelection::select(BuddyTree::Node* node)
{
    if (!node) {
        selection_.clear();
        return;
    }
    if (!tree_ || !tree_->contains(node))
        return;
    selection_.setCurrentIndex(
        tree_->modelIndex(node), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TreeSelection::rowsLeaving(const QModelIndex& parent, int first, int last)
{
    // Whether node is at one of the rows that go, or below one; which one.
    const auto leavingRow = [&](const BuddyTree::Node* node) -> const BuddyTree::Node* {
        for (; node; node = node->parent()) {
            const QModelIndex index = tree_->modelIndex(node);
            if (index.parent() == parent && index.row() >= first && index.row() <= last)
                return node;
        }
        return nullptr;
    };
    BuddyTree::Node* selected = selectedNode();
    const BuddyTree::Node* current = tree_->nodeFromIndex(selection_.currentIndex());
    if (selected) {
        if (const BuddyTree::Node* row = leavingRow(selected))
            select(selected == row ? selected->parent() : nullptr);
    } else if (current && leavingRow(current)) {
        selection_.setCurrentIndex({}, QItemSelectionModel::NoUpdate);
    }
}

} // namespace brindle
