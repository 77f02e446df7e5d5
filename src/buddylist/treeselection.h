// The selection of a buddy tree, kept beside the tree: the node the
// placements go next to and " delete" takes, moved by the list's rule when
// its node leaves the tree. The views show the tree through its selection
// model, so what the user selects there is this selection, and what the
// list selects shows at once.
#pragma once

#include "buddylist/buddytree.h"

#include <QItemSelectionModel>
#include <QPointer>

namespace brindle {

class TreeSelection {
public:
    // The tree must outlive the selection.
    explicit TreeSelection(BuddyTree& tree);
    ~TreeSelection();
    TreeSelection(const TreeSelection&) = delete;
    TreeSelection& operator=(const TreeSelection&) = delete;

    // The selection model the views share.
    QItemSelectionModel* model() { return &selection_; }
    const QItemSelectionModel* model() const { return &selection_; }
    // The node at the selection model's current index while its row is
    // selected; nullptr otherwise (a current row the user deselected, or one
    // a view only moved its focus to, is no selection).
    BuddyTree::Node* selectedNode() const;
    // Makes node the current and only selected row; nullptr clears both.
    void select(BuddyTree::Node* node);

private:
    // Rows first..last under parent are about to leave the tree: when the
    // selected node goes, the selection moves to its group if that remains,
    // else none; a current row that goes is given up. It happens before the
    // rows go, so no view picks a neighbour instead.
    void rowsLeaving(const QModelIndex& parent, int first, int last);

    QPointer<BuddyTree> tree_;
    QItemSelectionModel selection_;
};

} // namespace brindle
