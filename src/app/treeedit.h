// The two buddy trees in their views, in-place label editing of the
// buddy-list tree, and what the views are asked to show: the label to open,
// the buddies who come online.
#pragma once

#include "buddylist/buddytree.h"

class QItemSelectionModel;
class QTreeView;

namespace brindle {

// Shows model in view and makes its labels editable in place: double-click
// or F2 opens the current node's label. Return or leaving the editor commits:
// once the editor has closed, the typed text goes to the model's setData
// while the node still carries its old label, so the commit may show a
// modal box or remove the node. Escape closes the editor with the label
// unchanged, and a placeholder whose first label edit is given up that way
// leaves the tree. The rest is as for SetupTree, without following the rows
// added.
void SetupEditableTree(QTreeView* view, BuddyTree* model, QItemSelectionModel* selection);

// Opens node's label in a view set up by SetupEditableTree: the view takes
// the focus, is brought up to date, shows the node and opens its editor.
void OpenLabel(QTreeView* view, BuddyTree::NodeId node);

// Shows model in view, not editable. The view works on the tree's selection
// model (selection, kept beside the tree), so a row the user selects is the
// list's selection and one the list selects shows at once. Every buddy row
// added to the model is shown at the next event-loop turn, once for all
// those of that turn (a sign-on burst adds a buddy to every group): the
// group of every such buddy is opened, and the view scrolls to the last
// one.
void SetupTree(QTreeView* view, BuddyTree* model, QItemSelectionModel* selection);

} // namespace brindle
