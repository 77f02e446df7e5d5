// FindNode, the two placements and the window's groupadd/buddyadd as the
// config reader drives them.

#include "buddylist/buddylists.h"
#include "treetext.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace brindle;
using namespace brindle::test;
using namespace Qt::StringLiterals;
using Node = BuddyTree::Node;
using Relation = BuddyTree::Relation;

namespace {

// Both trees watched by the model tester while the lists are driven.
struct Lists {
    // Members are built in the order declared and destroyed in reverse. The host therefore exists
    // before the lists that are given it, and both testers are gone before the lists whose trees
    // they point to.
    FakeHost ui;
    BuddyLists lists { ui };
    // In QtTest mode a broken model rule, such as a bad parent or row count during an insert,
    // fails the running test by itself. Every test that uses this struct thus checks the model
    // signals as well as its own comparisons.
    QAbstractItemModelTester setupTester { &lists.storedList(),
        QAbstractItemModelTester::FailureReportingMode::QtTest };
    QAbstractItemModelTester onlineTester { &lists.onlineList(),
        QAbstractItemModelTester::FailureReportingMode::QtTest };

    // Feeds config lines the way the sign-on does.
    void load(const QString& text) { lists.loadConfig(text); }
    // Gives the first node found with the label, or null when there is none. The data rows rely on
    // the null: an empty cursor or selection column finds no node, and the null is passed on as
    // "no node here".
    Node* setupNode(const QString& label) const
    {
        const auto found = lists.storedList().findByLabel(label);
        return found.empty() ? nullptr : found.front();
    }
};

// A tree built from labels: a label starting with "-" is a buddy of the
// group above it, placed as its last child.
void Fill(BuddyTree& tree, const QStringList& labels)
{
    // Stays null until the first group label is read, so a list has to open with a group. Each
    // node is added in list order and takes the next index: the label at position k of the list
    // gets index k + 1, which is how the data rows arrive at their expected indexes.
    Node* group = nullptr;
    for (const QString& label : labels) {
        if (label.startsWith(QLatin1Char('-')))
            tree.add(group, Relation::Child, label.mid(1), NoPicture, NoPicture);
        else
            group = tree.addTopLevel(label, PictureCollapsed, PictureCollapsed);
    }
}

} // namespace

class TestBuddyLists : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void findNodeMatching_data()
    {
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("group"); // the kind looked for: a group, else a buddy
        QTest::addColumn<int>("foundIndex"); // 0: no match

        // Three buddies whose names differ in case and in the blank between the words, at indexes
        // 2, 3 and 4. Looking for "John Doe" gives 2 although the label at 3 is spelled exactly
        // so, because names are compared as keys without spaces or case, and the lower index is
        // taken.
        const QStringList people { u"Friends"_s, u"-johndoe"_s, u"-John Doe"_s, u"-John\tDoe"_s };
        QTest::newRow("spaces removed from the text") << people << "John Doe" << false << 2;
        QTest::newRow("case ignored") << people << "JOHNDOE" << false << 2;
        QTest::newRow("spaces removed from labels")
            << QStringList { u"G"_s, u"-John Doe"_s } << "johndoe" << false << 2;
        // Only the space character is dropped from a key. A tab stays in it, so the tabbed text
        // equals neither the spaced label nor the joined one.
        QTest::newRow("tab takes part")
            << QStringList { u"G"_s, u"-John Doe"_s, u"-johndoe"_s } << "John\tDoe" << false << 0;
        QTest::newRow("lowest index wins")
            << QStringList { u"G"_s, u"-amy"_s, u"H"_s, u"-Amy"_s } << "AMY" << false << 2;
        QTest::newRow("groups too") << QStringList { u"co workers"_s } << "CoWorkers" << true << 1;
        QTest::newRow("empty tree") << QStringList {} << "amy" << false << 0;
        QTest::newRow("no such name") << people << "jane" << false << 0;
        // Indexes are Bob 1, alice 2, Friends 3, bob 4. The first and last nodes share a key but
        // differ in kind, so the search has to pass over a node of the wrong kind and go on
        // instead of stopping at the first equal name: a buddy search for "bob" gives 4, a group
        // search gives 1.
        const QStringList bobs { u"Bob"_s, u"-alice"_s, u"Friends"_s, u"-bob"_s };
        QTest::newRow("a buddy past a group of his name") << bobs << "bob" << false << 4;
        QTest::newRow("a group before a buddy of its name") << bobs << "BOB" << true << 1;
        QTest::newRow("a group is no buddy") << bobs << "friends" << false << 0;
        QTest::newRow("a buddy is no group") << bobs << "alice" << true << 0;
        QTest::newRow("a group past a buddy of its name")
            << QStringList { u"G"_s, u"-work"_s, u"Work"_s } << "work" << true << 3;
    }
    // Checks two ways of looking up the same name against each other: the yes or no from FindNode
    // and the node from findFirst.
    void findNodeMatching()
    {
        QFETCH(QStringList, labels);
        QFETCH(QString, text);
        QFETCH(bool, group);
        QFETCH(int, foundIndex);
        BuddyTree tree;
        Fill(tree, labels);
        // Called with no action, FindNode is a pure question, so the labels and their order have
        // to be the same after it.
        const QString before = IndexText(tree);
        const BuddyTree::Kind kind = group ? BuddyTree::Kind::Group : BuddyTree::Kind::Buddy;

        QCOMPARE(FindNode(tree, NameKey::of(text), kind), foundIndex != 0);

        QCOMPARE(IndexText(tree), before);
        // Rows without a match have index 0. Indexes start at 1, so nodeAt(0) has to give null
        // here, the same as findFirst gives when nothing fits.
        QCOMPARE(tree.findFirst(NameKey::of(text), kind), tree.nodeAt(foundIndex));
    }

    // Every row starts from A(x,y) B(w) C(). The kind is matched before anything is done, so the
    // last two rows use a name that does exist, but as the other kind, and expect the tree
    // untouched.
    void findNodeRemoveAndRelabel_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("group"); // the kind looked for
        QTest::addColumn<bool>("remove");
        QTest::addColumn<QString>("newLabel");
        QTest::addColumn<QString>("index");
        QTest::addColumn<QString>("display");

        // Index order: A x y B w C
        QTest::newRow("remove group with buddies") << "a" << true << true << ""
                                                   << "B w C"
                                                   << "B(w) C()";
        QTest::newRow("remove buddy") << "Y" << false << true << ""
                                      << "A x B w C"
                                      << "A(x) B(w) C()";
        QTest::newRow("relabel the first match") << "X" << false << false << "Rex"
                                                 << "A Rex y B w C"
                                                 << "A(Rex,y) B(w) C()";
        QTest::newRow("no match changes nothing") << "q" << false << true << ""
                                                  << "A x y B w C"
                                                  << "A(x,y) B(w) C()";
        QTest::newRow("a buddy's name removes no group") << "x" << true << true << ""
                                                         << "A x y B w C"
                                                         << "A(x,y) B(w) C()";
        QTest::newRow("a group's name relabels no buddy") << "c" << false << false << "Rex"
                                                          << "A x y B w C"
                                                          << "A(x,y) B(w) C()";
    }
    void findNodeRemoveAndRelabel()
    {
        QFETCH(QString, text);
        QFETCH(bool, group);
        QFETCH(bool, remove);
        QFETCH(QString, newLabel);
        QFETCH(QString, index);
        QFETCH(QString, display);
        BuddyTree tree;
        QAbstractItemModelTester tester(
            &tree, QAbstractItemModelTester::FailureReportingMode::QtTest);
        Fill(tree, { u"A"_s, u"-x"_s, u"-y"_s, u"B"_s, u"-w"_s, u"C"_s });
        // Held across the call to see its index follow the removals. No row removes or relabels C,
        // so the pointer stays good. Removing A takes x and y with it and moves C from 6 to 3;
        // removing y moves it from 6 to 5; in the other rows it stays at 6.
        Node* c = tree.nodeAt(6);

        FindNode(tree, NameKey::of(text), group ? BuddyTree::Kind::Group : BuddyTree::Kind::Buddy,
            remove ? OnFound::Remove : OnFound::Relabel, newLabel);

        QCOMPARE(IndexText(tree), index);
        QCOMPARE(DisplayText(tree), display);
        QCOMPARE(tree.indexOf(c), tree.count()); // the last node moved up with the gap
    }

    // A new group goes directly after the selected group. A selected buddy stands for the group it
    // is in: w is in B, so the new group comes between B and C.
    void placeGroupNode_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("display");

        // Display A(x,y) B(w) C(); index order A x y B w C.
        QTest::newRow("nothing selected: last") << ""
                                                << "A(x,y) B(w) C() New Group()";
        QTest::newRow("group: after it") << "A"
                                         << "A(x,y) New Group() B(w) C()";
        QTest::newRow("buddy: after its group") << "w"
                                                << "A(x,y) B(w) New Group() C()";
        QTest::newRow("last group") << "C"
                                    << "A(x,y) B(w) C() New Group()";
    }
    void placeGroupNode()
    {
        QFETCH(QString, selected);
        QFETCH(QString, display);
        BuddyTree tree;
        QAbstractItemModelTester tester(
            &tree, QAbstractItemModelTester::FailureReportingMode::QtTest);
        Fill(tree, { u"A"_s, u"-x"_s, u"-y"_s, u"B"_s, u"-w"_s, u"C"_s });
        TreeSelection selection(tree);
        // No node has an empty label, so the row with an empty column selects null and covers the
        // case of nothing selected.
        const auto sel = tree.findByLabel(selected);
        selection.select(sel.empty() ? nullptr : sel.front());

        // The selection is both input and output: it decides the place, and afterwards it is on
        // the new node.
        Node* n = PlaceGroupNode(tree, selection);

        QVERIFY(n);
        QCOMPARE(DisplayText(tree), display);
        // Six nodes exist before the call, so the new one gets 7 wherever it is shown. Index order
        // records when a node was added, display order where it was put, and code that uses one
        // must not count on the other.
        QCOMPARE(tree.indexOf(n), 7);
        QCOMPARE(n->label(), u"New Group"_s);
        QCOMPARE(n->image(), 1);
        QCOMPARE(n->selectedImage(), 1);
        QVERIFY(n->isGroup());
        // Placing a node does not mark it as waiting for a name. The caller does that with
        // setPendingPlaceholder, as pendingPlaceholderIsReopened below shows.
        QVERIFY(!n->isPendingPlaceholder());
        QCOMPARE(selection.selectedNode(), n);
    }

    // Unlike a group, which goes after the selection, a buddy goes before a selected buddy. With y
    // selected in A(x,y) the result is A(x,New Buddy,y). With a group selected there is no buddy
    // to go before, so it becomes the last child.
    void placeBuddyNode_data()
    {
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("display");

        const QStringList ab { u"A"_s, u"-x"_s, u"-y"_s, u"B"_s, u"-w"_s };
        QTest::newRow("nothing selected: last child of index 1") << ab << ""
                                                                 << "A(x,y,New Buddy) B(w)";
        QTest::newRow("group: its last child") << ab << "B"
                                               << "A(x,y) B(w,New Buddy)";
        QTest::newRow("buddy: directly before it") << ab << "y"
                                                   << "A(x,New Buddy,y) B(w)";
        QTest::newRow("first buddy") << ab << "x"
                                     << "A(New Buddy,x,y) B(w)";
        QTest::newRow("empty group") << QStringList { u"E"_s } << "E"
                                     << "E(New Buddy)";
    }
    void placeBuddyNode()
    {
        QFETCH(QStringList, labels);
        QFETCH(QString, selected);
        QFETCH(QString, display);
        BuddyTree tree;
        QAbstractItemModelTester tester(
            &tree, QAbstractItemModelTester::FailureReportingMode::QtTest);
        Fill(tree, labels);
        TreeSelection selection(tree);
        const auto sel = tree.findByLabel(selected);
        selection.select(sel.empty() ? nullptr : sel.front());

        Node* n = PlaceBuddyNode(tree, selection);

        QVERIFY(n);
        QCOMPARE(DisplayText(tree), display);
        // The index is again the last one, even for the row where the node is shown first in its
        // group.
        QCOMPARE(tree.indexOf(n), tree.count());
        QCOMPARE(n->label(), u"New Buddy"_s);
        QCOMPARE(n->image(), 0);
        QCOMPARE(n->selectedImage(), 0);
        QCOMPARE(selection.selectedNode(), n);
    }

    // Index 1 need not be the first group shown.
    void placeBuddyWithoutSelectionUsesIndexOne()
    {
        BuddyTree tree;
        TreeSelection selection(tree);
        // A is added first and gets index 1; Z is added second and gets index 2 but is shown
        // before A. The buddy still goes to A, so "index 1" must not be replaced by the first
        // top-level node on display.
        Node* a = tree.addTopLevel(u"A"_s, 1, 1);
        tree.add(a, Relation::Previous, u"Z"_s, 1, 1);
        Node* n = PlaceBuddyNode(tree, selection);
        QCOMPARE(n->parent(), a);
        QCOMPARE(DisplayText(tree), u"Z() A(New Buddy)"_s);
        BuddyTree empty;
        TreeSelection none(empty);
        // With no node at all there is no group to put the buddy in, and the result is null.
        // Callers have to check for it.
        QCOMPARE(PlaceBuddyNode(empty, none), nullptr);
    }

    // Spaces are cut from both ends, then the first character is made a capital and the rest
    // small. The order matters: in " q " the first character would otherwise be a space and the q
    // would stay small.
    void capitalizedName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("capitalized");
        QTest::newRow("two spaces before, one after") << "  my FRIENDS "
                                                      << "My friends";
        QTest::newRow("one each side") << " my FRIENDS "
                                       << "My friends";
        QTest::newRow("lower") << "buddies"
                               << "Buddies";
        QTest::newRow("stored form") << " coworkers"
                                     << "Coworkers";
        QTest::newRow("no separating space") << "Buddies"
                                             << "Buddies";
        // Only spaces are trimmed, not white space in general, so QString::trimmed() would be the
        // wrong tool: it would also remove the carriage return here and the tab in the next row.
        QTest::newRow("carriage return stays") << " Buddies\r"
                                               << "Buddies\r";
        QTest::newRow("tab is not trimmed") << "\tFriends"
                                            << "\tfriends";
        // The first character uses up the capital even if it has no case. The digit stays as it is
        // and the S of the second word still becomes small; the tab in the row above has the same
        // effect on its F.
        QTest::newRow("digit first") << "2nd Shift"
                                     << "2nd shift";
        QTest::newRow("one letter") << " q "
                                    << "Q";
        // Letter case within ISO-8859-1 only: a capital outside that set
        // would reach the wire as "?", and "ß" would grow into "SS".
        QTest::newRow("micro sign stays") << "µsic"
                                          << "µsic";
        // QtTest reads plain literals for a QString column as UTF-8, so this file has to stay
        // saved as UTF-8 or the accented rows compare the wrong characters.
        QTest::newRow("sharp s stays") << "ßball"
                                       << "ßball";
        QTest::newRow("y with diaeresis stays") << "ÿes"
                                                << "ÿes";
        QTest::newRow("a grave") << "àbc"
                                 << "Àbc";
        QTest::newRow("thorn") << "þing"
                               << "Þing";
        // Latin-1 small letters lie 0x20 above their capitals, but ÷ (0xF7) and × (0xD7) sit at
        // the same distance inside those ranges and are signs. Shifting by range alone would turn
        // one into the other; this row guards the first character and the next row the rest of the
        // name.
        QTest::newRow("division sign stays") << "÷ x"
                                             << "÷ x";
        QTest::newRow("capitals after the first") << "éCOLE ÀÉÞ ×"
                                                  << "École àéþ ×";
        // Three letters that do have another case in Unicode. They stay as they are both in the
        // first place, where a capital would be made, and after it, where small letters would be.
        QTest::newRow("beyond Latin-1 left alone") << "ǆ İ Σ"
                                                   << "ǆ İ Σ";
        QTest::newRow("spaces only") << "   "
                                     << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void capitalizedName()
    {
        QFETCH(QString, name);
        QFETCH(QString, capitalized);
        QCOMPARE(CapitalizedName(name), capitalized);
    }

    // groupadd places by the cursor it is given and moves it; the selection
    // has no part in it.
    void groupaddOnEmptyTrees()
    {
        Lists l;
        // A default cursor points at no node in either tree. It holds one place per tree, since
        // the two trees have separate nodes.
        LoadCursor at;
        QVERIFY(l.lists.groupadd(u"  my FRIENDS "_s, at));
        for (const BuddyTree* tree : { &l.lists.storedList(), &l.lists.onlineList() }) {
            QCOMPARE(DisplayText(*tree), u"My friends()"_s);
            QCOMPARE(tree->nodeAt(1)->image(), 1);
            QCOMPARE(tree->nodeAt(1)->selectedImage(), 1);
        }
        QCOMPARE(l.lists.storedSelection().selectedNode(), nullptr);
        QCOMPARE(l.lists.onlineSelection().selectedNode(), nullptr);
        // The cursor keeps node ids rather than pointers or indexes, one for the stored tree and
        // one for the online tree, and each has to name the group just added to its own tree.
        QCOMPARE(at.stored(), l.lists.storedList().nodeAt(1)->id());
        QCOMPARE(at.online(), l.lists.onlineList().nodeAt(1)->id());
    }

    void groupaddAfterCursorBuddysGroup()
    {
        Lists l;
        l.load(u"g A\nb x\ng B\n"_s);
        BuddyTree& stored = l.lists.storedList();
        // Selection and cursor disagree on purpose: B is selected while the cursor is on x. C
        // lands after A, the group of x, so only the cursor can have decided it; by the selection
        // it would have come after B.
        l.lists.storedSelection().select(l.setupNode(u"B"_s));
        LoadCursor at(l.setupNode(u"x"_s), l.lists.onlineList().nodeAt(1));
        QVERIFY(l.lists.groupadd(u"c"_s, at));
        QCOMPARE(DisplayText(stored), u"A(x) C() B()"_s);
        QCOMPARE(IndexText(stored), u"A x B C"_s);
        QCOMPARE(DisplayText(l.lists.onlineList()), u"A() C() B()"_s);
        QCOMPARE(at.stored(), l.setupNode(u"C"_s)->id());
        QCOMPARE(l.lists.storedSelection().selectedNode(), l.setupNode(u"B"_s));
    }

    // A buddy name is only trimmed of spaces at its ends. Its capitals and inner spaces are kept,
    // whereas groupadd also changes the case of a group name.
    void buddyaddTrimsSpacesOnly_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("label");
        QTest::newRow("inner space and case kept") << " Bob Smith "
                                                   << "Bob Smith";
        QTest::newRow("stored form") << " johndoe"
                                     << "johndoe";
        QTest::newRow("no separating space") << "alice"
                                             << "alice";
        QTest::newRow("carriage return stays") << " alice\r"
                                               << "alice\r";
    }
    void buddyaddTrimsSpacesOnly()
    {
        QFETCH(QString, value);
        QFETCH(QString, label);
        Lists l;
        LoadCursor at;
        l.lists.groupadd(u"Friends"_s, at);
        l.lists.buddyadd(value, at);
        // The group took index 1, so the buddy just added is at 2.
        Node* buddy = l.lists.storedList().nodeAt(2);
        QVERIFY(buddy);
        QCOMPARE(at.stored(), buddy->id());
        QCOMPARE(buddy->label(), label);
        QCOMPARE(buddy->image(), 0);
        QCOMPARE(buddy->selectedImage(), 0);
        QCOMPARE(l.lists.onlineList().count(), 1); // the online tree holds the group only
        QVERIFY(l.ui.errors.empty());
    }

    // With no group there is nowhere to put a buddy. Nothing is added, the cursor stays at id 0,
    // which means no node, and every refused call reports its own error: two calls, two messages.
    void buddyaddOnEmptyTree()
    {
        Lists l;
        LoadCursor at;
        l.lists.buddyadd(u"alice"_s, at);
        l.lists.buddyadd(u"bob"_s, at);
        QCOMPARE(l.lists.storedList().count(), 0);
        QCOMPARE(at.stored(), BuddyTree::NodeId(0));
        // Once per line, through the host: raised while server frames are
        // handled.
        const QString noGroup = u"You need a group to add buddies to."_s;
        QCOMPARE(l.ui.errors, (QStringList { noGroup, noGroup }));
    }

    // Next to the cursor's node, whatever is selected: under a group as its
    // last child, before a buddy, under index 1 with no cursor.
    void buddyaddByCursor_data()
    {
        QTest::addColumn<QString>("cursor");
        QTest::addColumn<QString>("display");
        QTest::newRow("no cursor: last under index 1") << ""
                                                       << "A(x,amy) B()";
        QTest::newRow("group: its last child") << "A"
                                               << "A(x,amy) B()";
        QTest::newRow("empty group") << "B"
                                     << "A(x) B(amy)";
        QTest::newRow("buddy: before it") << "x"
                                          << "A(amy,x) B()";
    }
    void buddyaddByCursor()
    {
        QFETCH(QString, cursor);
        QFETCH(QString, display);
        Lists l;
        BuddyTree& stored = l.lists.storedList();
        Fill(stored, { u"A"_s, u"-x"_s, u"B"_s });
        // B is selected in every row, yet the row with no cursor expects amy under A. That tells
        // the fallback to index 1 apart from a fallback to the selection.
        l.lists.storedSelection().select(l.setupNode(u"B"_s));
        LoadCursor at(l.setupNode(cursor), nullptr);
        l.lists.buddyadd(u"amy"_s, at);
        QCOMPARE(DisplayText(stored), display);
        QCOMPARE(at.stored(), l.setupNode(u"amy"_s)->id());
        QCOMPARE(l.lists.storedSelection().selectedNode(), l.setupNode(u"B"_s));
    }

    // Each buddy goes before the one read just before it, because the cursor is then on that
    // buddy: x gives A(x), y gives A(y,x), z gives A(z,y,x). Index order keeps the order of
    // reading. B follows the group of z, and the lines with braces add no node.
    void loadingOrder()
    {
        Lists l;
        l.load(u"{m \ng A\nb x\nb y\nb z\ng B\n}"_s);
        QCOMPARE(DisplayText(l.lists.storedList()), u"A(z,y,x) B()"_s);
        QCOMPARE(IndexText(l.lists.storedList()), u"A x y z B"_s);
        QCOMPARE(DisplayText(l.lists.onlineList()), u"A() B()"_s);
        QCOMPARE(l.lists.storedSelection().selectedNode(), l.setupNode(u"B"_s));
    }

    // The load reads the text with its own cursor and selects, once per
    // tree, the node it ended on: where placing the nodes by hand would have
    // left the selection.
    void loadSelectsWhereItEnded_data()
    {
        // The two trees can end on different nodes. The online tree takes only groups, so after "g
        // A, b x, b y" the stored tree ends on y and the online tree on A. A refused group clears
        // the stored cursor but leaves the online one on A.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored"); // the node selected after; "" none
        QTest::addColumn<QString>("online");
        QTest::newRow("group last") << "g A\nb x\nb y\ng B\n"
                                    << "B"
                                    << "B";
        QTest::newRow("buddy last") << "g A\nb x\nb y\n"
                                    << "y"
                                    << "A";
        QTest::newRow("refused group last") << "g A\nb x\ng \n"
                                            << ""
                                            << "A";
        QTest::newRow("buddies after a refused group") << "g A\ng \nb p\nb q\n"
                                                       << "q"
                                                       << "A";
        QTest::newRow("no lines") << "{m 1\n}"
                                  << ""
                                  << "";
    }
    void loadSelectsWhereItEnded()
    {
        QFETCH(QString, text);
        QFETCH(QString, stored);
        QFETCH(QString, online);
        Lists l;
        // Connected before the load so that no move is missed. Selecting while nodes are placed
        // would end on the same node but emit one signal per node, which the final selection alone
        // would not reveal.
        QSignalSpy storedMoves(
            l.lists.storedSelection().model(), &QItemSelectionModel::currentChanged);
        QSignalSpy onlineMoves(
            l.lists.onlineSelection().model(), &QItemSelectionModel::currentChanged);

        l.load(text);

        QCOMPARE(l.lists.storedSelection().selectedNode(), l.setupNode(stored));
        const auto onlineNodes = l.lists.onlineList().findByLabel(online);
        QCOMPARE(l.lists.onlineSelection().selectedNode(),
            onlineNodes.empty() ? nullptr : onlineNodes.front());
        // Nothing is selected in a fresh tree, so a load that ends on no node changes nothing and
        // emits nothing.
        QCOMPARE(storedMoves.size(), stored.isEmpty() ? 0 : 1);
        QCOMPARE(onlineMoves.size(), online.isEmpty() ? 0 : 1);
    }

    // After a refused group, the buddies go as the last child of index 1,
    // each one before the one read before it.
    void buddiesAfterRefusedGroup()
    {
        Lists l;
        // Step by step: y before x gives A(y,x); the refused group clears the cursor; p then goes
        // last under index 1, A(y,x,p); q goes before p, A(y,x,q,p). No error is raised, since a
        // group exists to take them.
        l.load(u"g A\nb x\nb y\ng \nb p\nb q\n"_s);
        QCOMPARE(DisplayText(l.lists.storedList()), u"A(y,x,q,p)"_s);
        QVERIFY(l.ui.errors.isEmpty());
    }

    // The online tree keeps its groups across loads: a new group goes after
    // the group selected there when the load starts (the user's choice, or
    // where the last load ended), then after the group read before it.
    void onlineGroupsFollowTheirSelection_data()
    {
        // Work is already in the online tree, so it is not added again, but the reader's place
        // moves to it and Zoo follows it. With nothing selected, Family goes to the end, then Zoo
        // slips in after Work: Friends, Work, Zoo, Family.
        QTest::addColumn<QString>("selected"); // in the online tree; "" none
        QTest::addColumn<QString>("display");
        QTest::newRow("nothing selected: at the end") << ""
                                                      << "Friends(amy) Work() Zoo() Family()";
        QTest::newRow("group selected: after it") << "Friends"
                                                  << "Friends(amy) Family() Work() Zoo()";
        QTest::newRow("buddy selected: after its group") << "amy"
                                                         << "Friends(amy) Family() Work() Zoo()";
        QTest::newRow("last group selected") << "Work"
                                             << "Friends(amy) Work() Zoo() Family()";
    }
    void onlineGroupsFollowTheirSelection()
    {
        QFETCH(QString, selected);
        QFETCH(QString, display);
        Lists l;
        BuddyTree& online = l.lists.onlineList();
        Fill(online, { u"Friends"_s, u"-amy"_s, u"Work"_s });
        const auto sel = online.findByLabel(selected);
        l.lists.onlineSelection().select(sel.empty() ? nullptr : sel.front());

        l.load(u"g Family\ng Work\ng Zoo\n"_s);

        QCOMPARE(DisplayText(online), display);
        QCOMPARE(l.lists.onlineSelection().selectedNode(), online.findFirst(NameKey::of(u"Zoo"_s)));
        QCOMPARE(DisplayText(l.lists.storedList()), u"Family() Work() Zoo()"_s);
    }

    // A name from the server that looks like a placeholder is an ordinary
    // node: the names after it still load where they belong.
    void loadedPlaceholderNamesAreOrdinary_data()
    {
        // A node counts as a waiting placeholder by its mark, not by its label. Were the label
        // enough, the group read after "newgroup" would only select that node, and Family and its
        // buddy would be lost or end up in the wrong group.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("display");
        QTest::newRow("group named like the group placeholder")
            << "g newgroup\nb amy\ng Family\nb mom\n"
            << "Newgroup(amy) Family(mom)";
        QTest::newRow("group spelled as the placeholder") << "g New Group\ng Family\n"
                                                          << "New group() Family()";
        QTest::newRow("buddy named like the buddy placeholder")
            << "g Friends\nb newbuddy\nb carol\ng Work\nb dave\n"
            << "Friends(carol,newbuddy) Work(dave)";
    }
    void loadedPlaceholderNamesAreOrdinary()
    {
        QFETCH(QString, text);
        QFETCH(QString, display);
        Lists l;
        l.load(text);
        QCOMPARE(DisplayText(l.lists.storedList()), display);
        QVERIFY(l.ui.errors.empty());
    }

    // A placeholder the user placed and has not named yet is selected
    // instead of a second node being added.
    void pendingPlaceholderIsReopened()
    {
        Lists l;
        l.load(u"g Friends\nb amy\n"_s);
        BuddyTree& setup = l.lists.storedList();
        TreeSelection& selection = l.lists.storedSelection();
        // Cleared so that the placeholder goes to the end of the tree, behind Friends.
        selection.select(nullptr);
        Node* placeholder = PlaceGroupNode(setup, selection);
        setup.setPendingPlaceholder(placeholder, true);
        // Moved away from the placeholder, and the cursor set on Friends, so that the checks below
        // can pass only if groupadd itself brings both back to it.
        selection.select(setup.nodeAt(1));
        LoadCursor at(setup.nodeAt(1), nullptr);

        // Reopening the placeholder counts as success, although the name "Work" is not used in the
        // stored tree.
        QVERIFY(l.lists.groupadd(u"Work"_s, at));

        QCOMPARE(DisplayText(setup), u"Friends(amy) New Group()"_s);
        QCOMPARE(selection.selectedNode(), placeholder);
        QCOMPARE(at.stored(), placeholder->id());
        // The online tree still gets the group.
        QCOMPARE(DisplayText(l.lists.onlineList()), u"Friends() Work()"_s);

        // The group placeholder is selected at this point, so the new buddy becomes its child and
        // not one of Friends.
        Node* buddyPlaceholder = PlaceBuddyNode(setup, selection);
        setup.setPendingPlaceholder(buddyPlaceholder, true);
        selection.select(setup.nodeAt(1));
        at = LoadCursor(setup.nodeAt(1), nullptr);
        l.lists.buddyadd(u"bob"_s, at);
        QCOMPARE(DisplayText(setup), u"Friends(amy) New Group(New Buddy)"_s);
        QCOMPARE(selection.selectedNode(), buddyPlaceholder);
        QCOMPARE(at.stored(), buddyPlaceholder->id());
    }

    void emptyGroupNameIsRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << "";
        QTest::newRow("spaces") << "   ";
    }
    void emptyGroupNameIsRefused()
    {
        QFETCH(QString, name);
        Lists l;
        l.load(u"g Friends\nb amy\n"_s);
        LoadCursor at(l.setupNode(u"amy"_s), l.lists.onlineList().nodeAt(1));
        // The name is refused in both trees, and no node with the placeholder label is left behind
        // by the attempt.
        QVERIFY(!l.lists.groupadd(name, at));
        // The buddies that would follow have no group: the cursor is none.
        QCOMPARE(at.stored(), BuddyTree::NodeId(0));
        QCOMPARE(DisplayText(l.lists.storedList()), u"Friends(amy)"_s);
        QCOMPARE(DisplayText(l.lists.onlineList()), u"Friends()"_s);
        QCOMPARE(l.lists.storedList().findFirst(NameKey::of(NewGroupLabel)), nullptr);

        // Through the reader: the empty group is left out, the rest loads.
        l.load(u"g \nb lost\ng Work\nb dave\n"_s);
        QCOMPARE(DisplayText(l.lists.storedList()), u"Work(dave)"_s);
        QCOMPARE(l.ui.errors.size(), qsizetype(1)); // "lost" had no group to go to
    }

    void signingOnAgainDoesNotDouble()
    {
        Lists l;
        const QString text = u"{m 1\ng Friends\nb amy\nb bob\ng Work\nb carol\n}"_s;
        l.load(text);
        // A buddy came online in between.
        BuddyTree& online = l.lists.onlineList();
        // Stands for a sign-on notice between two loads. The stored tree is rebuilt by the second
        // load, but the online tree must keep this buddy and must not gain second copies of
        // Friends and Work.
        online.add(online.nodeAt(1), Relation::Child, u"amy"_s, PictureAway, PictureAway);
        l.load(text);
        QCOMPARE(DisplayText(l.lists.storedList()), u"Friends(bob,amy) Work(carol)"_s);
        QCOMPARE(IndexText(l.lists.storedList()), u"Friends amy bob Work carol"_s);
        QCOMPARE(DisplayText(online), u"Friends(amy) Work()"_s);

        // A changed list: the new group joins the online tree once.
        l.load(u"g friends\ng Family\n"_s);
        QCOMPARE(DisplayText(l.lists.storedList()), u"Friends() Family()"_s);
        QCOMPARE(DisplayText(online), u"Friends(amy) Family() Work()"_s);
    }

    void fullTreeRefusesGroupadd()
    {
        // No model tester here: it re-checks the rows on each of the 32,767 adds.
        FakeHost ui;
        BuddyLists lists(ui);
        BuddyTree& setup = lists.storedList();
        Node* g = setup.addTopLevel(u"G"_s, 1, 1);
        // Starts at 2 because G is already the first node; after the loop the tree holds exactly
        // MaxNodes.
        for (int i = 2; i <= BuddyTree::MaxNodes; ++i)
            setup.add(g, Relation::Child, u"b"_s + QString::number(i), 0, 0);
        LoadCursor at(g, nullptr);
        QVERIFY(!lists.groupadd(u"Late"_s, at));
        lists.buddyadd(u"late"_s, at);
        // Refusal for lack of room leaves the cursor where it was, unlike refusal of an empty
        // name, which sets it to no node.
        QCOMPARE(at.stored(), g->id());
        QCOMPARE(setup.count(), BuddyTree::MaxNodes);
        QCOMPARE(setup.findFirst(NameKey::of(u"late"_s)), nullptr);
        QCOMPARE(lists.onlineList().count(), 0); // a failed step ends groupadd
        // A full tree is reported to the caller by the false result of groupadd; neither call
        // sends a message to the host.
        QVERIFY(ui.errors.empty());
    }
};

// Runs the tests under QCoreApplication, so no display is needed. A test added here must not
// create widgets.
QTEST_GUILESS_MAIN(TestBuddyLists)
#include "tst_buddylists.moc"
