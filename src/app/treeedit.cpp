#include "app/treeedit.h"

#include "buddylist/buddytree.h"

#include <memory>

#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeView>

namespace brindle {

namespace {

const char* const EditedNodeProperty = "brindleEditedNode";

// The default editor, tagged with the node it edits, so that an edit given up
// with Escape can still tell which node it was about after the view let go.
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
        if (editor) {
            if (const BuddyTree::Node* node = model_->nodeFromIndex(index)) {
                editor->setProperty(EditedNodeProperty, QVariant::fromValue(node->id()));
            }
        }
        return editor;
    }

private:
    BuddyTree* model_;
};

} // namespace

void SetupEditableTree(QTreeView* view, BuddyTree* model)
{
    // While the model adds, removes or resets rows, the view's selection model
    // moves its own current index about; those moves are not the user's and
    // must not reach the model, which decides the selection itself. The guard
    // is connected before the view sees the model so it runs first.
    auto changing = std::make_shared<int>(0);
    const auto begin = [changing] { ++*changing; };
    const QPointer<QTreeView> guardedView(view);
    const auto end = [changing, guardedView, model] {
        if (--*changing > 0 || !guardedView) {
            return;
        }
        // Show the model's selection as it stands after the change.
        QItemSelectionModel* selection = guardedView->selectionModel();
        const QModelIndex current = model->modelIndex(model->selected());
        if (!current.isValid()) {
            selection->clear();
        } else if (!selection->isSelected(current) || selection->currentIndex() != current) {
            selection->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect);
        }
    };
    QObject::connect(model, &QAbstractItemModel::rowsAboutToBeInserted, view, begin);
    QObject::connect(model, &QAbstractItemModel::rowsInserted, view, end);
    QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, view, begin);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, view, end);
    QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, view, begin);
    QObject::connect(model, &QAbstractItemModel::modelReset, view, end);
    QObject::connect(model, &QAbstractItemModel::layoutAboutToBeChanged, view, begin);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, view, end);

    if (view->model() == model) {
        view->setModel(nullptr);
    }
    view->setModel(model);
    model->setEditable(true);

    auto* delegate = new LabelDelegate(model, view);
    view->setItemDelegate(delegate);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);

    // A placeholder still waiting for its first label, abandoned with Escape,
    // never became a group or buddy: it goes rather than staying behind
    // under the placeholder label. Connected after the view's own handler, so
    // the editor is already closed.
    QObject::connect(delegate, &QAbstractItemDelegate::closeEditor, view,
        [model](QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
            if (hint != QAbstractItemDelegate::RevertModelCache || !editor) {
                return;
            }
            const QVariant id = editor->property(EditedNodeProperty);
            if (!id.isValid()) {
                return;
            }
            BuddyTree::Node* node = model->byId(id.value<BuddyTree::NodeId>());
            if (node && node->isPendingPlaceholder()) {
                model->remove(node);
            }
        });

    // The view's selection, as the user changes it, becomes the model's.
    QItemSelectionModel* selection = view->selectionModel();
    QObject::connect(
        selection, &QItemSelectionModel::selectionChanged, view, [changing, selection, model] {
            if (*changing > 0) {
                return;
            }
            const QModelIndexList rows = selection->selectedRows();
            model->select(rows.isEmpty() ? nullptr : model->nodeFromIndex(rows.first()));
        });

    // The model's selection, as the editing commands change it, becomes the
    // view's.
    QObject::connect(model, &BuddyTree::selectionChanged, view, [view](const QModelIndex& current) {
        QItemSelectionModel* sel = view->selectionModel();
        if (!current.isValid()) {
            sel->clear();
        } else if (sel->currentIndex() != current || !sel->isSelected(current)) {
            sel->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect);
        }
    });

    QObject::connect(model, &BuddyTree::focusRequested, view, [view] { view->setFocus(); });

    const auto reveal = [view](const QModelIndex& index) {
        for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) {
            view->expand(up);
        }
        view->scrollTo(index);
    };
    QObject::connect(model, &BuddyTree::visibleRequested, view, reveal);
    QObject::connect(
        model, &BuddyTree::labelEditRequested, view, [view, reveal](const QModelIndex& index) {
            if (!index.isValid()) {
                return;
            }
            view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
            reveal(index);
            view->edit(index);
        });
}

} // namespace brindle
