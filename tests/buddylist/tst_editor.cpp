// The editing commands and the upload tick, as transcripts: what the buttons
// and the finished label edit do to the trees and what goes on the wire.
#include "buddylist/editor.h"
#include "protocol/toctext.h"
#include "support/fakes.h"
#include "support/transcript.h"
#include "treetext.h"

#include <utility>

#include <QSignalSpy>
#include <QTest>

using namespace brindle;
using namespace brindle::test;

namespace brindle {

// How QCOMPARE shows an edit's result.
char* toString(const EditResult& result)
{
    // QCOMPARE finds this overload by argument-dependent lookup, so it has to stay in the
    // namespace of EditResult. A label id of 0 means that no label is to be opened, and the suffix
    // is then left out: "done" as against "done, opens label 7".
    const QString opens = result.labelToOpen()
        ? QStringLiteral(", opens label %1").arg(result.labelToOpen())
        : QString();
    // QTest::toString returns a newly allocated string, which Qt Test frees after printing it; a
    // pointer into a local byte array would dangle.
    return QTest::toString((result.isRejected() ? QStringLiteral("rejected: ") + result.reason()
                                                : QStringLiteral("done"))
        + opens);
}

} // namespace brindle

namespace {

// The editor with its trees, a recording host that carries out its edits
// and a recorded wire.
struct Bench {
    // The member order matters, as each takes the ones before it: the host sends through wire, the
    // trees report to the host, and the editor works on the trees. The three references at the end
    // are bound into lists and must come after it.
    Transcript wire;
    FakeHost ui { &wire.sender };
    BuddyLists lists { ui };
    BuddyListEditor editor { lists };
    BuddyTree& tree = lists.storedList();
    BuddyTree& online = lists.onlineList();
    TreeSelection& selection = lists.storedSelection();

    // The edits, carried out as the session does.
    EditResult addGroup() { return ui.carry(lists, editor.addGroup()); }
    // The editor's answer is passed to the host's carry, which applies it to the trees and the
    // wire and gives back the EditResult. Calling the editor alone would leave the edit half done.
    EditResult addBuddy() { return ui.carry(lists, editor.addBuddy()); }
    void deleteSelected() { ui.carry(lists, editor.deleteSelected()); }
    void undoDeletion() { ui.carry(lists, editor.undoDeletion()); }
    // Takes an id and not a pointer, so a test can finish the edit of a node that has left the
    // tree in the meantime.
    EditResult finish(BuddyTree::NodeId node, const QString& text)
    {
        return ui.carry(lists, editor.labelEditFinished(node, text));
    }
    // The upload timer's tick.
    void storeList() { ui.storeList(lists); }

    // Puts a group into the given tree directly, past the editor: nothing is sent, no store is
    // scheduled and no undo is touched. Tests use it to set up their starting point.
    BuddyTree::Node* group(BuddyTree& t, const QString& label)
    {
        return t.addTopLevel(label, PictureCollapsed, PictureCollapsed);
    }
    // Appended as the group's last child: display order and index order agree.
    BuddyTree::Node* buddy(BuddyTree& t, BuddyTree::Node* parent, const QString& label)
    {
        return t.add(parent, BuddyTree::Relation::Child, label, NoPicture, NoPicture);
    }
    // Gives the first node with this label, whatever its kind, or null. The match has to respect
    // case, because some trees here hold a group Bob beside a buddy bob and pick between them by
    // spelling.
    BuddyTree::Node* find(BuddyTree& t, const QString& label)
    {
        const auto nodes = t.findByLabel(label);
        return nodes.empty() ? nullptr : nodes.front();
    }
    BuddyTree::Node* find(const QString& label) { return find(tree, label); }
    // An empty label clears the selection. So does a label that isn't in the tree, because find
    // then gives null; a misspelt name in a test shows up as an edit with nothing selected.
    void selectLabel(const QString& label)
    {
        selection.select(label.isEmpty() ? nullptr : find(label));
    }
};

// The list follows the command bare, without quotes, and its line feeds and braces are part of the
// expected bytes.
QByteArray StoreList(const char* config)
{
    return Cmd(QByteArray("toc_set_config ") + config);
}

// The name is expected in quotes here and without them in Add. Both take the compact form, which
// drops spaces but keeps capitals: "Bob Smith" is BobSmith here and bobsmith in the stored list.
QByteArray Remove(const char* compact)
{
    return Cmd(QByteArray("toc_remove_buddy \"") + compact + '"');
}

QByteArray Add(const char* compact)
{
    return Cmd(QByteArray("toc_add_buddy ") + compact);
}

// Every frame still unread must be the next of expected, and nothing else.
bool ExpectTranscript(Transcript& wire, const QByteArrayList& expected)
{
    // Frames are taken in order, and the first mismatch ends the comparison. The wire then holds
    // the failure text, which EXPECT_TRANSCRIPT prints.
    for (const QByteArray& payload : expected) {
        if (!wire.expectSent(payload))
            return false;
    }
    return wire.expectNothingSent();
}

} // namespace

// A macro and not a function, because QVERIFY2 returns from the function it stands in and so must
// end the test itself. The variadic part is needed for lists such as { Remove("x"),
// StoreList("...") }, whose commas the preprocessor would take as argument separators.
#define EXPECT_TRANSCRIPT(wire, ...)                                                               \
    QVERIFY2(ExpectTranscript((wire), __VA_ARGS__), qPrintable((wire).failure()))

// Each test sets up a fresh Bench, acts through its helpers, and then checks the frames, the
// labels shown in both trees and the host's counters. The _data slots fill the rows for the slots
// they are named after.
class TestEditor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void isValidName_data();
    void isValidName();

    void placement_data();
    void placement();
    void reopen_data();
    void reopen();
    void buddyOnEmptyTree();

    void deleteBuddy();
    void deleteGroup_data();
    void deleteGroup();
    void deleteNothingSelected();
    void undoDeletion_data();
    void undoDeletion();
    void nextEditEndsUndo();
    void deleteWhileEventsRun_data();
    void deleteWhileEventsRun();

    void rejected_data();
    void rejected();
    void acceptedBuddy_data();
    void acceptedBuddy();
    void acceptedGroup_data();
    void acceptedGroup();
    void placeholderNamesNobodyOnline();
    void editedNodeGone();
    void kindsApart_data();
    void kindsApart();

    void tickStoresOnce();
    void storedListRoundTrip_data();
    void storedListRoundTrip();
    void uploadCarriesWireBytes();
    void editsRestartTimer();
    void notConnected();
};

// Only the ASCII letters, digits and the space pass. An empty label is valid here, since the
// editor refuses it separately with a message of its own.
void TestEditor::isValidName_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("valid");
    QTest::newRow("letters, digits, spaces") << QStringLiteral(" Bob Smith 42 ") << true;
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("all capitals and smalls")
        << QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789") << true;
    QTest::newRow("underscore") << QStringLiteral("bob_smith") << false;
    QTest::newRow("hyphen") << QStringLiteral("bob-smith") << false;
    QTest::newRow("accented letter") << QStringLiteral("Jos\u00e9") << false;
    QTest::newRow("tab") << QStringLiteral("bob\tsmith") << false;
    // This row and the next ones try the direct neighbours of the letter ranges: "@" precedes "A",
    // "[" follows "Z", "`" precedes "a" and "{" follows "z". An off-by-one in a range check would
    // let one of them through.
    QTest::newRow("next to the ranges") << QStringLiteral("@") << false;
    QTest::newRow("after a capital Z") << QStringLiteral("[") << false;
    QTest::newRow("backquote") << QStringLiteral("`") << false;
    QTest::newRow("brace") << QStringLiteral("a{") << false;
    // U+FF11 is a digit to Unicode, as the accented letter above is a letter. A check built on
    // QChar::isDigit or isLetter would accept them.
    QTest::newRow("fullwidth digit") << QStringLiteral("\uff11") << false;
}

void TestEditor::isValidName()
{
    QFETCH(QString, label);
    QFETCH(bool, valid);
    QCOMPARE(IsValidName(label), valid);
}

// The tree of the placement rows: C was placed in front of A, so the node
// with index 1 (A) is not the first group shown.
//   display C() A(x,y) B(w); index A x y B w C
void TestEditor::placement_data()
{
    // Without a selection a group goes to the end, while a buddy goes under the node with index 1.
    // With one, a group follows the selected node's group, and a buddy goes into the selected
    // group or in front of the selected buddy.
    QTest::addColumn<bool>("addGroup");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("display");

    QTest::newRow("group, nothing selected")
        << true << QString() << QStringLiteral("C() A(x,y) B(w) New Group()");
    QTest::newRow("group after the selected group")
        << true << QStringLiteral("A") << QStringLiteral("C() A(x,y) New Group() B(w)");
    QTest::newRow("group after the selected buddy's group")
        << true << QStringLiteral("y") << QStringLiteral("C() A(x,y) New Group() B(w)");
    QTest::newRow("group after the last group")
        << true << QStringLiteral("w") << QStringLiteral("C() A(x,y) B(w) New Group()");
    // A has index 1 and takes the buddy, although C is the first group on screen. Using the first
    // group shown would give C(New Buddy).
    QTest::newRow("buddy, nothing selected: under index 1")
        << false << QString() << QStringLiteral("C() A(x,y,New Buddy) B(w)");
    QTest::newRow("buddy under the selected group")
        << false << QStringLiteral("B") << QStringLiteral("C() A(x,y) B(w,New Buddy)");
    QTest::newRow("buddy under the selected empty group")
        << false << QStringLiteral("C") << QStringLiteral("C(New Buddy) A(x,y) B(w)");
    QTest::newRow("buddy before the selected buddy")
        << false << QStringLiteral("y") << QStringLiteral("C() A(x,New Buddy,y) B(w)");
}

void TestEditor::placement()
{
    QFETCH(bool, addGroup);
    QFETCH(QString, selected);
    QFETCH(QString, display);

    Bench b;
    BuddyTree::Node* a = b.group(b.tree, QStringLiteral("A"));
    b.buddy(b.tree, a, QStringLiteral("x"));
    b.buddy(b.tree, a, QStringLiteral("y"));
    b.buddy(b.tree, b.group(b.tree, QStringLiteral("B")), QStringLiteral("w"));
    // C is created last and so gets index 6, but Previous puts it in front of A on screen. This is
    // what makes index order and display order disagree.
    b.tree.add(
        a, BuddyTree::Relation::Previous, QStringLiteral("C"), PictureCollapsed, PictureCollapsed);
    b.selectLabel(selected);

    const EditResult result = addGroup ? b.addGroup() : b.addBuddy();

    QCOMPARE(DisplayText(b.tree), display);
    const QString placeholder = addGroup ? NewGroupLabel : NewBuddyLabel;
    // A new node takes the highest index wherever it is shown, so the last index finds it even
    // when it stands in the middle of the tree.
    BuddyTree::Node* placed = b.tree.nodeAt(b.tree.count());
    QCOMPARE(placed->label(), placeholder);
    QCOMPARE(b.selection.selectedNode(), placed);
    QVERIFY(placed->isPendingPlaceholder());
    QCOMPARE(placed->image(), addGroup ? int(PictureCollapsed) : int(NoPicture));
    // The view is to open the placeholder's label (and so take the focus).
    QCOMPARE(result, EditResult::opensLabel(placed->id()));
    QVERIFY(b.ui.errors.isEmpty());
    // Placing a placeholder is not a finished edit. The upload timer stays off and nothing is sent
    // until its label has been accepted or refused.
    QCOMPARE(b.ui.storesScheduled, 0);
    EXPECT_NOTHING_SENT(b.wire);
    QCOMPARE(b.online.count(), 0);
}

// A node of the placeholder's kind normalizing like its label is reopened,
// never a second node placed; it stays what it was (a real node is no
// placeholder).
void TestEditor::reopen_data()
{
    // An empty existing column means that the first click has to make the placeholder itself.
    // Otherwise a real node is there beforehand, whose label normalizes to the same name:
    // "newbuddy" matches "New Buddy".
    QTest::addColumn<bool>("addGroup");
    QTest::addColumn<QString>("existing"); // a buddy under A; empty: none
    QTest::addColumn<bool>("existingIsGroup");

    QTest::newRow("group placeholder twice") << true << QString() << false;
    QTest::newRow("buddy placeholder twice") << false << QString() << false;
    QTest::newRow("group named NewGroup") << true << QStringLiteral("NewGroup") << true;
    QTest::newRow("buddy named newbuddy") << false << QStringLiteral("newbuddy") << false;
}

void TestEditor::reopen()
{
    QFETCH(bool, addGroup);
    QFETCH(QString, existing);
    QFETCH(bool, existingIsGroup);

    Bench b;
    BuddyTree::Node* a = b.group(b.tree, QStringLiteral("A"));
    b.buddy(b.tree, a, QStringLiteral("x"));
    b.group(b.tree, QStringLiteral("B"));
    BuddyTree::Node* target = nullptr;
    if (!existing.isEmpty())
        target = existingIsGroup ? b.group(b.tree, existing) : b.buddy(b.tree, a, existing);
    // Each click's node whose label the view is to open.
    QList<BuddyTree::NodeId> opened;
    // A QVERIFY inside a lambda returns only from the lambda. A rejected click marks the test as
    // failed but the rest of it still runs, so later checks may fail as well.
    const auto click = [&] {
        const EditResult result = addGroup ? b.addGroup() : b.addBuddy();
        QVERIFY(!result.isRejected());
        opened.append(result.labelToOpen());
    };
    // In the two placeholder rows this first click places the node that the later clicks must find
    // again. Its id is then cleared from opened, which leaves just the ids of the two clicks under
    // test.
    if (!target) {
        click();
        target = b.selection.selectedNode();
    }
    const int count = b.tree.count();
    const bool wasPending = target->isPendingPlaceholder();
    opened.clear();

    // The two clicks start from different selections, a group and a buddy in another group. A
    // second placeholder would therefore land in a different place and raise the count.
    b.selectLabel(QStringLiteral("B"));
    click();
    b.selectLabel(QStringLiteral("x"));
    click();

    QCOMPARE(b.tree.count(), count);
    QCOMPARE(b.selection.selectedNode(), target);
    QCOMPARE(target->isPendingPlaceholder(), wasPending);
    // Reopening must not turn a real node into a placeholder, because a placeholder is removed
    // when its label is refused and a real node is not.
    QCOMPARE(wasPending, existing.isEmpty());
    QCOMPARE(opened, (QList<BuddyTree::NodeId> { target->id(), target->id() }));
    QVERIFY(b.ui.errors.isEmpty());
    EXPECT_NOTHING_SENT(b.wire);
}

// A buddy needs a group to go under, and with no selection and no node at index 1 there is none.
// The button must report this without leaving a node or a scheduled store behind.
void TestEditor::buddyOnEmptyTree()
{
    Bench b;
    const EditResult result = b.addBuddy();

    // The user is told through the result, not the host; no label opens.
    QCOMPARE(result.outcome(), EditResult::Outcome::Rejected);
    QCOMPARE(result.reason(), QStringLiteral("You need a group to add buddies to."));
    QCOMPARE(result.labelToOpen(), BuddyTree::NodeId(0));
    QVERIFY(b.ui.errors.isEmpty());
    QCOMPARE(b.tree.count(), 0);
    QCOMPARE(b.ui.storesScheduled, 0);
    EXPECT_NOTHING_SENT(b.wire);
}

// Deleting sends the remove command and then the whole list at once, without waiting for the
// upload timer, so no store is scheduled. The online tree keeps the buddy.
void TestEditor::deleteBuddy()
{
    Bench b;
    BuddyTree::Node* friends = b.group(b.tree, QStringLiteral("Friends"));
    b.buddy(b.tree, friends, QStringLiteral("Ann"));
    b.buddy(b.tree, friends, QStringLiteral("Bob Smith"));
    b.buddy(b.online, b.group(b.online, QStringLiteral("Friends")), QStringLiteral("Bob Smith"));
    b.selectLabel(QStringLiteral("Bob Smith"));

    b.deleteSelected();

    EXPECT_TRANSCRIPT(b.wire, { Remove("BobSmith"), StoreList("{m \ng friends\nb ann\n}") });
    QCOMPARE(DisplayText(b.tree), QStringLiteral("Friends(Ann)"));
    QCOMPARE(DisplayText(b.online), QStringLiteral("Friends(Bob Smith)"));
    // A single buddy is removed without running pending events. Only the deletion of a group does
    // that, once for each of its buddies.
    QCOMPARE(b.ui.pendingEventCalls, 0);
    QCOMPARE(b.ui.storesScheduled, 0);
}

// The server gets one remove command per buddy and a single list at the end, not one after each
// buddy. An empty group sends just the list.
void TestEditor::deleteGroup_data()
{
    QTest::addColumn<QString>("config"); // loads the Pals group (and Other)
    QTest::addColumn<QByteArrayList>("expected");

    // Loaded buddies show in reverse: the group's first child is the last
    // one of the text, and the removes follow the display.
    QTest::newRow("three buddies") << QStringLiteral("{m \ng pals\nb x\nb y\nb z\ng other\nb o\n}")
                                   << QByteArrayList { Remove("z"), Remove("y"), Remove("x"),
                                          StoreList("{m \ng other\nb o\n}") };
    QTest::newRow("empty group") << QStringLiteral("{m \ng pals\ng other\nb o\n}")
                                 << QByteArrayList { StoreList("{m \ng other\nb o\n}") };
    QTest::newRow("the only group") << QStringLiteral("{m \ng pals\nb Bob Smith\n}")
                                    << QByteArrayList { Remove("BobSmith"), StoreList("{m \n}") };
}

void TestEditor::deleteGroup()
{
    QFETCH(QString, config);
    QFETCH(QByteArrayList, expected);

    Bench b;
    b.lists.loadConfig(config);
    // The buddies are counted before the deletion, because the group and its children are gone
    // afterwards. The label is "Pals" since loading gives "pals" its capital.
    const int buddies = static_cast<int>(b.find(QStringLiteral("Pals"))->children().size());
    b.selectLabel(QStringLiteral("Pals"));

    b.deleteSelected();

    EXPECT_TRANSCRIPT(b.wire, expected);
    QVERIFY(!b.find(QStringLiteral("Pals")));
    // Pending events run once per buddy, so a large group doesn't block the program: three times
    // for x, y and z, and not at all for the empty group.
    QCOMPARE(b.ui.pendingEventCalls, buddies);
    QCOMPARE(b.ui.storesScheduled, 0);
    // The online tree keeps the group.
    QVERIFY(b.find(b.online, QStringLiteral("Pals")));
}

// The selection is cleared explicitly, so the test doesn't depend on what adding nodes selects.
// Not even the list is sent, as nothing has changed.
void TestEditor::deleteNothingSelected()
{
    Bench b;
    b.buddy(b.tree, b.group(b.tree, QStringLiteral("A")), QStringLiteral("x"));
    b.selection.select(nullptr);
    b.deleteSelected();
    EXPECT_NOTHING_SENT(b.wire);
    QCOMPARE(DisplayText(b.tree), QStringLiteral("A(x)"));
}

// In the first row y goes back between x and z on screen, but as a new node it has the highest
// index. The stored list is written in index order, hence x, z, y.
void TestEditor::undoDeletion_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("deleted");
    QTest::addColumn<int>("buddies"); // -1 for a buddy
    QTest::addColumn<QByteArrayList>("undo");

    // Back in its place on screen; the server hears of every buddy again,
    // then gets the list, where a node put back comes last as any new one.
    QTest::newRow("buddy between two")
        << QStringLiteral("A(x,y,z) B(o)") << QStringLiteral("y") << -1
        << QByteArrayList { Add("y"), StoreList("{m \ng a\nb x\nb z\nb y\ng b\nb o\n}") };
    QTest::newRow("last buddy") << QStringLiteral("A(x,y)") << QStringLiteral("y") << -1
                                << QByteArrayList { Add("y"), StoreList("{m \ng a\nb x\nb y\n}") };
    QTest::newRow("first buddy") << QStringLiteral("A(x,y) B()") << QStringLiteral("x") << -1
                                 << QByteArrayList { Add("x"),
                                        StoreList("{m \ng a\nb y\nb x\ng b\n}") };
    // A restored group comes back with its buddies, one add command each in display order. Its
    // nodes are all new, so the whole group moves behind C in the stored list while staying
    // between A and C on screen.
    QTest::newRow("group between two")
        << QStringLiteral("A(x) B(p,q) C(o)") << QStringLiteral("B") << 2
        << QByteArrayList { Add("p"), Add("q"),
               StoreList("{m \ng a\nb x\ng c\nb o\ng b\nb "
                         "p\nb q\n}") };
    QTest::newRow("first group") << QStringLiteral("A(x) B(o)") << QStringLiteral("A") << 1
                                 << QByteArrayList { Add("x"),
                                        StoreList("{m \ng b\nb o\ng a\nb x\n}") };
    QTest::newRow("empty group") << QStringLiteral("A() B(o)") << QStringLiteral("A") << 0
                                 << QByteArrayList { StoreList("{m \ng b\nb o\ng a\n}") };
}

// A deletion is told as what went, and its undo puts it back where it was,
// tells the server, and is spent.
void TestEditor::undoDeletion()
{
    QFETCH(QString, display);
    QFETCH(QString, deleted);
    QFETCH(int, buddies);
    QFETCH(QByteArrayList, undo);

    // The tree comes from BuildTree and so starts without any edit, which is why nothing may be
    // undoable before the deletion.
    Bench b;
    BuildTree(b.tree, display);
    QCOMPARE(b.editor.undoable(), std::nullopt);
    b.selectLabel(deleted);
    b.deleteSelected();
    QVERIFY(!b.find(deleted));
    // The column's -1 marks a buddy, which is told with a count of 0. An empty group has the same
    // count, so the kind has to tell the two apart.
    const Deletion told { buddies < 0 ? BuddyTree::Kind::Buddy : BuddyTree::Kind::Group, deleted,
        std::max(buddies, 0) };
    QCOMPARE(b.editor.undoable(), told);
    // Drops the frames of the deletion itself, so that the transcript below holds the undo's
    // commands alone.
    b.wire.skipAll();

    b.undoDeletion();

    EXPECT_TRANSCRIPT(b.wire, undo);
    QCOMPARE(DisplayText(b.tree), display);
    QCOMPARE(b.selection.selectedNode(), b.find(deleted));
    QCOMPARE(b.editor.undoable(), std::nullopt);
    // The second undo must do nothing. If the deletion were still remembered, the node would be
    // put back twice and the server would get its commands again.
    b.undoDeletion();
    EXPECT_NOTHING_SENT(b.wire);
    QCOMPARE(DisplayText(b.tree), display);
}

// Any edit after a deletion ends its undo; a buddy whose group went since
// has nowhere to go back to.
void TestEditor::nextEditEndsUndo()
{
    // Each case starts with a fresh Bench and the same deletion of y. The first three go through
    // the editor, which forgets the deletion; the last one goes past it.
    for (const QString& next : { QStringLiteral("add group"), QStringLiteral("add buddy"),
             QStringLiteral("rename"), QStringLiteral("group gone") }) {
        Bench b;
        BuildTree(b.tree, QStringLiteral("A(x,y) B(o)"));
        b.selectLabel(QStringLiteral("y"));
        b.deleteSelected();
        if (next == QLatin1StringView("add group")) {
            b.addGroup();
        } else if (next == QLatin1StringView("add buddy")) {
            b.addBuddy();
        } else if (next == QLatin1StringView("rename")) {
            b.finish(b.find(QStringLiteral("o"))->id(), QStringLiteral("p"));
        } else {
            // Removing A directly leaves the deletion on offer, since the editor isn't told. The
            // undo itself has to notice that y's group is gone and then do nothing.
            b.tree.remove(b.find(QStringLiteral("A")));
            QVERIFY(b.editor.undoable());
        }
        // The edits above may have sent commands of their own, such as the add for the renamed
        // buddy; these are not what is checked here.
        b.wire.skipAll();
        const QString before = DisplayText(b.tree);
        b.undoDeletion();
        EXPECT_NOTHING_SENT(b.wire);
        QVERIFY2(DisplayText(b.tree) == before, qPrintable(next));
    }
}

// Pals(Ann,Bob,Cy) Other(o) is being deleted; while the events after Ann's
// remove command run, something else happens. The deletion must act on no node
// that has left the tree and send no remove command twice.
void TestEditor::deleteWhileEventsRun_data()
{
    // Ann is still in the tree while the events run, though her remove command is already out: the
    // list stored after Bob's deletion contains her. Her node must therefore be treated as leaving
    // and not be removed or relabelled a second time.
    QTest::addColumn<QString>("during");
    QTest::addColumn<QByteArrayList>("expected");

    const QByteArray other = StoreList("{m \ng other\nb o\n}");
    const QByteArray refilled = StoreList("{m \ng pals\nb ann\ng work\nb q\n}");

    // The inner deletion skips Ann, removes Bob and Cy and stores the list. The outer one then
    // finds nothing left to remove but still stores, so the same list goes out twice.
    QTest::newRow("second delete of the group")
        << QStringLiteral("delete group")
        << QByteArrayList { Remove("Ann"), Remove("Bob"), Remove("Cy"), other, other };
    QTest::newRow("delete of the buddy being removed") << QStringLiteral(
        "delete Ann") << QByteArrayList { Remove("Ann"), Remove("Bob"), Remove("Cy"), other };
    QTest::newRow("delete of a later buddy") << QStringLiteral("delete Bob")
                                             << QByteArrayList { Remove("Ann"), Remove("Bob"),
                                                    StoreList("{m \ng pals\nb ann\nb cy\ng "
                                                              "other\nb o\n}"),
                                                    Remove("Cy"), other };
    // The refill replaces the nodes. The outer deletion must neither go on to Bob and Cy nor touch
    // the new Pals and Ann, which only share their names with the old ones; it ends by storing the
    // new list.
    QTest::newRow("refill") << QStringLiteral("refill")
                            << QByteArrayList { Remove("Ann"), refilled };
    // The inner deletion takes Work with q and stores the list, and the outer one stores the same
    // list again when it ends.
    QTest::newRow("refill, then a delete")
        << QStringLiteral("refill and delete")
        << QByteArrayList { Remove("Ann"), Remove("q"), StoreList("{m \ng pals\nb ann\n}"),
               StoreList("{m \ng pals\nb ann\n}") };
    QTest::newRow("label edit of the buddy being removed") << QStringLiteral(
        "relabel Ann") << QByteArrayList { Remove("Ann"), Remove("Bob"), Remove("Cy"), other };
}

void TestEditor::deleteWhileEventsRun()
{
    QFETCH(QString, during);
    QFETCH(QByteArrayList, expected);

    Bench b;
    BuddyTree::Node* pals = b.group(b.tree, QStringLiteral("Pals"));
    // The id is kept because the node is destroyed during the test. It can still be passed to an
    // edit or looked up afterwards, which a pointer could not.
    const BuddyTree::NodeId annId = b.buddy(b.tree, pals, QStringLiteral("Ann"))->id();
    b.buddy(b.tree, pals, QStringLiteral("Bob"));
    b.buddy(b.tree, pals, QStringLiteral("Cy"));
    b.buddy(b.tree, b.group(b.tree, QStringLiteral("Other")), QStringLiteral("o"));
    b.selection.select(pals);

    bool once = false;
    b.ui.onProcessPendingEvents = [&] {
        // The handler acts on its first call only. Deletions started inside it run pending events
        // too and would otherwise call it again without end. The flag also proves below that it
        // has run.
        if (std::exchange(once, true))
            return;
        if (during.startsWith(QLatin1StringView("refill")))
            b.lists.loadConfig(QStringLiteral("{m \ng pals\nb ann\ng work\nb q\n}"));
        // This case must be tested before the general "delete " prefix, which matches it too.
        // Otherwise the code would look for a node labelled "group" and clear the selection.
        if (during == QLatin1StringView("delete group")) {
            b.deleteSelected();
        } else if (during.startsWith(QLatin1StringView("delete "))) {
            // mid(7) cuts off "delete " and leaves the buddy's label, so "delete Bob" selects Bob.
            b.selectLabel(during.mid(7));
            b.deleteSelected();
        } else if (during == QLatin1StringView("refill and delete")) {
            b.selectLabel(QStringLiteral("Work"));
            b.deleteSelected();
        } else if (during == QLatin1StringView("relabel Ann")) {
            // Finishing an edit of a node that is being removed counts as done: no message for the
            // user, no add command for Anne.
            QCOMPARE(b.finish(annId, QStringLiteral("Anne")), EditResult::done());
        }
    };

    b.deleteSelected();

    EXPECT_TRANSCRIPT(b.wire, expected);
    QVERIFY(once);
    QVERIFY(b.ui.errors.isEmpty());
    // In the refill rows a buddy named ann is in the tree again, but under a new id. The old id
    // must lead nowhere in all rows.
    QVERIFY(!b.tree.byId(annId));
}

// Which node's label is edited, by name in the tree Friends(Ann,bob)
// Family(): the placeholders are placed by the buttons first.
void TestEditor::rejected_data()
{
    // The messages are compared word for word, and a duplicate is quoted as typed, not in its
    // normalized form. Emptiness is judged after spaces are dropped, so three spaces are nothing,
    // while " _ " is an invalid name.
    QTest::addColumn<QString>("edited");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("error");

    const QString nothing = QStringLiteral("Item can not be nothing.");
    const QString invalid = QStringLiteral("Item can contain only letters, numbers, and spaces.");

    QTest::newRow("three spaces") << NewBuddyLabel << QStringLiteral("   ") << nothing;
    QTest::newRow("empty, existing group") << QStringLiteral("Friends") << QString() << nothing;
    QTest::newRow("underscore") << NewBuddyLabel << QStringLiteral("bob_2") << invalid;
    QTest::newRow("hyphen, existing buddy")
        << QStringLiteral("Ann") << QStringLiteral("a-b") << invalid;
    QTest::newRow("accented letter") << NewGroupLabel << QStringLiteral("Jos\u00e9") << invalid;
    QTest::newRow("spaces around an underscore")
        << NewGroupLabel << QStringLiteral(" _ ") << invalid;
    // "B OB" normalizes to bob and so clashes with the existing buddy. Comparing the labels as
    // typed would let the same name into the list twice.
    QTest::newRow("existing elsewhere, other form")
        << NewBuddyLabel << QStringLiteral("B OB") << QStringLiteral("\"B OB\"Already exists.");
    QTest::newRow("existing buddy name for a buddy") << QStringLiteral(
        "Ann") << QStringLiteral("BOB") << QStringLiteral("\"BOB\"Already exists.");
    QTest::newRow("existing group name for a group") << QStringLiteral(
        "Family") << QStringLiteral("friends") << QStringLiteral("\"friends\"Already exists.");
    QTest::newRow("placeholder label unchanged")
        << NewGroupLabel << NewGroupLabel << QStringLiteral("\"New Group\"Already exists.");
    // The check doesn't leave out the edited node itself, so finishing an edit without a change is
    // refused as well. The label stays as it was.
    QTest::newRow("own label unchanged") << QStringLiteral("Friends") << QStringLiteral("Friends")
                                         << QStringLiteral("\"Friends\"Already exists.");
}

void TestEditor::rejected()
{
    QFETCH(QString, edited);
    QFETCH(QString, typed);
    QFETCH(QString, error);

    Bench b;
    BuddyTree::Node* friends = b.group(b.tree, QStringLiteral("Friends"));
    b.buddy(b.tree, friends, QStringLiteral("Ann"));
    b.buddy(b.tree, friends, QStringLiteral("bob"));
    b.group(b.tree, QStringLiteral("Family"));
    b.group(b.online, QStringLiteral("Friends"));
    b.selectLabel(QStringLiteral("Ann"));
    // The placeholders come from the buttons, since only those leave a pending node; one added
    // directly would count as an existing node. Ann is selected before, so both have a definite
    // place.
    if (edited == NewGroupLabel)
        b.addGroup();
    else if (edited == NewBuddyLabel)
        QVERIFY(!b.addBuddy().isRejected());
    else
        b.selectLabel(edited);
    BuddyTree::Node* node = b.selection.selectedNode();
    // The id and the pending state are read before the edit, because a refused placeholder is
    // removed and its pointer must not be used afterwards.
    const BuddyTree::NodeId id = node->id();
    const bool placeholder = node->isPendingPlaceholder();
    const QString before = DisplayText(b.tree);
    const QString onlineBefore = DisplayText(b.online);

    const EditResult result = b.finish(id, typed);

    QCOMPARE(result.outcome(), EditResult::Outcome::Rejected);
    QCOMPARE(result.reason(), error);
    QVERIFY(b.ui.errors.isEmpty());
    // A refused edit starts the upload timer too. The tick below then stores the list as it was
    // before, without a trace of the placeholder.
    QCOMPARE(b.ui.storesScheduled, 1);
    EXPECT_NOTHING_SENT(b.wire);
    QCOMPARE(DisplayText(b.online), onlineBefore);
    if (placeholder) {
        // The placeholder leaves; the tree is what it was before the button.
        QVERIFY(!b.tree.byId(id));
        QCOMPARE(DisplayText(b.tree), QStringLiteral("Friends(Ann,bob) Family()"));
    } else {
        // An existing node keeps its label, a group its buddies.
        QCOMPARE(b.tree.byId(id), node);
        QCOMPARE(node->label(), edited);
        QCOMPARE(DisplayText(b.tree), before);
    }

    b.storeList();
    EXPECT_TRANSCRIPT(b.wire, { StoreList("{m \ng friends\nb ann\nb bob\ng family\n}") });
}

// The add command goes out in every row, but the old name gets a remove command only if that buddy
// is online. The commands keep the typed capitals, which the stored list lowers: RobRoy as against
// robroy.
void TestEditor::acceptedBuddy_data()
{
    QTest::addColumn<QString>("edited"); // NewBuddyLabel: placed by "+ Buddy"
    QTest::addColumn<bool>("online");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArrayList>("sent");
    QTest::addColumn<QByteArray>("stored");

    QTest::newRow("new buddy keeps its spaces")
        << NewBuddyLabel << false << QStringLiteral(" Bob Smith ")
        << QByteArrayList { Add("BobSmith") } << StoreList("{m \ng friends\nb bob\nb bobsmith\n}");
    QTest::newRow("online buddy renamed")
        << QStringLiteral("bob") << true << QStringLiteral("rob")
        << QByteArrayList { Remove("bob"), Add("rob") } << StoreList("{m \ng friends\nb rob\n}");
    QTest::newRow("offline buddy renamed")
        << QStringLiteral("bob") << false << QStringLiteral("rob") << QByteArrayList { Add("rob") }
        << StoreList("{m \ng friends\nb rob\n}");
    QTest::newRow("case kept in the command")
        << QStringLiteral("bob") << true << QStringLiteral("Rob Roy")
        << QByteArrayList { Remove("bob"), Add("RobRoy") }
        << StoreList("{m \ng friends\nb robroy\n}");
}

void TestEditor::acceptedBuddy()
{
    QFETCH(QString, edited);
    QFETCH(bool, online);
    QFETCH(QString, typed);
    QFETCH(QByteArrayList, sent);
    QFETCH(QByteArray, stored);

    Bench b;
    BuddyTree::Node* friends = b.group(b.tree, QStringLiteral("Friends"));
    b.buddy(b.tree, friends, QStringLiteral("bob"));
    BuddyTree::Node* onlineFriends = b.group(b.online, QStringLiteral("Friends"));
    b.buddy(b.online, onlineFriends, QStringLiteral("amy"));
    // The online copy of bob decides whether the rename sends a remove command. amy is there in
    // either case and must be left alone.
    if (online)
        b.buddy(b.online, onlineFriends, QStringLiteral("bob"));
    if (edited == NewBuddyLabel) {
        b.selectLabel(QStringLiteral("Friends"));
        QVERIFY(!b.addBuddy().isRejected());
    }
    BuddyTree::Node* node = edited == NewBuddyLabel ? b.selection.selectedNode() : b.find(edited);

    QCOMPARE(b.finish(node->id(), typed), EditResult::done());

    EXPECT_TRANSCRIPT(b.wire, sent);
    // The node is relabelled in place, so the pointer from before the edit is still good. The
    // label keeps its outer spaces, although neither the command nor the stored list has them.
    QCOMPARE(node->label(), typed);
    QVERIFY(!node->isPendingPlaceholder());
    // A renamed buddy leaves the online tree and isn't entered there under the new name, so both
    // online rows and the offline ones end with amy alone.
    QCOMPARE(DisplayText(b.online), QStringLiteral("Friends(amy)"));
    QVERIFY(b.ui.errors.isEmpty());
    QCOMPARE(b.ui.storesScheduled, 1);
    // The buddy's commands are edits; only the store is an upload.
    QCOMPARE(b.ui.uploads, 0);

    // The edit only started the timer. The list goes out with this tick, which is why it is
    // missing from the transcript above.
    b.storeList();
    EXPECT_TRANSCRIPT(b.wire, { stored });
    QCOMPARE(b.ui.uploads, 1);
}

// Whether the online tree already has the group decides its place there: a known group is
// relabelled where it stands, as in "Pals(amy) Work()", and a missing one is added at the end, as
// in "Work() Pals()".
void TestEditor::acceptedGroup_data()
{
    QTest::addColumn<QString>("edited"); // NewGroupLabel: placed by "+ Group"
    QTest::addColumn<bool>("inOnline");
    QTest::addColumn<QString>("onlineAfter");
    QTest::addColumn<QByteArray>("stored");

    QTest::newRow("relabelled in the online tree")
        << QStringLiteral("Friends") << true << QStringLiteral("Pals(amy) Work()")
        << StoreList("{m \ng pals\nb amy\ng work\n}");
    QTest::newRow("appended to the online tree")
        << QStringLiteral("Friends") << false << QStringLiteral("Work() Pals()")
        << StoreList("{m \ng pals\nb amy\ng work\n}");
    QTest::newRow("new group") << NewGroupLabel << true
                               << QStringLiteral("Friends(amy) Work() Pals()")
                               << StoreList("{m \ng friends\nb amy\ng work\ng pals\n}");
}

void TestEditor::acceptedGroup()
{
    QFETCH(QString, edited);
    QFETCH(bool, inOnline);
    QFETCH(QString, onlineAfter);
    QFETCH(QByteArray, stored);

    Bench b;
    b.buddy(b.tree, b.group(b.tree, QStringLiteral("Friends")), QStringLiteral("amy"));
    b.group(b.tree, QStringLiteral("Work"));
    // Friends is entered online before Work, so a relabelled group shows in front of it and an
    // appended one behind it.
    if (inOnline)
        b.buddy(b.online, b.group(b.online, QStringLiteral("Friends")), QStringLiteral("amy"));
    b.group(b.online, QStringLiteral("Work"));
    if (edited == NewGroupLabel)
        b.addGroup();
    BuddyTree::Node* node = edited == NewGroupLabel ? b.selection.selectedNode() : b.find(edited);

    QCOMPARE(b.finish(node->id(), QStringLiteral("Pals")), EditResult::done());

    // Groups exist for the server only in the stored list. Renaming one sends no command of its
    // own, and the change goes out with the tick.
    EXPECT_NOTHING_SENT(b.wire);
    QCOMPARE(node->label(), QStringLiteral("Pals"));
    QCOMPARE(DisplayText(b.online), onlineAfter);
    BuddyTree::Node* onlinePals = b.find(b.online, QStringLiteral("Pals"));
    // Both pictures are checked in all rows, so a group appended online must look just like one
    // that was there already.
    QCOMPARE(onlinePals->image(), int(PictureCollapsed));
    QCOMPARE(onlinePals->selectedImage(), int(PictureCollapsed));
    QCOMPARE(b.ui.storesScheduled, 1);

    b.storeList();
    EXPECT_TRANSCRIPT(b.wire, { stored });
}

// A buddy may carry a group's name and a group a buddy's: the checks, the
// placeholders and the online tree each look for the kind they handle.
// action: "+buddy:<group>" or "+group" places a placeholder (by the button,
// with that group selected) and labels it; "rename:<label>" labels that
// node; "delete:<label>" deletes it.
void TestEditor::kindsApart_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("online");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refused"); // the reason; empty when done
    QTest::addColumn<QByteArrayList>("sent");
    QTest::addColumn<QString>("storedAfter");
    QTest::addColumn<QString>("onlineAfter");

    // The tree that several rows start from or end in: a group Bob and, under another group, a
    // buddy bob. Both normalize to the same name, so only their kind keeps them apart.
    const QString issueList = QStringLiteral("Bob(alice) Friends(bob)");
    QTest::newRow("buddy bob added while group Bob exists")
        << QStringLiteral("Bob(alice) Friends()") << QStringLiteral("Bob() Friends()")
        << QStringLiteral("+buddy:Friends") << QStringLiteral("bob") << QString()
        << QByteArrayList { Add("bob") } << issueList << QStringLiteral("Bob() Friends()");
    QTest::newRow("group Bob added while buddy bob exists")
        << QStringLiteral("Friends(bob)") << QStringLiteral("Friends(bob)")
        << QStringLiteral("+group") << QStringLiteral("Bob") << QString() << QByteArrayList {}
        << QStringLiteral("Friends(bob) Bob()") << QStringLiteral("Friends(bob) Bob()");
    QTest::newRow("buddy renamed to a group's name")
        << QStringLiteral("Bob(alice) Friends(carol)") << QStringLiteral("Bob() Friends()")
        << QStringLiteral("rename:carol") << QStringLiteral("bob") << QString()
        << QByteArrayList { Add("bob") } << issueList << QStringLiteral("Bob() Friends()");
    QTest::newRow("group renamed to a buddy's name")
        << QStringLiteral("Friends(bob) Work()") << QStringLiteral("Friends(bob) Work()")
        << QStringLiteral("rename:Work") << QStringLiteral("Bob") << QString() << QByteArrayList {}
        << QStringLiteral("Friends(bob) Bob()") << QStringLiteral("Friends(bob) Bob()");
    // Renaming the online buddy bob must take the buddy out of the online tree. A lookup by name
    // alone would hit group Bob first and remove it with alice.
    QTest::newRow("online buddy renamed: the group of its name stays")
        << issueList << issueList << QStringLiteral("rename:bob") << QStringLiteral("rob")
        << QString() << QByteArrayList { Remove("bob"), Add("rob") }
        << QStringLiteral("Bob(alice) Friends(rob)") << QStringLiteral("Bob(alice) Friends()");
    QTest::newRow("group renamed: the buddy of its name keeps his")
        << QStringLiteral("Friends(bob) Bob()") << QStringLiteral("Friends(bob) Bob()")
        << QStringLiteral("rename:Bob") << QStringLiteral("Pals") << QString() << QByteArrayList {}
        << QStringLiteral("Friends(bob) Pals()") << QStringLiteral("Friends(bob) Pals()");
    // The placeholder is put under group Bob and the existing bob sits under Friends, so the check
    // for duplicates has to cover all groups and not just the one being added to.
    QTest::newRow("second buddy bob still refused")
        << issueList << QStringLiteral("Bob() Friends()") << QStringLiteral("+buddy:Bob")
        << QStringLiteral("BOB") << QStringLiteral("\"BOB\"Already exists.") << QByteArrayList {}
        << issueList << QStringLiteral("Bob() Friends()");
    QTest::newRow("second group bob still refused")
        << issueList << QStringLiteral("Bob() Friends()") << QStringLiteral("+group")
        << QStringLiteral("bob") << QStringLiteral("\"bob\"Already exists.") << QByteArrayList {}
        << issueList << QStringLiteral("Bob() Friends()");
    QTest::newRow("buddy bob deleted: group Bob stays")
        << issueList << issueList << QStringLiteral("delete:bob") << QString() << QString()
        << QByteArrayList { Remove("bob"), StoreList("{m \ng bob\nb alice\ng friends\n}") }
        << QStringLiteral("Bob(alice) Friends()") << issueList;
    // "NEWBUDDY" and the label "New Buddy" normalize alike. Reopening the group would turn the
    // button into a rename of it, and amy would never be added.
    QTest::newRow("a group named like the buddy placeholder is not reopened")
        << QStringLiteral("NEWBUDDY() Friends()") << QStringLiteral("Friends()")
        << QStringLiteral("+buddy:Friends") << QStringLiteral("amy") << QString()
        << QByteArrayList { Add("amy") } << QStringLiteral("NEWBUDDY() Friends(amy)")
        << QStringLiteral("Friends()");
    QTest::newRow("a buddy named like the group placeholder is not reopened")
        << QStringLiteral("Friends(newgroup)") << QStringLiteral("Friends()")
        << QStringLiteral("+group") << QStringLiteral("Pals") << QString() << QByteArrayList {}
        << QStringLiteral("Friends(newgroup) Pals()") << QStringLiteral("Friends() Pals()");
}

void TestEditor::kindsApart()
{
    QFETCH(QString, stored);
    QFETCH(QString, online);
    QFETCH(QString, action);
    QFETCH(QString, typed);
    QFETCH(QString, refused);
    QFETCH(QByteArrayList, sent);
    QFETCH(QString, storedAfter);
    QFETCH(QString, onlineAfter);

    Bench b;
    BuildTree(b.tree, stored);
    BuildTree(b.online, online);
    // The part before the colon is the verb and the rest is the label. "+group" has no colon, so
    // its label is empty.
    const QString verb = action.section(QLatin1Char(':'), 0, 0);
    const QString label = action.section(QLatin1Char(':'), 1);
    BuddyTree::Node* node = nullptr;
    if (verb == u"+buddy") {
        b.selectLabel(label);
        QVERIFY(!b.addBuddy().isRejected());
        node = b.selection.selectedNode();
        QVERIFY(node && node->isPendingPlaceholder() && !node->isGroup());
    } else if (verb == u"+group") {
        // Without a selection the new group goes to the end of the tree, which is where the
        // expected displays have it.
        b.selectLabel(QString());
        b.addGroup();
        node = b.selection.selectedNode();
        QVERIFY(node && node->isPendingPlaceholder() && node->isGroup());
    } else {
        // The exact spelling picks the node: "rename:Bob" finds the group and "rename:carol" a
        // buddy.
        node = b.find(label);
        QVERIFY(node);
    }

    if (verb == u"delete") {
        b.selection.select(node);
        b.deleteSelected();
    } else {
        const EditResult result = b.finish(node->id(), typed);
        // A refusal is compared as a whole result, so the reason must match and no label may be
        // left to open.
        QCOMPARE(result, refused.isEmpty() ? EditResult::done() : EditResult::rejected(refused));
    }

    EXPECT_TRANSCRIPT(b.wire, sent);
    QCOMPARE(DisplayText(b.tree), storedAfter);
    QCOMPARE(DisplayText(b.online), onlineAfter);
    QVERIFY(b.ui.errors.isEmpty());
}

// Online nodes that share a placeholder's label (a real buddy newbuddy, a
// real group Newgroup) are left alone when the placeholder gets its label.
void TestEditor::placeholderNamesNobodyOnline()
{
    // Renaming a buddy removes the old name from the online tree, and a placeholder's old name is
    // just its label. Taken literally, "New Buddy" would send a remove command for the real
    // newbuddy, and "New Group" would relabel the real Newgroup.
    Bench b;
    BuddyTree::Node* friends = b.group(b.tree, QStringLiteral("Friends"));
    b.buddy(b.online, b.group(b.online, QStringLiteral("Friends")), QStringLiteral("newbuddy"));
    b.group(b.online, QStringLiteral("Newgroup"));
    b.selection.select(friends);

    QVERIFY(!b.addBuddy().isRejected());
    QCOMPARE(b.finish(b.selection.selectedNode()->id(), QStringLiteral("amy")), EditResult::done());
    b.addGroup();
    QCOMPARE(
        b.finish(b.selection.selectedNode()->id(), QStringLiteral("Pals")), EditResult::done());

    // The single add command shows that nobody was removed, and Pals is added behind Newgroup
    // instead of taking its place.
    EXPECT_TRANSCRIPT(b.wire, { Add("amy") });
    QCOMPARE(DisplayText(b.online), QStringLiteral("Friends(newbuddy) Newgroup() Pals()"));
    QCOMPARE(DisplayText(b.tree), QStringLiteral("Friends(amy) Pals()"));
}

// The edited node left the tree before its edit finished (a refill from the
// server under an open editor): nothing is labelled, nothing sent.
void TestEditor::editedNodeGone()
{
    Bench b;
    b.lists.loadConfig(QStringLiteral("{m \ng friends\nb bob\n}"));
    const BuddyTree::NodeId bob = b.find(QStringLiteral("bob"))->id();
    // The same text is loaded again, so there is a bob once more, but with a new id. An edit that
    // looked for its node by name would rename the wrong one.
    b.lists.loadConfig(QStringLiteral("{m \ng friends\nb bob\n}"));
    const QString before = DisplayText(b.tree);

    QCOMPARE(b.finish(bob, QStringLiteral("rob")), EditResult::done());

    EXPECT_NOTHING_SENT(b.wire);
    QVERIFY(b.ui.errors.isEmpty());
    QCOMPARE(DisplayText(b.tree), before);
    // The timer is started even though nothing was labelled, so each finished edit counts,
    // whatever came of it.
    QCOMPARE(b.ui.storesScheduled, 1);
}

void TestEditor::tickStoresOnce()
{
    Bench b;
    b.lists.loadConfig(QStringLiteral("{m \ng friends\nb bob\nb amy\n}"));
    // The buttons and deletions never start the timer; only finished edits do.
    b.selectLabel(QStringLiteral("amy"));
    b.deleteSelected();
    // The new group becomes the selected node, so the buddy placed next goes under it while it is
    // itself still a placeholder. That is why cy is stored under pals below.
    b.addGroup();
    QVERIFY(!b.addBuddy().isRejected());
    QCOMPARE(b.ui.storesScheduled, 0);
    b.wire.skipAll();

    // The buddy gets its label while its group is still pending. The add command goes out at once
    // all the same, and the group's name follows later with the stored list.
    b.finish(b.find(NewBuddyLabel)->id(), QStringLiteral("cy"));
    b.finish(b.find(NewGroupLabel)->id(), QStringLiteral("Pals"));
    QCOMPARE(b.ui.storesScheduled, 2);
    EXPECT_TRANSCRIPT(b.wire, { Add("cy") });

    b.storeList();
    EXPECT_TRANSCRIPT(b.wire, { StoreList("{m \ng friends\nb bob\ng pals\nb cy\n}") });
    // The tick cancels the timer and doesn't start it again, so the list isn't uploaded over and
    // over. The count of scheduled stores stays at the two edits.
    QCOMPARE(b.ui.storesCancelled, 1);
    QCOMPARE(b.ui.storesScheduled, 2);
}

// A list stored with letters of the single-byte set comes back from the
// upload byte for byte: loading gives the groups their capitals within that
// set and storing lower-cases them again, so nobody's list changes without
// an edit.
void TestEditor::storedListRoundTrip_data()
{
    // The first three letters have no capital within Latin-1: micro sign and y with diaeresis have
    // theirs outside it, and sharp s would become two letters. They must stay as they are; only a
    // grave gets a capital.
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("display");
    QTest::newRow("micro sign") << QByteArray("{m 1\ng \xB5sic\nb amy\n}")
                                << QStringLiteral("\u00B5sic(amy)");
    // The literal is split because a hex escape takes every hex digit that follows. Joined, the
    // "ba" of "ball" would become part of it.
    QTest::newRow("sharp s") << QByteArray("{m 1\ng \xDF"
                                           "ball\nb bob\n}")
                             << QStringLiteral("\u00DF"
                                               "ball(bob)");
    QTest::newRow("y with diaeresis") << QByteArray("{m 1\ng \xFF"
                                                    "es\n}")
                                      << QStringLiteral("\u00FF"
                                                        "es()");
    QTest::newRow("a grave") << QByteArray("{m 1\ng \xE0"
                                           "bc\nb cy\n}")
                             << QStringLiteral("\u00C0"
                                               "bc(cy)");
    // Only the first letter of a group is raised, so the a grave inside the first name stays small
    // while the one that opens the second name is raised. The buddy's first letter is left alone.
    QTest::newRow("all four, capitals inside")
        << QByteArray("{m 3\ng \xB5\xE0\xDF\xFF\nb amy\ng \xE0\xB5\nb \xFF"
                      "a\np carol\n}")
        << QStringLiteral("\u00B5\u00E0\u00DF\u00FF(amy) \u00C0\u00B5(\u00FF"
                          "a)");
}

void TestEditor::storedListRoundTrip()
{
    QFETCH(QByteArray, config);
    QFETCH(QString, display);
    Bench b;
    b.lists.loadConfig(FromWire(config));
    QCOMPARE(DisplayText(b.tree), display);
    // No edit comes before this tick, so a difference in the bytes would be a change to the list
    // that the user never made. The mode and the p line have to survive as well.
    b.storeList();
    EXPECT_TRANSCRIPT(b.wire, { Cmd("toc_set_config " + config) });
}

// The upload goes out in the wire's bytes like every other command: a
// character beyond the single-byte set is one "?", also when it takes two
// UTF-16 units.
void TestEditor::uploadCarriesWireBytes()
{
    Bench b;
    BuddyTree::Node* group = b.group(b.tree, QStringLiteral("a\U0001F600b"));
    b.buddy(b.tree, group, QStringLiteral("c\u20ACd"));
    b.storeList();
    EXPECT_TRANSCRIPT(b.wire, { StoreList("{m \ng a?b\nb c?d\n}") });
}

// A quick series of edits: every finished edit (re)starts the timer, also
// while it runs, so the list is stored once, after the last.
void TestEditor::editsRestartTimer()
{
    // Three edits are finished: a rename, a refused label of two spaces, and a group rename. Each
    // starts the timer anew, hence three schedulings with no tick between them.
    Bench b;
    b.lists.loadConfig(QStringLiteral("{m \ng friends\nb bob\nb amy\n}"));
    b.finish(b.find(QStringLiteral("bob"))->id(), QStringLiteral("rob"));
    QVERIFY(b.finish(b.find(QStringLiteral("amy"))->id(), QStringLiteral("  ")).isRejected());
    b.finish(b.find(QStringLiteral("Friends"))->id(), QStringLiteral("Pals"));

    QCOMPARE(b.ui.storesScheduled, 3);
    QCOMPARE(b.ui.storesCancelled, 0);
    // bob is not online, so his rename sends an add without a remove. The group's new name and the
    // list itself wait for the tick.
    EXPECT_TRANSCRIPT(b.wire, { Add("rob") });
}

// Not signed on: the trees change, nothing reaches the wire.
void TestEditor::notConnected()
{
    Bench b;
    b.wire.sink.connected = false;
    b.lists.loadConfig(QStringLiteral("{m \ng friends\nb bob\nb amy\ng work\nb cy\n}"));
    // Loading has entered the groups online but no buddies. bob is added there by hand, so that
    // his rename has an online node to remove.
    b.buddy(b.online, b.find(b.online, QStringLiteral("Friends")), QStringLiteral("bob"));

    b.finish(b.find(QStringLiteral("bob"))->id(), QStringLiteral("rob"));
    b.selectLabel(QStringLiteral("amy"));
    b.deleteSelected();
    b.selectLabel(QStringLiteral("Work"));
    b.deleteSelected();
    // The tick runs without a connection too and must send nothing, just like the edits before it.
    b.storeList();

    QCOMPARE(DisplayText(b.tree), QStringLiteral("Friends(rob)"));
    // bob has left the online tree through his rename, while the deleted group Work stays there,
    // as after a deletion with a connection.
    QCOMPARE(DisplayText(b.online), QStringLiteral("Friends() Work()"));
    // Looks at the bytes written to the sink itself, so even part of a frame would be noticed.
    QVERIFY(b.wire.sink.written.isEmpty());
}

// The editor is tested without any view, so an application without a GUI is enough. The tests
// check which label would be opened and never open one.
QTEST_GUILESS_MAIN(TestEditor)
#include "tst_editor.moc"
