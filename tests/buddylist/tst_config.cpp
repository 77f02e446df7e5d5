// The config text: what BuildConfig renders, what the reader takes, the
// permit/deny lines carried over, and round trips through empty trees.

#include "buddylist/buddylists.h"
#include "buddylist/config.h"
#include "treetext.h"

#include <QTest>

using namespace brindle;
using namespace brindle::test;
using namespace Qt::StringLiterals;

namespace {

// One set of trees with the host it reports to. ui stands before lists because lists is
// constructed from it: members are built in declaration order and destroyed in reverse, so the
// host exists first and goes last.
struct Lists {
    FakeHost ui;
    BuddyLists lists { ui };

    // BuildConfig takes the permit/deny lines as a separate argument, because they are kept beside
    // the tree and not as nodes in it.
    QString render() const { return BuildConfig(lists.storedList(), lists.permitDeny()); }
};

} // namespace

// A slot whose name ends in _data fills a table, and Qt Test then runs the slot of the same name
// without the suffix once per row. A run that needs trees builds its own Lists, so nothing carries
// over between rows.
class TestConfig : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Buddies are rendered in index order within their group, not in the order on screen. Labels
    // lose their spaces and capitals on the way, so "John Doe" is written as "johndoe".
    void buildConfig_data()
    {
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<QString>("addUnder"); // "group:buddy", applied after loading
        QTest::addColumn<QString>("rendered");

        // An empty mode still leaves the space after the m, and the closing brace stands on its
        // own line. An empty list is therefore "{m \n}" and not an empty text.
        QTest::newRow("empty tree") << ""
                                    << ""
                                    << "{m \n}";
        QTest::newRow("labels stored normalized") << "g Co Workers\nb John Doe\nb Amy\n"
                                                  << ""
                                                  << "{m \ng coworkers\nb johndoe\nb amy\n}";
        QTest::newRow("group without buddies") << "g A\ng B\nb x\ng C\n"
                                               << ""
                                               << "{m \ng a\ng b\nb x\ng c\n}";
        // Loading gives A, x, B and z the indices 1 to 4, and w is added as 5. Plain index order
        // would write w after z, under the wrong group, so the rendering has to go group by group.
        QTest::newRow("later buddy listed under its group") << "g A\nb x\ng B\nb z\n"
                                                            << "A:w"
                                                            << "{m \ng a\nb x\nb w\ng b\nb z\n}";
        QTest::newRow("later buddy in a middle group") << "g A\nb x\ng B\nb z\ng C\n"
                                                       << "B:q"
                                                       << "{m \ng a\nb x\ng b\nb z\nb q\ng c\n}";
        // The _s literal knows its length, so the NUL stays in the test text; a plain char literal
        // would end there. A buddy named only "{" loses its whole name but keeps its line, as "b
        // ".
        QTest::newRow("braces and NUL left out") << u"g {Cool}\nb a}b\0c\nb {\n"_s << ""
                                                 << "{m \ng cool\nb abc\nb \n}";
        QTest::newRow("carriage return kept") << "g Friends\r\nb alice\r\n"
                                              << ""
                                              << "{m \ng friends\r\nb alice\r\n}";
        QTest::newRow("tab kept, spaces dropped") << "g Old\tSchool\nb A B C\n"
                                                  << ""
                                                  << "{m \ng old\tschool\nb abc\n}";
        // The p and d lines follow after all groups, in the order they were read: erin stays
        // behind dave and is not moved up to the other p line.
        QTest::newRow("permit/deny written back") << "{m 3\ng A\nb x\np carol\nd dave\np erin\n}"
                                                  << ""
                                                  << "{m 3\ng a\nb x\np carol\nd dave\np erin\n}";
        QTest::newRow("mode without lists") << "{m 1\ng A\n}"
                                            << ""
                                            << "{m 1\ng a\n}";
    }
    // Loads the text, optionally adds one buddy, then compares the rendering. The late addition
    // gets a higher index than the loaded nodes, which a load alone can't produce for a group that
    // others follow.
    void buildConfig()
    {
        QFETCH(QString, loaded);
        QFETCH(QString, addUnder);
        QFETCH(QString, rendered);
        Lists l;
        l.lists.loadConfig(loaded);
        if (!addUnder.isEmpty()) {
            const QStringList parts = addUnder.split(QLatin1Char(':'));
            // The group is looked up by its normalized name, and the cursor starts on that group
            // with no second node.
            LoadCursor at(l.lists.storedList().findFirst(NameKey::of(parts[0])), nullptr);
            l.lists.buddyadd(parts[1], at);
        }
        QCOMPARE(l.render(), rendered);
    }

    // A placeholder still open for its first label is not stored, nor is
    // anything placed under a pending group.
    void buildConfigLeavesPendingPlaceholdersOut()
    {
        Lists l;
        l.lists.loadConfig(u"g A\nb x\n"_s);
        BuddyTree& tree = l.lists.storedList();
        TreeSelection& selection = l.lists.storedSelection();
        // With x selected the new buddy lands in x's group, which is a stored one. Its absence
        // from the text below can thus come only from its own pending state.
        selection.select(tree.findFirst(NameKey::of(u"x"_s)));
        BuddyTree::Node* buddy = PlaceBuddyNode(tree, selection);
        tree.setPendingPlaceholder(buddy, true);
        BuddyTree::Node* group = PlaceGroupNode(tree, selection);
        tree.setPendingPlaceholder(group, true);
        QCOMPARE(l.render(), u"{m \ng a\nb x\n}"_s);

        // The same two nodes are rendered once they are no longer pending and have a label. "Bob
        // Smith" comes after x because it was created later, and is written as "bobsmith".
        tree.setPendingPlaceholder(buddy, false);
        tree.setLabel(buddy, u"Bob Smith"_s);
        tree.setPendingPlaceholder(group, false);
        tree.setLabel(group, u"Pals"_s);
        QCOMPARE(l.render(), u"{m \ng a\nb x\nb bobsmith\ng pals\n}"_s);
    }

    // Rendering reads the tree and changes nothing.
    void buildConfigLeavesTreeAlone()
    {
        Lists l;
        l.lists.loadConfig(u"g A\nb x\nb y\n"_s);
        // Indices start at 1, so 2 is buddy x. A rendering that walked the tree by moving the
        // selection would be caught by the last comparison.
        l.lists.storedSelection().select(l.lists.storedList().nodeAt(2));
        const QString display = DisplayText(l.lists.storedList());
        BuildConfig(l.lists.storedList());
        QCOMPARE(DisplayText(l.lists.storedList()), display);
        QCOMPARE(l.lists.storedSelection().selectedNode(), l.lists.storedList().nodeAt(2));
    }

    // Line feeds separate lines and do not end them, so a text with n of them gives n + 1 lines.
    // "a\n" gives "a" and an empty line, and even the empty text gives one.
    void readConfigLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty text: one empty line") << "" << QStringList { u""_s };
        QTest::newRow("no line feed at the end") << "a\nb" << QStringList { u"a"_s, u"b"_s };
        QTest::newRow("line feed at the end") << "a\n" << QStringList { u"a"_s, u""_s };
        QTest::newRow("empty lines") << "\n\n" << QStringList { u""_s, u""_s, u""_s };
        QTest::newRow("carriage return is ordinary")
            << "a\r\nb\r" << QStringList { u"a\r"_s, u"b\r"_s };
    }
    void readConfigLines()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QStringList seen;
        ReadConfigLines(text, [&](const QString& line) { seen << line; });
        QCOMPARE(seen, lines);
    }

    // display is the tree as shown, as Group(buddy,buddy); index lists the labels by index. The
    // two differ because each loaded buddy goes in front of its group's earlier ones: amy, then
    // alice, shows as (alice,amy).
    void reading_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("index");
        QTest::addColumn<int>("errors");
        // Every buddy line's value goes to the batching, untrimmed, added or not.
        QTest::addColumn<QStringList>("watched");

        QTest::newRow("m, p and d lines have no effect on the trees")
            << "m 1\ng Buddies\nb alice\np carol\nd dave\n"
            << "Buddies(alice)"
            << "Buddies alice" << 0 << QStringList { u" alice"_s };
        QTest::newRow("type letter matched with case") << "G Friends\ng Pals\nB bob\n"
                                                       << "Pals()"
                                                       << "Pals" << 0 << QStringList {};
        // The label is what follows the type letter, less a separating space if there is one. The
        // watched value is the raw rest of the line, hence "alice" here and " alice" where a space
        // was written.
        QTest::newRow("no separating space") << "gBuddies\nbalice"
                                             << "Buddies(alice)"
                                             << "Buddies alice" << 0 << QStringList { u"alice"_s };
        QTest::newRow("last line without line feed")
            << "g Friends\nb amy\nb alice"
            << "Friends(alice,amy)"
            << "Friends amy alice" << 0 << QStringList { u" amy"_s, u" alice"_s };
        QTest::newRow("carriage returns stay in the labels")
            << "g Friends\r\nb alice\r\n"
            << "Friends\r(alice\r)"
            << "Friends\r alice\r" << 0 << QStringList { u" alice\r"_s };
        // With no group read yet there is nowhere to put alice, so the host gets one error and the
        // reading goes on with the next line. Her name is still passed to the callback.
        QTest::newRow("buddy before any group")
            << "b alice\ng Friends\nb bob\n"
            << "Friends(bob)"
            << "Friends bob" << 1 << QStringList { u" alice"_s, u" bob"_s };
        QTest::newRow("braced text as the server returns it")
            << "{m 1\ng coworkers\nb johndoe\nb amy\n}"
            << "Coworkers(amy,johndoe)"
            << "Coworkers johndoe amy" << 0 << QStringList { u" johndoe"_s, u" amy"_s };
        // The type is taken from the very first character, so a leading brace hides the g or b
        // behind it. The b line is not even passed to the callback.
        QTest::newRow("brace lines ignored") << "{g Hidden\n}b x\ng Shown\n"
                                             << "Shown()"
                                             << "Shown" << 0 << QStringList {};
        QTest::newRow("empty text") << ""
                                    << ""
                                    << "" << 0 << QStringList {};
    }
    void reading()
    {
        QFETCH(QString, text);
        QFETCH(QString, display);
        QFETCH(QString, index);
        QFETCH(int, errors);
        QFETCH(QStringList, watched);
        Lists l;
        QStringList seen;
        // The callback gathers the buddy values while the trees are filled, so one load gives both
        // results.
        l.lists.loadConfig(text, [&](const QString& buddy) { seen << buddy; });
        QCOMPARE(DisplayText(l.lists.storedList()), display);
        QCOMPARE(IndexText(l.lists.storedList()), index);
        QCOMPARE(int(l.ui.errors.size()), errors);
        QCOMPARE(seen, watched);
    }

    // Here a leading brace is skipped and braces are dropped from values, unlike in the tree
    // reading, where "{g Hidden" is ignored. "{m 1}" must give mode 1 even though both braces
    // share the line.
    void readPermitDeny_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("lines");

        QTest::newRow("braced, with lists") << "{m 1\ng a\np carol\nb x\nd dave\n}"
                                            << "1" << QStringList { u"p carol"_s, u"d dave"_s };
        QTest::newRow("none") << "{m \ng a\n}"
                              << "" << QStringList {};
        QTest::newRow("empty text") << ""
                                    << "" << QStringList {};
        QTest::newRow("m line without brace") << "m 4\n"
                                              << "4" << QStringList {};
        QTest::newRow("m without space") << "{m2\n}"
                                         << "2" << QStringList {};
        QTest::newRow("bare m") << "{m\n}"
                                << "" << QStringList {};
        QTest::newRow("one-line text") << "{m 1}"
                                       << "1" << QStringList {};
        QTest::newRow("brace after a list line") << "{m 2\nd dave}"
                                                 << "2" << QStringList { u"d dave"_s };
        QTest::newRow("later m wins") << "{m 1\nm 3\n}"
                                      << "3" << QStringList {};
        // p and d lines share one list and keep their letters, so that they can be written back
        // exactly in the order read.
        QTest::newRow("order read kept")
            << "d dave\np carol\nd erin"
            << "" << QStringList { u"d dave"_s, u"p carol"_s, u"d erin"_s };
        QTest::newRow("case matters") << "P carol\nD dave\nM 2\n"
                                      << "" << QStringList {};
        QTest::newRow("buddy named p is a buddy") << "g a\nb p\nb d\n"
                                                  << "" << QStringList {};
        QTest::newRow("carriage return kept") << "{m 1\r\np carol\r\n}"
                                              << "1\r" << QStringList { u"p carol\r"_s };
    }
    void readPermitDeny()
    {
        QFETCH(QString, text);
        QFETCH(QString, mode);
        QFETCH(QStringList, lines);
        const PermitDeny pd = ReadPermitDeny(text);
        QCOMPARE(pd.mode, mode);
        QCOMPARE(pd.lines, lines);
    }

    // Render, read back into empty trees, render again: the same text.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("loaded");
        QTest::newRow("spaces and case")
            << "g My Friends\nb John Doe\nb Amy\ng Work\nb Bob Smith\n";
        QTest::newRow("empty groups") << "g A\ng B\ng C\nb x\n";
        QTest::newRow("permit/deny") << "{m 2\ng Friends\nb amy\np carol\np erin\nd dave\n}";
        // "New Buddy" and "newbuddy" both normalize like the placeholder's label. Loaded nodes
        // must still count as real ones, or the second load would come out shorter.
        QTest::newRow("placeholder-like names")
            << "g New Group\nb New Buddy\nb amy\ng Family\nb newbuddy\n";
        QTest::newRow("braces and NUL") << u"{m 1}\ng {a}\nb b{}\0\nd x}\n}"_s;
        // Whatever the first load makes of a repeated name, the second must make the same of it,
        // in the text and in the number of nodes.
        QTest::newRow("same name twice") << "g A\nb x\ng a\nb x\n";
        QTest::newRow("carriage returns") << "{m 1\r\ng A\r\nb x\r\n}";
    }
    // The first load may change the text, since rendering normalizes it. From then on the form
    // must be stable, so the comparison starts with the first rendering and not with the loaded
    // text.
    void roundTrip()
    {
        QFETCH(QString, loaded);
        Lists first;
        first.lists.loadConfig(loaded);
        const QString text = first.render();

        Lists second;
        second.lists.loadConfig(text);
        QCOMPARE(second.render(), text);
        QCOMPARE(second.lists.permitDeny(), first.lists.permitDeny());
        QCOMPARE(second.lists.storedList().count(), first.lists.storedList().count());
        // Kind and parent are compared for each index, but labels are not: "My Friends" comes back
        // as "Myfriends". The equal renderings already cover the names in their stored form.
        for (int i = 1; i <= first.lists.storedList().count(); ++i) {
            const BuddyTree::Node* a = first.lists.storedList().nodeAt(i);
            const BuddyTree::Node* b = second.lists.storedList().nodeAt(i);
            QCOMPARE(b->isGroup(), a->isGroup());
            QCOMPARE(second.lists.storedList().indexOf(b->parent()),
                first.lists.storedList().indexOf(a->parent()));
        }
        QVERIFY(first.ui.errors.empty());
        QVERIFY(second.ui.errors.empty());
    }

    // Stored labels come back in their stored form.
    void readBackForms()
    {
        Lists first;
        // The nodes are put into the tree directly, so their labels are exactly as written here
        // and untouched by a load. Reading back gives the group a capital first letter, while its
        // inner capital, the spaces and the buddy's capitals are gone.
        first.lists.storedList().addTopLevel(u"My Friends"_s, 1, 1);
        first.lists.storedList().add(
            first.lists.storedList().nodeAt(1), BuddyTree::Relation::Child, u"John Doe"_s, 0, 0);
        Lists second;
        second.lists.loadConfig(first.render());
        QCOMPARE(DisplayText(second.lists.storedList()), u"Myfriends(johndoe)"_s);
        QCOMPARE(second.render(), first.render());
    }

    // Texts past the 16-bit range are read to their end.
    void longText()
    {
        QString text = u"{m \ng Crowd\n"_s;
        const int buddies = 6000;
        for (int i = 1; i <= buddies; ++i)
            text += u"b buddy"_s + QString::number(i) + QLatin1Char('\n');
        text += u"g Last\nb final}"_s;
        // The 6000 buddy lines take 70893 characters and the rest 27, so the text has 70920. This
        // check keeps the test meaningful if the count or the names are changed.
        QVERIFY(text.size() > 65536);
        Lists l;
        l.lists.loadConfig(text);
        // The three extra nodes are Crowd, Last and the final buddy. Crowd has index 1, so buddy
        // number i sits at i + 1 and the last node at 6003.
        QCOMPARE(l.lists.storedList().count(), buddies + 3);
        // The tree reading keeps a brace at the end of a label; only the rendering below drops it
        // and writes the closing brace on a line of its own.
        QCOMPARE(l.lists.storedList().nodeAt(buddies + 3)->label(), u"final}"_s);
        QCOMPARE(l.lists.storedList().nodeAt(buddies + 1)->label(), u"buddy6000"_s);
        QVERIFY(l.render().endsWith(u"b buddy6000\ng last\nb final\n}"_s));
    }
};

// Builds a main with a core application and no GUI, so the test needs no display. The moc include
// after it is needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
