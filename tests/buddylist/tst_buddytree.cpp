// The tree model: index order against display order, removal, the name
// indexes, the selection kept beside the tree in its selection model, the
// 16-bit limit, the item-model face and the label committed through it.

#include "buddylist/buddytree.h"
#include "buddylist/treeselection.h"
#include "protocol/toctext.h"
#include "treetext.h"

#include <algorithm>

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace brindle;
using namespace brindle::test;
using Node = BuddyTree::Node;
using Relation = BuddyTree::Relation;
using Kind = BuddyTree::Kind;
using namespace Qt::StringLiterals;

// Checks the tree through its public calls, mostly on a small five-node fixture whose display and
// index order are rendered as text and compared with expected strings. Each slot ending in _data
// fills a table, and Qt Test then runs the slot of the same name once per row, so each row builds
// its own tree and no state passes between cases. A seeded random run compares the name lookups
// with a plain walk over the indexes. The selection tests work on the tree, its selection object
// and the Qt selection model together, using signal spies to check what was announced and when.
// The rest covers the node limit, ids, data roles, label edits and picture keys.
class TestBuddyTree : public QObject {
    Q_OBJECT

private:
    // Groups A and B, A holding x, y, z as the loader places them (each new
    // buddy before the previous one): display A(z,y,x) B(), index A x y z B.
    struct Fixture {
        // Must stay the first member: the tester and the selection are both built on the tree, and
        // members are destroyed in reverse order, so the tree outlives them.
        BuddyTree tree;
        // Follows the model's signals from here on and fails the running test when an insertion,
        // removal or index breaks the item-model contract. Tests that use the fixture therefore
        // check more than their own comparisons.
        QAbstractItemModelTester tester { &tree,
            QAbstractItemModelTester::FailureReportingMode::QtTest };
        TreeSelection selection { tree };
        // Plain pointers to nodes owned by the tree. Once a test removes a node, its pointer here
        // may no longer be dereferenced.
        Node* a = nullptr;
        Node* x = nullptr;
        Node* y = nullptr;
        Node* z = nullptr;
        Node* b = nullptr;
        // The members above are ready before this body runs, so the tester and the selection see
        // each of the five rows arrive.
        Fixture()
        {
            a = tree.addTopLevel(QStringLiteral("A"), PictureCollapsed, PictureCollapsed);
            x = tree.add(a, Relation::Child, QStringLiteral("x"), NoPicture, NoPicture);
            // Each Previous puts the new buddy in front of the last one, so the display grows from
            // x to y,x to z,y,x while the indexes run on as 2, 3, 4.
            y = tree.add(x, Relation::Previous, QStringLiteral("y"), NoPicture, NoPicture);
            z = tree.add(y, Relation::Previous, QStringLiteral("z"), NoPicture, NoPicture);
            b = tree.add(
                a, Relation::Next, QStringLiteral("B"), PictureCollapsed, PictureCollapsed);
        }
        // Matches the exact label and gives the first hit, which is the one with the lowest index.
        // A label that no node carries gives nullptr, and the data tables use that to say "no
        // node".
        Node* byName(const QString& label) const
        {
            const auto found = tree.findByLabel(label);
            return found.empty() ? nullptr : found.front();
        }
    };

private Q_SLOTS:
    void indexOrderIsAdditionOrder()
    {
        Fixture f;
        QCOMPARE(DisplayText(f.tree), QStringLiteral("A(z,y,x) B()"));
        QCOMPARE(IndexText(f.tree), QStringLiteral("A x y z B"));
        const std::vector<Node*> expected { f.a, f.x, f.y, f.z, f.b };
        // Indexes count from 1 and the vector from 0, so index 1 is A at expected[0] and index 5
        // is B at expected[4]. Both directions of the mapping are checked.
        for (int i = 1; i <= 5; ++i) {
            QCOMPARE(f.tree.nodeAt(i), expected[size_t(i - 1)]);
            QCOMPARE(f.tree.indexOf(expected[size_t(i - 1)]), i);
        }
        // One step outside either end, 0 and count + 1, gives nullptr rather than a neighbouring
        // node.
        QCOMPARE(f.tree.nodeAt(0), nullptr);
        QCOMPARE(f.tree.nodeAt(6), nullptr);
        QVERIFY(f.a->isGroup());
        QVERIFY(!f.x->isGroup());
        QCOMPARE(f.x->parent(), f.a);
        // Own children in index order, not display order.
        QCOMPARE(f.tree.childrenInIndexOrder(f.a), (std::vector<Node*> { f.x, f.y, f.z }));
    }

    // Placing relative to a node lands in the display there, while the index
    // is always the last one.
    void placementRelations_data()
    {
        QTest::addColumn<QString>("relative");
        // The relation travels through the table as an int and is cast back in the test body.
        QTest::addColumn<int>("relation");
        QTest::addColumn<QString>("display");

        // Next to a group means after its whole subtree: N shows up behind A's closing bracket,
        // not among A's buddies.
        QTest::newRow("after group A") << "A" << int(Relation::Next) << "A(z,y,x) N() B()";
        QTest::newRow("before group A") << "A" << int(Relation::Previous) << "N() A(z,y,x) B()";
        QTest::newRow("child of B") << "B" << int(Relation::Child) << "A(z,y,x) B(N)";
        QTest::newRow("child of A goes last") << "A" << int(Relation::Child) << "A(z,y,x,N) B()";
        // Placed before y, N falls between z and y, since the display under A reads z,y,x.
        QTest::newRow("before buddy y") << "y" << int(Relation::Previous) << "A(z,N,y,x) B()";
        QTest::newRow("after buddy x") << "x" << int(Relation::Next) << "A(z,y,x,N) B()";
        // With no relative node the relation has no effect: even Child puts N at the end of the
        // top level.
        QTest::newRow("no relative: last top-level")
            << "" << int(Relation::Child) << "A(z,y,x) B() N()";
    }
    void placementRelations()
    {
        QFETCH(QString, relative);
        QFETCH(int, relation);
        QFETCH(QString, display);
        Fixture f;
        Node* n = f.tree.add(
            f.byName(relative), Relation(relation), QStringLiteral("N"), NoPicture, NoPicture);
        QVERIFY(n);
        QCOMPARE(DisplayText(f.tree), display);
        // The fixture holds five nodes, so the new one gets index 6 in each row, wherever it is
        // displayed.
        QCOMPARE(f.tree.indexOf(n), 6);
        QCOMPARE(IndexText(f.tree), QStringLiteral("A x y z B N"));
    }

    void removalTakesChildrenAndClosesGap_data()
    {
        QTest::addColumn<QString>("removed");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("index");
        // Names each node that must leave, descendants included. The expected count and the shift
        // of B's index are worked out from the length of this list.
        QTest::addColumn<QStringList>("gone");

        QTest::newRow("group with buddies")
            << "A"
            << "B()"
            << "B" << QStringList { u"A"_s, u"x"_s, u"y"_s, u"z"_s };
        QTest::newRow("middle buddy") << "y"
                                      << "A(z,x) B()"
                                      << "A x z B" << QStringList { u"y"_s };
        QTest::newRow("empty group") << "B"
                                     << "A(z,y,x)"
                                     << "A x y z" << QStringList { u"B"_s };
    }
    void removalTakesChildrenAndClosesGap()
    {
        QFETCH(QString, removed);
        QFETCH(QString, display);
        QFETCH(QString, index);
        QFETCH(QStringList, gone);
        Fixture f;
        // Ids are collected before the removal: afterwards the labels find nothing, and a removed
        // node can no longer be asked for its id.
        std::vector<BuddyTree::NodeId> goneIds;
        for (const QString& label : gone)
            goneIds.push_back(f.byName(label)->id());
        const BuddyTree::NodeId bId = f.b->id();
        const int bIndexBefore = f.tree.indexOf(f.b);

        f.tree.remove(f.byName(removed));

        QCOMPARE(DisplayText(f.tree), display);
        QCOMPARE(IndexText(f.tree), index);
        // Removing A takes four nodes and leaves 5 - 4 = 1; removing y leaves 4.
        QCOMPARE(f.tree.count(), 5 - int(gone.size()));
        for (BuddyTree::NodeId id : goneIds)
            QCOMPARE(f.tree.byId(id), nullptr);
        // The normalized name index must drop the children of a removed group too, not just the
        // group itself.
        for (const QString& label : gone)
            QVERIFY(f.tree.findAllNormalized(NameKey::of(label)).empty());
        // B was added last, so each removed node stood below it and its index falls by their
        // number: 5 to 1 when A goes, 5 to 4 when y goes. Its id and its address stay the same.
        if (!gone.contains(QStringLiteral("B"))) {
            QCOMPARE(f.tree.byId(bId), f.b);
            QCOMPARE(f.tree.indexOf(f.b), bIndexBefore - int(gone.size()));
        }
    }

    // The name indexes must give what a walk in index order gives, whatever
    // mix of adds, removals and relabels came before.
    void lookupsAgreeWithIndexOrderWalk()
    {
        BuddyTree tree;
        // The fixed seed replays the same sequence of operations on each run, so a failure can be
        // reproduced.
        QRandomGenerator rng(20240611);
        // The labels differ by case, spaces or a tab as well as by name, so an exact lookup and a
        // normalized one can give different lists for the same probe.
        const QStringList names { u"Bob"_s, u"bob"_s, u"B ob"_s, u"alice"_s, u"Alice "_s,
            u"carol"_s, u"x\ty"_s };
        for (int step = 0; step < 3000; ++step) {
            // Of ten values, 0 to 4 add, 5 and 6 remove, and 7 to 9 relabel. With fewer than three
            // nodes the step adds whatever was drawn, so the other two branches always have a node
            // to pick.
            const int op = rng.bounded(10);
            const QString name = names[rng.bounded(names.size())];
            if (op < 5 || tree.count() < 3) {
                // The qMax keeps the random bound above zero while the tree is empty. nodeAt(1)
                // then gives nullptr and the step falls through to a top-level add.
                Node* relative = tree.nodeAt(1 + rng.bounded(qMax(1, tree.count())));
                if (relative && rng.bounded(2))
                    tree.add(relative, Relation::Child, name, NoPicture, NoPicture);
                else
                    tree.addTopLevel(name, PictureCollapsed, PictureCollapsed);
            } else if (op < 7) {
                // bounded(n) gives 0 to n - 1, so adding 1 covers the valid indexes 1 to n.
                tree.remove(tree.nodeAt(1 + rng.bounded(tree.count())));
            } else {
                tree.setLabel(tree.nodeAt(1 + rng.bounded(tree.count())), name);
            }
            // The full comparison is costly, so it runs only at steps 0, 50 and so on up to 2950,
            // which makes 60 times.
            if (step % 50 != 0)
                continue;
            for (const QString& probe : names) {
                const QString key = NameKey::of(probe).text();
                std::vector<Node*> walkNormalized;
                std::vector<Node*> walkExact;
                // The reference lists are built from nodeAt and the labels alone, without the name
                // lookups under test. Walking upwards also fixes the expected order, lowest index
                // first.
                for (int i = 1; i <= tree.count(); ++i) {
                    Node* n = tree.nodeAt(i);
                    QCOMPARE(tree.indexOf(n), i);
                    if (NameKey::of(n->label()).text() == key)
                        walkNormalized.push_back(n);
                    if (n->label() == probe)
                        walkExact.push_back(n);
                }
                QCOMPARE(tree.findAllNormalized(NameKey::of(probe)), walkNormalized);
                QCOMPARE(tree.findByLabel(probe), walkExact);
                QCOMPARE(tree.findFirst(NameKey::of(probe)),
                    walkNormalized.empty() ? nullptr : walkNormalized[0]);
                // Each kind finds its own nodes only, in the same order.
                for (const Kind kind : { Kind::Group, Kind::Buddy }) {
                    // Takes the list by value, so filtering for one kind leaves the walk's result
                    // whole for the other kind and for the exact lookup. Erasing keeps the
                    // remaining nodes in index order.
                    const auto ofKind = [kind](std::vector<Node*> nodes) {
                        std::erase_if(nodes, [kind](const Node* n) { return n->kind() != kind; });
                        return nodes;
                    };
                    const std::vector<Node*> same = ofKind(walkNormalized);
                    QCOMPARE(tree.findAllNormalized(NameKey::of(probe), kind), same);
                    QCOMPARE(tree.findByLabel(probe, kind), ofKind(walkExact));
                    QCOMPARE(
                        tree.findFirst(NameKey::of(probe), kind), same.empty() ? nullptr : same[0]);
                }
            }
        }
    }

    void relabelMovesBetweenNames()
    {
        Fixture f;
        // X and x share a normalized key but differ as exact labels, so the rename must join B to
        // x in one index and keep them apart in the other.
        f.tree.setLabel(f.b, QStringLiteral("X"));
        // Lowest index first: x (index 2) before the renamed B (index 5).
        QCOMPARE(f.tree.findAllNormalized(NameKey::of(u"x")), (std::vector<Node*> { f.x, f.b }));
        QCOMPARE(f.tree.findByLabel(QStringLiteral("X")), std::vector<Node*> { f.b });
        QVERIFY(f.tree.findByLabel(QStringLiteral("B")).empty());
        // x was the first entry under the shared key. Once it moves away, the lookup must fall to
        // B, the next one in index order.
        f.tree.setLabel(f.x, QStringLiteral("q"));
        QCOMPARE(f.tree.findFirst(NameKey::of(u"X")), f.b);
    }

    // The selection model's current row, when its node goes, moves by the
    // tree's rule (never to a neighbour, as the selection model alone would
    // do), before the rows go.
    void selectionAfterRemoval_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("removed");
        QTest::addColumn<QString>("after");
        // Whether currentChanged is expected at all; a removal elsewhere must not send it.
        QTest::addColumn<bool>("signalled");

        QTest::newRow("selected buddy: its group") << "y"
                                                   << "y"
                                                   << "A" << true;
        QTest::newRow("selected group: none") << "A"
                                              << "A"
                                              << "" << true;
        // The parent that would take over the selection is leaving as well, so nothing is left to
        // select.
        QTest::newRow("buddy of removed group: none") << "z"
                                                      << "A"
                                                      << "" << true;
        QTest::newRow("elsewhere: unchanged") << "B"
                                              << "y"
                                              << "B" << false;
        QTest::newRow("nothing selected") << ""
                                          << "A"
                                          << "" << false;
    }
    void selectionAfterRemoval()
    {
        QFETCH(QString, selected);
        QFETCH(QString, removed);
        QFETCH(QString, after);
        QFETCH(bool, signalled);
        Fixture f;
        // Selected before the spy exists, so that the change made here is not counted with those
        // caused by the removal.
        f.selection.select(f.byName(selected));
        QItemSelectionModel* selection = f.selection.model();
        QSignalSpy spy(selection, &QItemSelectionModel::currentChanged);
        // Where the current row stood when the selection model said it moved.
        QList<bool> rowsPresent;
        // Kept only as an address to ask the tree about, since the node itself does not survive
        // the removal.
        const Node* gone = f.byName(removed);
        // Records, at the moment of the signal, whether the node was still in the tree. Looking
        // after remove() returns would be too late to tell the order.
        connect(selection, &QItemSelectionModel::currentChanged, &f.tree,
            [&] { rowsPresent << f.tree.contains(gone); });
        // Looked up before the removal; the rows of the table name only nodes that stay, or none.
        Node* expected = f.byName(after);

        f.tree.remove(f.byName(removed));

        QCOMPARE(f.selection.selectedNode(), expected);
        QCOMPARE(selection->currentIndex(), f.tree.modelIndex(expected));
        QCOMPARE(selection->selectedRows(),
            expected ? QModelIndexList { f.tree.modelIndex(expected) } : QModelIndexList {});
        // Exactly one signal: the current row goes straight to its new place, with no stop at a
        // neighbouring row that would show as a second one.
        QCOMPARE(spy.size(), signalled ? 1 : 0);
        if (signalled) {
            QCOMPARE(spy.at(0).at(0).value<QModelIndex>(), f.tree.modelIndex(expected));
            QCOMPARE(rowsPresent, QList<bool> { true });
        }
    }

    // A current row that is not selected (a view moved its focus there, or
    // the user deselected it) is no selection: its node leaving clears the
    // current row and selects nothing, and the selection elsewhere stays.
    void unselectedCurrentRowLeaves_data()
    {
        QTest::addColumn<QString>("selected");
        // Separate from the selected column, because these cases need a current row that is not
        // the selected one.
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("removed");

        QTest::newRow("current buddy removed, group selected") << "B"
                                                               << "y"
                                                               << "y";
        QTest::newRow("current buddy's group removed") << ""
                                                       << "z"
                                                       << "A";
        QTest::newRow("current group removed, nothing selected") << ""
                                                                 << "A"
                                                                 << "A";
    }
    void unselectedCurrentRowLeaves()
    {
        QFETCH(QString, selected);
        QFETCH(QString, current);
        QFETCH(QString, removed);
        Fixture f;
        QItemSelectionModel* selection = f.selection.model();
        f.selection.select(f.byName(selected));
        // NoUpdate moves only the current index and leaves the selected rows alone, so in the
        // first case B stays selected while y becomes current.
        selection->setCurrentIndex(
            f.tree.modelIndex(f.byName(current)), QItemSelectionModel::NoUpdate);
        // Null even where B is selected, because the selected node is the current one only while
        // its own row is selected.
        QCOMPARE(f.selection.selectedNode(), nullptr);
        Node* stays = f.byName(selected);

        f.tree.remove(f.byName(removed));

        // Here the current row does not pass to the group, as it would if the removed buddy had
        // been selected.
        QVERIFY(!selection->currentIndex().isValid());
        QCOMPARE(f.selection.selectedNode(), nullptr);
        QCOMPARE(selection->selectedRows(),
            stays ? QModelIndexList { f.tree.modelIndex(stays) } : QModelIndexList {});
    }

    // The selection is what the selection model holds, however it was
    // changed: the node at the current index while its row is selected. A
    // row shows its selected picture while selected, and the views hear of
    // every change of it.
    void selectionLivesInTheSelectionModel()
    {
        Fixture f;
        // The first picture is for the unselected row and the second for the selected one. They
        // must differ, or the picture checks below could not tell the two states apart.
        f.tree.setImages(f.x, PictureAway, PictureIdle);
        f.tree.setImages(f.y, PictureAway, PictureIdle);
        QItemSelectionModel* selection = f.selection.model();
        QCOMPARE(selection->model(), &f.tree);
        const QModelIndex x = f.tree.modelIndex(f.x);
        const QModelIndex y = f.tree.modelIndex(f.y);
        // Created after the pictures are set, so it counts only the changes made by selecting.
        QSignalSpy changed(&f.tree, &QAbstractItemModel::dataChanged);
        // Gives the node at the top-left index of each dataChanged since the last call, then
        // empties the spy, so each check covers only the steps after the previous one.
        const auto changedRows = [&] {
            QList<const Node*> rows;
            for (const QList<QVariant>& signal : std::as_const(changed))
                rows << f.tree.nodeFromIndex(signal.at(0).value<QModelIndex>());
            changed.clear();
            return rows;
        };

        f.selection.select(f.x);
        QCOMPARE(selection->currentIndex(), x);
        QCOMPARE(selection->selectedRows(), QModelIndexList { x });
        QCOMPARE(x.data(BuddyTree::PictureRole).toInt(), int(PictureIdle));
        QCOMPARE(changedRows(), QList<const Node*> { f.x });

        // Deselected, as a ctrl-click does: the current row stays, the
        // selection is gone.
        selection->select(x, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        QCOMPARE(f.selection.selectedNode(), nullptr);
        QCOMPARE(selection->currentIndex(), x);
        QCOMPARE(x.data(BuddyTree::PictureRole).toInt(), int(PictureAway));
        QCOMPARE(changedRows(), QList<const Node*> { f.x });

        // The current row moved without selecting, as a view's focus does.
        selection->setCurrentIndex(y, QItemSelectionModel::NoUpdate);
        QCOMPARE(f.selection.selectedNode(), nullptr);
        QCOMPARE(y.data(BuddyTree::PictureRole).toInt(), int(PictureAway));

        // Selected through the selection model, as a click does.
        selection->setCurrentIndex(
            y, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QCOMPARE(f.selection.selectedNode(), f.y);
        QCOMPARE(y.data(BuddyTree::PictureRole).toInt(), int(PictureIdle));
        // The spy was not emptied after the focus move above, so this also proves that moving the
        // current row without selecting reported no change.
        QCOMPARE(changedRows(), QList<const Node*> { f.y });

        // From one row to another: both are drawn again.
        f.selection.select(f.x);
        QCOMPARE(f.selection.selectedNode(), f.x);
        QCOMPARE(y.data(BuddyTree::PictureRole).toInt(), int(PictureAway));
        QList<const Node*> rows = changedRows();
        // Sorted on both sides, so the two rows may be reported in either order.
        std::sort(rows.begin(), rows.end());
        QList<const Node*> both { f.x, f.y };
        std::sort(both.begin(), both.end());
        QCOMPARE(rows, both);

        // A node of another tree, or one gone, changes nothing.
        BuddyTree other;
        f.selection.select(other.addTopLevel(QStringLiteral("O"), 1, 1));
        QCOMPARE(f.selection.selectedNode(), f.x);

        f.selection.select(nullptr);
        QCOMPARE(f.selection.selectedNode(), nullptr);
        QVERIFY(!selection->currentIndex().isValid());
        QVERIFY(!selection->hasSelection());
        // The attempt with the other tree's node falls into this span too: x being the only row
        // listed shows that it announced nothing.
        QCOMPARE(changedRows(), QList<const Node*> { f.x });

        // Emptying the tree empties the selection.
        f.selection.select(f.z);
        f.tree.clear();
        QCOMPARE(f.selection.selectedNode(), nullptr);
        QVERIFY(!selection->currentIndex().isValid());
        QVERIFY(!selection->hasSelection());
    }

    void fullTreeRefusesAndNothingWraps()
    {
        BuddyTree tree;
        QSignalSpy fullSpy(&tree, &BuddyTree::full);
        Node* group = tree.addTopLevel(QStringLiteral("G"), PictureCollapsed, PictureCollapsed);
        // Starts at 2 because the group is already node 1, so the loop ends with exactly MaxNodes
        // nodes in the tree.
        for (int i = 2; i <= BuddyTree::MaxNodes; ++i)
            QVERIFY(tree.add(group, Relation::Child, QStringLiteral("b") + QString::number(i),
                NoPicture, NoPicture));
        // 32767 is the largest value of a signed 16-bit integer, so one more index would wrap to a
        // negative number in that type.
        QCOMPARE(tree.count(), 32767);
        QCOMPARE(fullSpy.size(), 0);

        QCOMPARE(tree.addTopLevel(QStringLiteral("H"), 1, 1), nullptr);
        QCOMPARE(tree.add(group, Relation::Child, QStringLiteral("c"), 0, 0), nullptr);
        // One signal per refused add, from the top-level call and the relative one alike.
        QCOMPARE(fullSpy.size(), 2);
        QCOMPARE(tree.count(), 32767);
        QCOMPARE(tree.indexOf(tree.nodeAt(32767)), 32767);
        // A refused node must leave no trace in the name index, where it would be found without
        // being in the tree.
        QVERIFY(tree.findFirst(NameKey::of(u"H")) == nullptr);

        // Index 2 is the first buddy, which has no children, so exactly one place becomes free.
        // The later nodes move down by one and the new node takes index 32767 again.
        tree.remove(tree.nodeAt(2));
        Node* again = tree.add(group, Relation::Child, QStringLiteral("c"), 0, 0);
        QVERIFY(again);
        QCOMPARE(tree.indexOf(again), 32767);
    }

    void idsAreNeverReused()
    {
        BuddyTree tree;
        // The same label is used for each add, so only the id can tell the three nodes apart.
        Node* first = tree.addTopLevel(QStringLiteral("A"), 1, 1);
        const BuddyTree::NodeId firstId = first->id();
        tree.remove(first);
        Node* second = tree.addTopLevel(QStringLiteral("A"), 1, 1);
        const BuddyTree::NodeId secondId = second->id();
        QVERIFY(secondId != firstId);
        QCOMPARE(tree.byId(firstId), nullptr);
        tree.clear();
        QCOMPARE(tree.count(), 0);
        QCOMPARE(tree.byId(secondId), nullptr);
        Node* third = tree.addTopLevel(QStringLiteral("A"), 1, 1);
        // Would fail if clear() started the ids over at the first one. Indexes do start over, as
        // the check for index 1 shows.
        QVERIFY(third->id() > firstId);
        QCOMPARE(tree.findFirst(NameKey::of(u"a")), third);
        QCOMPARE(tree.indexOf(third), 1);
    }

    // The views read labels, pictures (by the selection) and flags here.
    void itemModelFace()
    {
        Fixture f;
        // Turns the picture number into text, so the decoration shows which number the model asked
        // for.
        f.tree.setPictureProvider(
            [](int picture) { return QVariant(QStringLiteral("pic") + QString::number(picture)); });
        f.tree.setImages(f.x, PictureAway, PictureIdle);

        // Model rows follow the display, z, y, x under A, so x is row 2 here although its tree
        // index is also 2 for a different reason: it was added second.
        const QModelIndex ax = f.tree.index(2, 0, f.tree.index(0, 0));
        QCOMPARE(f.tree.nodeFromIndex(ax), f.x);
        QCOMPARE(ax.data().toString(), QStringLiteral("x"));
        QCOMPARE(ax.data(Qt::EditRole).toString(), QStringLiteral("x"));
        // Unselected, x shows its first picture, PictureAway, which is 4. Selecting it below
        // brings the second one, PictureIdle, which is 5.
        QCOMPARE(ax.data(Qt::DecorationRole).toString(), QStringLiteral("pic4"));
        QCOMPARE(ax.data(BuddyTree::PictureRole).toInt(), 4);
        // y has NoPicture, and the model then gives no decoration at all instead of the provider's
        // text for 0.
        QVERIFY(!f.tree.modelIndex(f.y).data(Qt::DecorationRole).isValid());
        QCOMPARE(f.tree.rowCount(), 2);
        QCOMPARE(f.tree.rowCount(f.tree.modelIndex(f.a)), 3);
        QCOMPARE(f.tree.parent(ax), f.tree.modelIndex(f.a));

        QSignalSpy changed(&f.tree, &QAbstractItemModel::dataChanged);
        f.selection.select(f.x);
        QCOMPARE(ax.data(Qt::DecorationRole).toString(), QStringLiteral("pic5"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).value<QModelIndex>(), ax);
        // The third argument of dataChanged lists the changed roles. A view may skip redrawing the
        // icon if the decoration role is absent from it.
        QVERIFY(changed.at(0).at(2).value<QList<int>>().contains(Qt::DecorationRole));

        f.tree.setLabel(f.x, QStringLiteral("Xavier"));
        // One more signal on top of the one from the selection, so a relabel announces itself
        // exactly once.
        QCOMPARE(changed.size(), 2);
        QCOMPARE(ax.data().toString(), QStringLiteral("Xavier"));

        QVERIFY(!(f.tree.flags(ax) & Qt::ItemIsEditable));
        f.tree.setEditable(true);
        QVERIFY(f.tree.flags(ax) & Qt::ItemIsEditable);
    }

    // The window's looks: asked with the node, the role and the picture
    // shown, and used only when they say something; a refresh reaches
    // every row.
    void looksOverTheModelsOwn()
    {
        Fixture f;
        f.tree.setPictureProvider(
            [](int picture) { return QVariant(QStringLiteral("pic") + QString::number(picture)); });
        // Placed after the picture provider and before the look provider, so that the signals
        // counted below begin with those of setLookProvider.
        QSignalSpy changed(&f.tree, &QAbstractItemModel::dataChanged);
        // An empty QVariant means no opinion, and the model then falls back to its own answer;
        // this provider speaks only for y.
        f.tree.setLookProvider([](const Node& node, int role, int picture) -> QVariant {
            if (node.label() != u"y")
                return {};
            if (role == Qt::DecorationRole)
                return QString(QStringLiteral("marked pic") + QString::number(picture));
            if (role == Qt::ForegroundRole)
                return QStringLiteral("grey");
            if (role == Qt::ToolTipRole)
                return QStringLiteral("No notifications");
            // A trap: if the model asked the provider for any other role, this text would turn up
            // in the display or font checks below.
            return QStringLiteral("asked for another role");
        });
        const QModelIndex ay = f.tree.modelIndex(f.y);
        // The provider is asked even for a node with NoPicture and receives 0, so a look can add a
        // picture where the model alone shows none.
        QCOMPARE(ay.data(Qt::DecorationRole).toString(), QStringLiteral("marked pic0"));
        QCOMPARE(ay.data(Qt::ForegroundRole).toString(), QStringLiteral("grey"));
        QCOMPARE(ay.data(Qt::ToolTipRole).toString(), QStringLiteral("No notifications"));
        QCOMPARE(ay.data().toString(), QStringLiteral("y"));
        QCOMPARE(ay.data(Qt::FontRole), QVariant());
        const QModelIndex aa = f.tree.modelIndex(f.a);
        // The provider stays silent for A, so the picture provider's answer for PictureCollapsed,
        // which is 1, comes through.
        QCOMPARE(aa.data(Qt::DecorationRole).toString(), QStringLiteral("pic1"));
        QVERIFY(!aa.data(Qt::ForegroundRole).isValid());

        // Set, and refreshed: the top level and every group's rows.
        for (const int round : { 1, 2 }) {
            QCOMPARE(changed.size(), 2 * round);
            const QList<QVariant> rows = changed.at(changed.size() - 1);
            // The last signal spans A's rows in display order, from z at the top to x at the
            // bottom.
            QCOMPARE(rows.at(0).value<QModelIndex>(), f.tree.modelIndex(f.z));
            QCOMPARE(rows.at(1).value<QModelIndex>(), f.tree.modelIndex(f.x));
            QVERIFY(rows.at(2).value<QList<int>>().contains(Qt::ForegroundRole));
            f.tree.refreshLooks();
        }
    }

    // A label typed in place goes to the committer while the node still
    // carries its old one; setData says whether it was taken, and a refusal
    // is told with its reason. The model never relabels the node itself.
    void labelCommittedThroughTheCommitter_data()
    {
        QTest::addColumn<bool>("committer");
        QTest::addColumn<QString>("refusal"); // empty: taken
        QTest::newRow("taken") << true << "";
        QTest::newRow("refused") << true << "Item can not be nothing.";
        QTest::newRow("no committer") << false << "";
    }
    void labelCommittedThroughTheCommitter()
    {
        QFETCH(bool, committer);
        QFETCH(QString, refusal);
        Fixture f;
        f.tree.setEditable(true);
        QStringList commits;
        if (committer) {
            // The committer answers with nullopt to take the text, or with the reason for refusing
            // it.
            f.tree.setLabelCommitter(
                [&](BuddyTree::NodeId node, const QString& text) -> std::optional<QString> {
                    // Reads the label during the commit, which shows that the node still has its
                    // old one at that moment.
                    commits << QString::number(node) + u' ' + text + u" over "
                            + f.tree.byId(node)->label();
                    if (refusal.isEmpty())
                        return std::nullopt;
                    return refusal;
                });
        }
        QSignalSpy refused(&f.tree, &BuddyTree::labelEditRefused);
        QSignalSpy changed(&f.tree, &QAbstractItemModel::dataChanged);

        const bool taken = f.tree.setData(f.tree.modelIndex(f.y), QStringLiteral("Yolanda"));

        // Without a committer the edit fails as well, but silently: there is no reason to tell, so
        // no refusal signal is expected in that case.
        QCOMPARE(taken, committer && refusal.isEmpty());
        QCOMPARE(commits,
            committer ? QStringList { QString::number(f.y->id()) + u" Yolanda over y"_s }
                      : QStringList {});
        // Holds for the taken case too. This committer only records the text, so the label stays y
        // and no dataChanged is sent.
        QCOMPARE(f.y->label(), QStringLiteral("y"));
        QCOMPARE(changed.size(), 0);
        QCOMPARE(refused.size(), refusal.isEmpty() ? 0 : 1);
        if (!refusal.isEmpty()) {
            QCOMPARE(refused.at(0).at(0).value<BuddyTree::NodeId>(), f.y->id());
            QCOMPARE(refused.at(0).at(1).toString(), refusal);
        }
        // Only the edit role edits.
        QVERIFY(!f.tree.setData(f.tree.modelIndex(f.y), QStringLiteral("Y"), Qt::DisplayRole));
        // The display-role call must not have reached the committer, so the number of commits is
        // unchanged.
        QCOMPARE(commits.size(), committer ? 1 : 0);
    }

    // The commit may take the node out of the tree (a refused placeholder
    // goes): the refusal still names it.
    void commitRemovingTheNode()
    {
        Fixture f;
        // Saved now, because the committer destroys the node and f.z can no longer be read
        // afterwards.
        const BuddyTree::NodeId z = f.z->id();
        // Removes the node while setData is still running, so setData must not touch the node
        // after the committer returns and has to report the refusal by the id it took earlier.
        f.tree.setLabelCommitter([&](BuddyTree::NodeId node, const QString&) {
            f.tree.remove(f.tree.byId(node));
            return std::optional<QString>(QStringLiteral("gone"));
        });
        QSignalSpy refused(&f.tree, &BuddyTree::labelEditRefused);
        QVERIFY(!f.tree.setData(f.tree.modelIndex(f.z), QStringLiteral("zed")));
        QVERIFY(!f.tree.byId(z));
        QCOMPARE(refused.size(), 1);
        QCOMPARE(refused.at(0).at(0).value<BuddyTree::NodeId>(), z);
    }

    void pictureKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("picture");
        QTest::newRow("Collapsed") << "Collapsed" << 1;
        QTest::newRow("Expanded") << "Expanded" << 2;
        QTest::newRow("Away") << "Away" << 4;
        // A key without a picture gives 0, the same value as NoPicture, so a caller cannot tell an
        // unknown key from no picture.
        QTest::newRow("unknown") << "Online" << 0;
        QTest::newRow("empty") << "" << 0;
    }
    void pictureKeys()
    {
        QFETCH(QString, key);
        QFETCH(int, picture);
        QCOMPARE(PictureByKey(key), picture);
    }
};

// Runs the slots under a QCoreApplication, without a GUI application, so nothing in these tests
// may need a window or a pixmap. The moc include below is needed because the Q_OBJECT class is
// declared in a .cpp file.
QTEST_GUILESS_MAIN(TestBuddyTree)
#include "tst_buddytree.moc"
