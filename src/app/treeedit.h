// In-place label editing of the buddy-list tree in its view.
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
// up that way leaves the tree. The model's focus, label-edit and visibility
// requests reach the view, and the view's selection and the model's
// selection follow each other. The view takes up the model's selection and
// its visibility requests at the next event-loop turn, once for all the
// changes of that turn (a list load places thousands of nodes); a label
// edit request brings the view up to date first.
void SetupEditableTree(QTreeView* view, BuddyTree* model);

// The model's visibility requests reach the view: at the next event-loop
// turn the last node asked for is expanded to and scrolled to.
void FollowVisibleRequests(QTreeView* view, BuddyTree* model);

} // namespace brindle
