#include "app/treeedit.h"

#include "buddylist/buddytree.h"

#include <map>
#include <unordered_set>
#include <vector>

#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>

namespace brindle {

namespace {

const char* const EditedNodeProperty = "brindleEditedNode";
const char* const FilledProperty = "brindleFilled";
const char* const FollowerName = "brindleViewFollower";

// The label editor of the tree. The typed text reaches the model (and so the
// commit behind its setData) only once the view has closed the editor: the
// commit may show a modal box or remove the very node, which must not happen
// while the view is still inside its commit with the editor in hand.
class LabelDelegate : public QStyledItemDelegate {
public:
    LabelDelegate(BuddyTree* model, QObject* parent)
        : QStyledItemDelegate(parent)
        , model_(model)
    {
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
        const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // Tagged with its node, so an edit given up with Escape can still
        // tell which node it was about after the view let go of it.
        if (editor && model_) {
            if (const BuddyTree::Node* node = model_->nodeFromIndex(index)) {
                editor->setProperty(EditedNodeProperty, QVariant::fromValue(node->id()));
            }
        }
        return editor;
    }

    // The view refills an open editor whenever its node changes in any way,
    // even only its picture because the selection moved; that must not throw
    // away what the user has typed. The label is put in once.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        if (editor->property(FilledProperty).toBool()) {
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
        editor->setProperty(FilledProperty, true);
    }

    void setModelData(
        QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (!line) {
            QStyledItemDelegate::setModelData(editor, model, index);
            return;
        }
        const quint64 token = ++lastToken_;
        pending_[editor] = { QPersistentModelIndex(index), line->text(), token };
        // Normally the view closes the editor right after the commit and
        // editorClosed delivers the text; when the view closes it without
        // telling the delegate (the current item changed), this does.
        auto* self = const_cast<LabelDelegate*>(this);
        QMetaObject::invokeMethod(
            self, [self, editor, token] { self->deliver(editor, token); }, Qt::QueuedConnection);
    }

    // Connected after the view's own handler, so the editor is closed.
    void editorClosed(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
    {
        const auto it = pending_.find(editor);
        if (it != pending_.end()) {
            // An edit ended by the window going away (closed, hidden to the
            // tray) waits for the event loop: at exit nothing is left to
            // hear it, and no box pops up over a closing window.
            const auto* view = qobject_cast<const QWidget*>(parent());
            if (view && view->isVisible()) {
                deliver(editor, it->second.token);
            }
            return;
        }
        if (hint == QAbstractItemDelegate::RevertModelCache && editor) {
            dropAbandonedPlaceholder(editor->property(EditedNodeProperty));
        }
    }

private:
    struct Pending {
        QPersistentModelIndex index;
        QString text;
        quint64 token = 0;
    };

    // The editor is only a key here: it may be gone already.
    void deliver(const QObject* editor, quint64 token)
    {
        const auto it = pending_.find(editor);
        if (it == pending_.end() || it->second.token != token) {
            return;
        }
        const Pending edit = it->second;
        pending_.erase(it);
        if (model_ && edit.index.isValid()) {
            model_->setData(edit.index, edit.text, Qt::EditRole);
        }
    }

    // A placeholder still waiting for its first label, abandoned with Escape,
    // never became a group or buddy: it goes rather than staying behind under
    // the placeholder label to be stored with the next upload.
    void dropAbandonedPlaceholder(const QVariant& id)
    {
        if (!model_ || !id.isValid()) {
            return;
        }
        BuddyTree::Node* node = model_->byId(id.value<BuddyTree::NodeId>());
        if (node && node->isPendingPlaceholder()) {
            model_->remove(node);
        }
    }

    QPointer<BuddyTree> model_;
    mutable std::map<const QObject*, Pending> pending_;
    mutable quint64 lastToken_ = 0;
};

// Shows the nodes it is given once per event-loop turn: each showing costs
// the view a layout of every row shown when rows were just added, so doing
// it at every node made a sign-on burst quadratic.
class ViewFollower : public QObject {
public:
    ViewFollower(QTreeView* view, BuddyTree* model)
        : QObject(view)
        , view_(view)
        , model_(model)
    {
        setObjectName(QLatin1StringView(FollowerName));
        timer_.setSingleShot(true);
        timer_.setInterval(0);
        connect(&timer_, &QTimer::timeout, this, &ViewFollower::flush);
    }

    // The view is to show index's node: its group is opened, and the view
    // scrolls to the last node asked for in this turn. A sign-on burst asks
    // for a node in every group; each of those groups opens. A node gone by
    // then is skipped.
    void revealLater(const QModelIndex& index)
    {
        const BuddyTree::Node* node = model_ ? model_->nodeFromIndex(index) : nullptr;
        if (!node) {
            return;
        }
        revealNodes_.push_back(node->id());
        if (!timer_.isActive()) {
            timer_.start();
        }
    }

    // Does what is pending now.
    void flush()
    {
        timer_.stop();
        const std::vector<BuddyTree::NodeId> nodes = std::move(revealNodes_);
        revealNodes_.clear();
        if (model_ && !nodes.empty()) {
            revealAll(nodes);
        }
    }

    void reveal(const QModelIndex& index)
    {
        for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) {
            view_->expand(up);
        }
        view_->scrollTo(index);
    }

private:
    // Opens the groups of every node still there, each group once however
    // many of its buddies came, and scrolls to the last node.
    void revealAll(const std::vector<BuddyTree::NodeId>& nodes)
    {
        std::unordered_set<BuddyTree::NodeId> opened;
        const BuddyTree::Node* last = nullptr;
        for (const BuddyTree::NodeId id : nodes) {
            const BuddyTree::Node* node = model_->byId(id);
            if (!node) {
                continue;
            }
            last = node;
            for (const BuddyTree::Node* up = node->parent(); up; up = up->parent()) {
                if (!opened.insert(up->id()).second) {
                    break; // this one and those above it are open already
                }
                view_->expand(model_->modelIndex(up));
            }
        }
        if (last) {
            view_->scrollTo(model_->modelIndex(last));
        }
    }

    QTreeView* view_;
    QPointer<BuddyTree> model_;
    QTimer timer_;
    std::vector<BuddyTree::NodeId> revealNodes_;
};

// Shows model in view through the tree's selection model; returns what
// shows the view's nodes, for the editing and the following to share.
ViewFollower* LinkView(QTreeView* view, BuddyTree* model, QItemSelectionModel* selection)
{
    if (view->model() == model) {
        view->setModel(nullptr);
    }
    view->setModel(model);
    // The view made a selection model of its own for the new model; the
    // tree's takes its place, and the view's goes.
    QItemSelectionModel* own = view->selectionModel();
    view->setSelectionModel(selection);
    if (own && own != selection && own->parent() == view) {
        delete own;
    }
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    return new ViewFollower(view, model);
}

} // namespace

void SetupEditableTree(QTreeView* view, BuddyTree* model, QItemSelectionModel* selection)
{
    LinkView(view, model, selection);
    model->setEditable(true);

    auto* delegate = new LabelDelegate(model, view);
    view->setItemDelegate(delegate);
    view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);

    // After the view's own connection (made by setItemDelegate), so the view
    // has let go of the editor when the edit is delivered.
    QObject::connect(
        delegate, &QAbstractItemDelegate::closeEditor, delegate, &LabelDelegate::editorClosed);
}

void OpenLabel(QTreeView* view, BuddyTree::NodeId node)
{
    auto* model = qobject_cast<BuddyTree*>(view->model());
    auto* follower
        = view->findChild<QObject*>(QLatin1StringView(FollowerName), Qt::FindDirectChildrenOnly);
    const QModelIndex index = model ? model->modelIndex(model->byId(node)) : QModelIndex();
    if (!index.isValid() || !follower) {
        return;
    }
    view->setFocus();
    // What is pending first, so nothing done later moves the view away from
    // the open editor.
    auto* shows = static_cast<ViewFollower*>(follower);
    shows->flush();
    shows->reveal(index);
    view->edit(index);
}

void SetupTree(QTreeView* view, BuddyTree* model, QItemSelectionModel* selection)
{
    ViewFollower* follower = LinkView(view, model, selection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A buddy row added is a buddy come online: the view shows them.
    QObject::connect(model, &QAbstractItemModel::rowsInserted, follower,
        [follower, model](const QModelIndex& parent, int first, int last) {
            if (!parent.isValid()) {
                return; // groups
            }
            for (int row = first; row <= last; ++row) {
                follower->revealLater(model->index(row, 0, parent));
            }
        });
}

} // namespace brindle
