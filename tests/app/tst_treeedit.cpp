// In-place editing of the buddy-list tree in a real tree view, driven like a
// user: the buttons' handlers, typing, Return, Escape, double-click, F2.
#include "app/treeedit.h"
#include "buddylist/editor.h"
#include "support/fakes.h"
#include "support/transcript.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWidget>

using namespace brindle;
using namespace brindle::test;

namespace {

// A window holding the view and one more widget to move the focus to, with
// the editor wired as the session and the main window wire it: the label
// typed in place is committed through the tree as the session commits it,
// and a refused one shows the error box as the window does: modal, holding
// the commit until the user presses OK, which happens as soon as the box
// runs its event loop. The buttons' edits are carried out, a rejection shown
// and a placed label opened as the window's handlers do.
struct Bench {
    Transcript wire;
    FakeHost ui { &wire.sender };
    BuddyLists lists { ui };
    BuddyListEditor editor { lists };
    BuddyTree& tree = lists.storedList();
    TreeSelection& selection = lists.storedSelection();
    int finished = 0;
    // "<typed> while labelled <label the node had when the commit was called>"
    QStringList reported;
    // The reasons of the rejected edits, each shown in a box.
    QStringList rejections;
    QWidget window;
    QTreeView* view = new QTreeView(&window);
    QPushButton* other = new QPushButton(QStringLiteral("other"), &window);

    Bench()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(view);
        layout->addWidget(other);
        SetupEditableTree(view, &tree, selection.model());
        tree.setLabelCommitter(
            [this](BuddyTree::NodeId node, const QString& text) -> std::optional<QString> {
                ++finished;
                const BuddyTree::Node* edited = tree.byId(node);
                reported << text + QStringLiteral(" while labelled ")
                        + (edited ? edited->label() : QStringLiteral("(gone)"));
                const EditResult result = ui.carry(lists, editor.labelEditFinished(node, text));
                if (result.isRejected())
                    return result.reason();
                return std::nullopt;
            });
        QObject::connect(&tree, &BuddyTree::labelEditRefused, &window,
            [this](BuddyTree::NodeId, const QString& reason) { showRejection(reason); });
        lists.loadConfig(QStringLiteral("{m \ng friends\nb bob\nb amy\ng work\n}"));
        view->expandAll();
        window.show();
    }

    // An editor still open is closed by the teardown; nobody listens then.
    ~Bench()
    {
        QObject::disconnect(&tree, nullptr, &window, nullptr);
        tree.setLabelCommitter({});
    }

    // "+ Group", "+ Buddy", " delete" and the upload timer's tick.
    EditResult addGroup() { return click(editor.addGroup()); }
    EditResult addBuddy() { return click(editor.addBuddy()); }
    void deleteSelected() { ui.carry(lists, editor.deleteSelected()); }
    void storeList() { ui.storeList(lists); }

    EditResult click(const ListEdit& edit)
    {
        const EditResult result = ui.carry(lists, edit);
        if (result.isRejected())
            showRejection(result.reason());
        else if (result.labelToOpen() != 0)
            OpenLabel(view, result.labelToOpen());
        return result;
    }

    void showRejection(const QString& reason)
    {
        rejections << reason;
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), reason, QMessageBox::Ok);
        QTimer::singleShot(0, &box, [&box] { QTest::keyClick(&box, Qt::Key_Enter); });
        box.exec();
    }

    BuddyTree::Node* find(const QString& label)
    {
        const auto nodes = tree.findByLabel(label);
        return nodes.empty() ? nullptr : nodes.front();
    }
    // The open label editor: a visible line edit in the view (a closed one
    // is hidden at once and deleted later).
    QLineEdit* lineEditor() const
    {
        const auto edits = view->viewport()->findChildren<QLineEdit*>();
        for (QLineEdit* edit : edits) {
            if (edit->isVisible())
                return edit;
        }
        return nullptr;
    }
    QPoint centre(const BuddyTree::Node* node) const
    {
        return view->visualRect(tree.modelIndex(node)).center();
    }
};

QByteArray StoreList(const char* config)
{
    return Cmd(QByteArray("toc_set_config ") + config);
}

} // namespace

class TestTreeEdit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void newGroupTypedAndStored();
    void doubleClickRenamesBuddy();
    void f2AndLeavingCommit();
    void commitWhenSelectionMoves();
    void escapeKeepsLabel();
    void escapeDropsNewPlaceholder();
    void rejectedPlaceholderLeavesView();
    void selectionFollowsBothWays();
    void deletedSelectionMovesToGroup();
    void viewFollowsOncePerTurn();
    void requestForRemovedNodeIsSkipped();
    void burstOpensEveryGroup();
    void onlineSelectionFollowsBothWays();
    void loadLeavesFocus();
};

// The handler runs once the view has let go of its editor, even when it
// removes the edited node; the view then has nothing to complain about.
void TestTreeEdit::init()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral("closeEditor")));
}

// The whole path: "+ Group", type a name, Return, then the tick stores it.
void TestTreeEdit::newGroupTypedAndStored()
{
    Bench b;
    QVERIFY(QTest::qWaitForWindowActive(&b.window));
    b.selection.select(b.find(QStringLiteral("Work")));

    b.addGroup();
    QTRY_VERIFY(b.lineEditor());
    QLineEdit* edit = b.lineEditor();
    QCOMPARE(edit->text(), NewGroupLabel);
    QCOMPARE(b.view->currentIndex(), b.tree.modelIndex(b.find(NewGroupLabel)));

    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("Co Workers"));
    QTest::keyClick(edit, Qt::Key_Return);

    QTRY_COMPARE(b.finished, 1);
    QVERIFY(!b.lineEditor());
    QVERIFY(b.find(QStringLiteral("Co Workers")));
    QVERIFY(!b.find(NewGroupLabel));
    QVERIFY(b.rejections.isEmpty());
    EXPECT_NOTHING_SENT(b.wire);
    QCOMPARE(b.ui.storesScheduled, 1);

    b.storeList();
    EXPECT_SENT(b.wire, StoreList("{m \ng friends\nb bob\nb amy\ng work\ng coworkers\n}"));
    EXPECT_NOTHING_SENT(b.wire);
}

// While the edit is open and when it is committed, the node carries its old
// label; the handler decides.
void TestTreeEdit::doubleClickRenamesBuddy()
{
    Bench b;
    QVERIFY(QTest::qWaitForWindowActive(&b.window));
    BuddyTree::Node* bob = b.find(QStringLiteral("bob"));

    QTest::mouseClick(b.view->viewport(), Qt::LeftButton, {}, b.centre(bob));
    QCOMPARE(b.selection.selectedNode(), bob);
    QTest::mouseDClick(b.view->viewport(), Qt::LeftButton, {}, b.centre(bob));
    QTRY_VERIFY(b.lineEditor());
    QLineEdit* edit = b.lineEditor();
    QCOMPARE(edit->text(), QStringLiteral("bob"));

    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("rob"));
    QTest::keyClick(edit, Qt::Key_Return);

    QTRY_COMPARE(b.finished, 1);
    QCOMPARE(b.reported, (QStringList { QStringLiteral("rob while labelled bob") }));
    QCOMPARE(bob->label(), QStringLiteral("rob"));
    QCOMPARE(b.view->model()->data(b.tree.modelIndex(bob)).toString(), QStringLiteral("rob"));
    EXPECT_SENT(b.wire, Cmd("toc_add_buddy rob"));
    EXPECT_NOTHING_SENT(b.wire);
}

void TestTreeEdit::f2AndLeavingCommit()
{
    Bench b;
    QVERIFY(QTest::qWaitForWindowActive(&b.window));
    BuddyTree::Node* work = b.find(QStringLiteral("Work"));
    QTest::mouseClick(b.view->viewport(), Qt::LeftButton, {}, b.centre(work));
    QCOMPARE(b.selection.selectedNode(), work);

    QTest::keyClick(b.view, Qt::Key_F2);
    QTRY_VERIFY(b.lineEditor());
    QLineEdit* edit = b.lineEditor();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("Jobs"));
    // Leaving the editor commits what was typed.
    b.other->setFocus();

    QTRY_COMPARE(b.finished, 1);
    QCOMPARE(work->label(), QStringLiteral("Jobs"));
    QVERIFY(!b.lineEditor());
    EXPECT_NOTHING_SENT(b.wire);
    QCOMPARE(b.ui.storesScheduled, 1);
}

// The model's selection moves while a label is open (a config text being
// loaded selects where it ended): the view commits the typed text on its own,
// and it still reaches the commit, once the view is done with the editor.
void TestTreeEdit::commitWhenSelectionMoves()
{
    Bench b;
    QVERIFY(QTest::qWaitForWindowActive(&b.window));
    BuddyTree::Node* bob = b.find(QStringLiteral("bob"));
    QTest::mouseClick(b.view->viewport(), Qt::LeftButton, {}, b.centre(bob));
    QTest::keyClick(b.view, Qt::Key_F2);
    QTRY_VERIFY(b.lineEditor());
    b.lineEditor()->selectAll();
    QTest::keyClicks(b.lineEditor(), QStringLiteral("rob"));

    b.selection.select(b.find(QStringLiteral("Work")));
    QCOMPARE(b.finished, 0);

    QTRY_COMPARE(b.finished, 1);
    QCOMPARE(b.reported, (QStringList { QStringLiteral("rob while labelled bob") }));
    QCOMPARE(bob->label(), QStringLiteral("rob"));
    QVERIFY(!b.lineEditor());
    EXPECT_SENT(b.wire, Cmd("toc_add_buddy rob"));
    EXPECT_NOTHING_SENT(b.wire);
}

void TestTreeEdit::escapeKeepsLabel()
{
    Bench b;
    QVERIFY(QTest::qWaitForWindowActive(&b.window));
    BuddyTree::Node* amy = b.find(QStringLiteral("amy"));
    QSignalSpy refused(&b.tree, &BuddyTree::labelEditRefused);

    QTest::mouseClick(b.view->viewport(), Qt::LeftButton, {}, b.centre(amy));
    QTest::keyClick(b.view, Qt::Key_F2);
    QTRY_VERIFY(b.lineEditor());
    QLineEdit* edit = b.lineEditor();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("zed"));
    QTest::keyClick(edit, Qt::Key_Escape);

    QTRY_VERIFY(!b.lineEditor());
    QCoreApplication::processEvents();
    QCOMPARE(refused.count(), 0);
    QCOMPARE(b.finished, 0);
    QCOMPARE(amy->label(), QStringLiteral("amy"));
    QCOMPARE(b.tree.byId(amy->id()), amy);
    QCOMPARE(b.ui.storesScheduled, 0);
    EXPECT_NOTHING_SENT(b.wire);
}

// A placeholder abandoned with Escape never got a label: it leaves the tree
// rather than being stored as "New Buddy" with the next upload.
void TestTreeEdit::escapeDropsNewPlaceholder()
{
    Bench b;
    QVERIFY(QTest::qWaitForWindowActive(&b.window));
    b.selection.select(b.find(QStringLiteral("Friends")));
    QVERIFY(!b.addBuddy().isRejected());
    QTRY_VERIFY(b.lineEditor());
    const BuddyTree::NodeId placeholder = b.find(NewBuddyLabel)->id();
    QTest::keyClick(b.lineEditor(), Qt::Key_Escape);

    QTRY_VERIFY(!b.tree.byId(placeholder));
    QCOMPARE(b.finished, 0);
    QCOMPARE(b.selection.selectedNode(), b.find(QStringLiteral("Friends")));
    QCOMPARE(b.view->currentIndex(), b.tree.modelIndex(b.find(QStringLiteral("Friends"))));
    QVERIFY(b.rejections.isEmpty());
    EXPECT_NOTHING_SENT(b.wire);
}

// The placeholder's own label, committed unchanged, is refused and the
// placeholder removed while the view shows it; the view goes on working.
void TestTreeEdit::rejectedPlaceholderLeavesView()
{
    Bench b;
    QVERIFY(QTest::qWaitForWindowActive(&b.window));
    b.selection.select(b.find(QStringLiteral("amy")));
    QVERIFY(!b.addBuddy().isRejected());
    QTRY_VERIFY(b.lineEditor());
    QTest::keyClick(b.lineEditor(), Qt::Key_Return);

    QTRY_COMPARE(b.finished, 1);
    QCOMPARE(b.rejections, QStringList { QStringLiteral("\"New Buddy\"Already exists.") });
    QVERIFY(b.ui.errors.isEmpty());
    QVERIFY(!b.find(NewBuddyLabel));
    QCOMPARE(b.tree.count(), 4);

    // The next placeholder opens as usual.
    QVERIFY(!b.addBuddy().isRejected());
    QTRY_VERIFY(b.lineEditor());
    QCOMPARE(b.lineEditor()->text(), NewBuddyLabel);
    QTest::keyClicks(b.lineEditor(), QStringLiteral("cy"));
    QTest::keyClick(b.lineEditor(), Qt::Key_Return);
    QTRY_COMPARE(b.finished, 2);
    QVERIFY(b.find(QStringLiteral("cy")));
    EXPECT_SENT(b.wire, Cmd("toc_add_buddy cy"));
    EXPECT_NOTHING_SENT(b.wire);
}

// The view works on the model's own selection model: the user's click is
// the model's selection at once, and so is a selection the model makes.
void TestTreeEdit::selectionFollowsBothWays()
{
    Bench b;
    QVERIFY(QTest::qWaitForWindowActive(&b.window));
    QCOMPARE(b.view->selectionModel(), b.selection.model());
    BuddyTree::Node* amy = b.find(QStringLiteral("amy"));
    BuddyTree::Node* work = b.find(QStringLiteral("Work"));

    // The user's click selects in the model, and the next placement follows.
    QTest::mouseClick(b.view->viewport(), Qt::LeftButton, {}, b.centre(amy));
    QCOMPARE(b.selection.selectedNode(), amy);
    QTest::keyClick(b.view, Qt::Key_Down);
    QCOMPARE(b.selection.selectedNode(), b.find(QStringLiteral("bob")));
    // A ctrl-click on the selected row leaves nothing selected.
    QTest::mouseClick(b.view->viewport(), Qt::LeftButton, Qt::ControlModifier,
        b.centre(b.find(QStringLiteral("bob"))));
    QCOMPARE(b.selection.selectedNode(), nullptr);
    QVERIFY(!b.addBuddy().isRejected());
    QTRY_VERIFY(b.lineEditor());
    QCOMPARE(b.find(NewBuddyLabel)->parent(), b.find(QStringLiteral("Friends")));
    QTest::keyClick(b.lineEditor(), Qt::Key_Escape);
    QTRY_VERIFY(!b.find(NewBuddyLabel));

    // The model's selection shows in the view at once.
    b.selection.select(work);
    QCOMPARE(b.view->currentIndex(), b.tree.modelIndex(work));
    QCOMPARE(b.view->selectionModel()->selectedRows(), QModelIndexList { b.tree.modelIndex(work) });
    b.selection.select(nullptr);
    QVERIFY(b.view->selectionModel()->selectedRows().isEmpty());
}

void TestTreeEdit::deletedSelectionMovesToGroup()
{
    Bench b;
    QVERIFY(QTest::qWaitForWindowActive(&b.window));
    BuddyTree::Node* friends = b.find(QStringLiteral("Friends"));
    QTest::mouseClick(
        b.view->viewport(), Qt::LeftButton, {}, b.centre(b.find(QStringLiteral("bob"))));

    b.deleteSelected();

    // The view would move to a neighbour; the model's rule (the group) wins.
    QCOMPARE(b.selection.selectedNode(), friends);
    QCOMPARE(b.view->currentIndex(), b.tree.modelIndex(friends));
    QCOMPARE(
        b.view->selectionModel()->selectedRows(), QModelIndexList { b.tree.modelIndex(friends) });
    EXPECT_SENT(b.wire, Cmd("toc_remove_buddy \"bob\""));
    EXPECT_SENT(b.wire, StoreList("{m \ng friends\nb amy\ng work\n}"));
    EXPECT_NOTHING_SENT(b.wire);

    // Deleting the group leaves nothing selected: "+ Group" appends.
    b.deleteSelected();
    QCOMPARE(b.selection.selectedNode(), nullptr);
    QVERIFY(!b.view->selectionModel()->hasSelection());
    b.addGroup();
    QTRY_VERIFY(b.lineEditor());
    QCOMPARE(b.tree.topLevel().back(), b.find(NewGroupLabel));
}

// A list load moves the view once, to where the load ended, however many
// nodes it places; in the online view the buddies added in one turn are
// shown at the next: their group opens and the view scrolls to the last one.
void TestTreeEdit::viewFollowsOncePerTurn()
{
    Bench b;
    QVERIFY(QTest::qWaitForWindowActive(&b.window));
    QSignalSpy moves(b.view->selectionModel(), &QItemSelectionModel::currentChanged);
    QString text = QStringLiteral("{m \ng friends\nb bob\nb amy\ng work\n");
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("b b%1\n").arg(i);
    b.lists.loadConfig(text + QLatin1Char('}'));

    BuddyTree::Node* placedLast = b.find(QStringLiteral("b199"));
    QCOMPARE(moves.size(), 1);
    QCOMPARE(b.view->currentIndex(), b.tree.modelIndex(placedLast));
    QCOMPARE(b.view->selectionModel()->selectedRows(),
        QModelIndexList { b.tree.modelIndex(placedLast) });
    // The user's click still reaches the selection at once.
    BuddyTree::Node* amy = b.find(QStringLiteral("amy"));
    b.view->expand(b.tree.modelIndex(b.find(QStringLiteral("Friends"))));
    b.view->scrollTo(b.tree.modelIndex(amy));
    QTest::mouseClick(b.view->viewport(), Qt::LeftButton, {}, b.centre(amy));
    QCOMPARE(b.selection.selectedNode(), amy);
    QCOMPARE(moves.size(), 2);

    // The online view: the buddies added in one turn are shown at the next,
    // their group opened and the view scrolled to the last one, without
    // moving the selection.
    BuddyTree& online = b.lists.onlineList();
    QTreeView onlineView;
    SetupTree(&onlineView, &online, b.lists.onlineSelection().model());
    onlineView.resize(200, 120);
    onlineView.show();
    QVERIFY(QTest::qWaitForWindowExposed(&onlineView));
    BuddyTree::Node* onlineWork = online.findFirst(NameKey::of(u"Work"), BuddyTree::Kind::Group);
    QSignalSpy onlineMoves(onlineView.selectionModel(), &QItemSelectionModel::currentChanged);
    BuddyTree::Node* last = nullptr;
    for (int i = 0; i < 200; ++i) {
        last = online.add(onlineWork, BuddyTree::Relation::Child, QStringLiteral("b%1").arg(i),
            NoPicture, NoPicture);
    }
    QVERIFY(!onlineView.isExpanded(online.modelIndex(onlineWork)));
    QTRY_VERIFY(onlineView.isExpanded(online.modelIndex(onlineWork)));
    QVERIFY(onlineView.viewport()->rect().contains(onlineView.visualRect(online.modelIndex(last))));
    QCOMPARE(onlineMoves.size(), 0);
    // Groups added are not followed.
    onlineView.scrollToTop();
    BuddyTree::Node* added = nullptr;
    for (int i = 0; i < 50; ++i)
        added
            = online.addTopLevel(QStringLiteral("G%1").arg(i), PictureCollapsed, PictureCollapsed);
    QCoreApplication::processEvents();
    QVERIFY(
        !onlineView.viewport()->rect().contains(onlineView.visualRect(online.modelIndex(added))));
}

// A buddy added and removed within the same turn is not looked for; the
// view shows where the selection went.
void TestTreeEdit::requestForRemovedNodeIsSkipped()
{
    Bench b;
    BuddyTree& online = b.lists.onlineList();
    TreeSelection& selection = b.lists.onlineSelection();
    QTreeView view;
    SetupTree(&view, &online, selection.model());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    BuddyTree::Node* work = online.findFirst(NameKey::of(u"Work"), BuddyTree::Kind::Group);
    BuddyTree::Node* gone = online.add(
        work, BuddyTree::Relation::Child, QStringLiteral("gone"), NoPicture, NoPicture);
    selection.select(gone);
    online.remove(gone);
    QCOMPARE(selection.selectedNode(), work);

    QTRY_COMPARE(view.currentIndex(), online.modelIndex(work));
    QCOMPARE(view.selectionModel()->selectedRows(), QModelIndexList { online.modelIndex(work) });
}

// The online tree's view (not editable) after a sign-on burst: every group
// that received a buddy in that turn opens, the view scrolls to the last
// buddy, and a group whose only new buddy left again in the same turn stays
// closed.
void TestTreeEdit::burstOpensEveryGroup()
{
    Bench b;
    BuddyTree& online = b.lists.onlineList();
    QTreeView view;
    SetupTree(&view, &online, b.lists.onlineSelection().model());
    view.resize(200, 120);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.editTriggers(), QAbstractItemView::NoEditTriggers);

    BuddyTree::Node* family = online.addTopLevel(QStringLiteral("Family"), NoPicture, NoPicture);
    BuddyTree::Node* quiet = online.addTopLevel(QStringLiteral("Quiet"), NoPicture, NoPicture);
    const std::vector<BuddyTree::Node*> groups { online.nodeAt(1), online.nodeAt(2), family };
    QCOMPARE(groups[0]->label(), QStringLiteral("Friends"));
    QCOMPARE(groups[1]->label(), QStringLiteral("Work"));
    QCoreApplication::processEvents();

    BuddyTree::Node* last = nullptr;
    for (int i = 0; i < 60; ++i) {
        last = online.add(groups[std::size_t(i % 3)], BuddyTree::Relation::Child,
            QStringLiteral("b%1").arg(i), NoPicture, NoPicture);
    }
    BuddyTree::Node* gone = online.add(
        quiet, BuddyTree::Relation::Child, QStringLiteral("gone"), NoPicture, NoPicture);
    online.remove(gone);
    for (const BuddyTree::Node* group : groups) {
        QVERIFY(!view.isExpanded(online.modelIndex(group)));
    }

    QTRY_VERIFY(view.viewport()->rect().contains(view.visualRect(online.modelIndex(last))));
    for (const BuddyTree::Node* group : groups) {
        QVERIFY2(view.isExpanded(online.modelIndex(group)), qPrintable(group->label()));
    }
    QVERIFY(!view.isExpanded(online.modelIndex(quiet)));
}

// The online view and its model share one selection, as the buddy-list
// tree's do: a click selects in the model, a selection made by the model (a
// load selects the group it ended on, one the online tree already holds)
// shows in the view.
void TestTreeEdit::onlineSelectionFollowsBothWays()
{
    Bench b;
    BuddyTree& online = b.lists.onlineList();
    TreeSelection& selection = b.lists.onlineSelection();
    QTreeView view;
    SetupTree(&view, &online, selection.model());
    view.resize(200, 120);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    BuddyTree::Node* friends = online.nodeAt(1);
    BuddyTree::Node* work = online.nodeAt(2);

    QTest::mouseClick(
        view.viewport(), Qt::LeftButton, {}, view.visualRect(online.modelIndex(friends)).center());
    QCOMPARE(selection.selectedNode(), friends);

    b.lists.loadConfig(QStringLiteral("{m \ng work\n}"));
    QCOMPARE(online.count(), 2);
    QCOMPARE(selection.selectedNode(), work);
    QCOMPARE(view.currentIndex(), online.modelIndex(work));
    QCOMPARE(view.selectionModel()->selectedRows(), QModelIndexList { online.modelIndex(work) });
}

// A list loads at every sign-on while the user may be typing in another
// box: neither view takes the focus, on the first load or a later one; a
// placed label takes it.
void TestTreeEdit::loadLeavesFocus()
{
    Bench b;
    QTreeView onlineView(&b.window);
    b.window.layout()->addWidget(&onlineView);
    SetupTree(&onlineView, &b.lists.onlineList(), b.lists.onlineSelection().model());
    QVERIFY(QTest::qWaitForWindowActive(&b.window));
    b.other->setFocus();
    QTRY_VERIFY(b.other->hasFocus());

    b.lists.loadConfig(QStringLiteral("{m 1\ng Friends\nb bob\nb carol\ng Work\nb dave\n}"));
    b.lists.loadConfig(QStringLiteral("{m 1\ng Friends\nb bob\ng Family\nb erin\n}"));
    QCoreApplication::processEvents();
    QVERIFY(b.find(QStringLiteral("erin")));
    QVERIFY(b.other->hasFocus());

    b.addGroup();
    QTRY_VERIFY(b.lineEditor());
    QTRY_VERIFY(b.lineEditor()->hasFocus());
    QTest::keyClick(b.lineEditor(), Qt::Key_Escape);
}

QTEST_MAIN(TestTreeEdit)
#include "tst_treeedit.moc"
