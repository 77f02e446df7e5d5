// The two buddy trees in their views, and in-place label editing of the
// buddy-list tree.
#pragma once

class QTreeView;

namespace brindle {

class BuddyTree;

// Shows model in view and makes its labels editable in place: double-click
// or F2 opens the current node's label. Return or leaving the editor commits:
// once the editor has closed, the model reports the typed text through
// labelEditFinished while the node still carries its old label, so the
// handler may show a modal box or remove the node. Escape closes the editor
// with the label unchanged, and a placeholder whose first label edit is given
// up that way leaves the tree. The model's focus and label-edit requests
// reach the view; the rest is as for SetupTree. A label edit request brings
// the view up to date first.
void SetupEditableTree(QTreeView* view, BuddyTree* model);

// Shows model in view, not editable. The view works on the model's own
// selection model, so a row the user selects is the model's selection and
// one the model selects shows at once. The model's visibility requests reach
// the view at the next event-loop turn, once for all the requests of that
// turn (a sign-on burst adds a buddy to every group): the group of every
// node asked for is opened, and the view scrolls to the last one.
void SetupTree(QTreeView* view, BuddyTree* model);

} // namespace brindle
