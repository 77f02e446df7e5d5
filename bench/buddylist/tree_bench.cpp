// How the buddy-list tree scales: FindNode against trees of up to 32,767
// nodes, and loading config texts of up to 32 KB (and beyond) through
// groupadd/buddyadd. Prints the cost per operation for each size; the
// lookup cost should stay flat as the tree grows. A plain index-order walk
// is timed next to it for comparison.

#include "buddylist/buddylists.h"
#include "buddylist/config.h"
#include "buddylist/listhost.h"
#include "protocol/toctext.h"

#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTextStream>

using namespace brindle;

namespace {

// A host that shows nothing.
class SilentHost : public ListHost {
public:
    // Messages raised while a config text loads are dropped here, so they neither reach the
    // terminal nor add printing time to the load figures.
    void showError(const QString&) override { }
};

// The index is part of the name, so main can name a buddy FillTree added without keeping a list:
// index 7 gives "Buddy 7" in both places.
QString BuddyName(int i)
{
    return QStringLiteral("Buddy ") + QString::number(i);
}

// A tree of `nodes` nodes: groups of 100 buddies each.
void FillTree(BuddyTree& tree, int nodes)
{
    // No buddy is added under a null group: index 0 is a multiple of 101, so the first pass always
    // makes a group.
    BuddyTree::Node* group = nullptr;
    for (int i = 0; i < nodes; ++i) {
        // One group and its 100 buddies take 101 indices, so groups sit at 0, 101, 202 and so on.
        // With 1000 nodes that makes 10 groups, the last at 909 with 90 buddies.
        if (i % 101 == 0)
            group = tree.addTopLevel(
                QStringLiteral("Group ") + QString::number(i), PictureCollapsed, PictureCollapsed);
        else
            tree.add(group, BuddyTree::Relation::Child, BuddyName(i), NoPicture, NoPicture);
    }
}

// The lookup as a walk over the node list in index order would do it.
bool WalkFind(const BuddyTree& tree, const QString& text)
{
    // The wanted key is made once, but the loop makes a key from the label at every step, and that
    // work is part of the walk's price.
    const QString key = NameKey::of(text).text();
    const int n = tree.count();
    // Node indices start at 1 and run up to and including count().
    for (int i = 1; i <= n; ++i) {
        if (NameKey::of(tree.nodeAt(i)->label()).text() == key)
            return true;
    }
    return false;
}

// A config text of about `bytes` characters: groups of 50 buddies.
QString ConfigText(int bytes)
{
    QString text = QStringLiteral("{m 1\n");
    int i = 0;
    // One character is kept back for the closing brace, so the result has at least `bytes`
    // characters and runs over by less than the length of a line.
    while (text.size() < bytes - 1) {
        if (i % 51 == 0)
            text += QStringLiteral("g group") + QString::number(i) + QLatin1Char('\n');
        else
            text += QStringLiteral("b buddy") + QString::number(i) + QLatin1Char('\n');
        ++i;
    }
    text += QLatin1Char('}');
    return text;
}

double NsPer(qint64 ns, qint64 ops)
{
    // A tree left empty would give zero operations; the column then shows 0 instead of a division
    // by zero.
    return ops ? double(ns) / double(ops) : 0.0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    // The fixed seed makes successive runs look up the same sequence of names.
    QRandomGenerator rng(7);

    out << "FindNode (hit: a random buddy; miss: a name not in the tree)\n";
    out << QStringLiteral("%1 %2 %3 %4\n")
               .arg(QStringLiteral("nodes"), 8)
               .arg(QStringLiteral("hit ns/op"), 12)
               .arg(QStringLiteral("miss ns/op"), 12)
               .arg(QStringLiteral("walk ns/op"), 12);
    for (int nodes : { 1000, 4000, 16000, BuddyTree::MaxNodes }) {
        BuddyTree tree;
        FillTree(tree, nodes);
        const int lookups = 200000;
        // The names are built before the clock starts, so the hit figure covers making the key and
        // finding the node, not formatting numbers.
        std::vector<QString> names;
        names.reserve(lookups);
        for (int i = 0; i < lookups; ++i) {
            int k = rng.bounded(nodes);
            // A multiple of 101 is a group, so the next index, a buddy, is taken. This needs nodes
            // - 1 not to be a multiple of 101, or the name would not be in the tree; for 1000
            // nodes, 999 % 101 is 90.
            if (k % 101 == 0)
                ++k;
            // The tree holds "Buddy 7" and the lookup asks for "BUDDY 7", so a hit also depends on
            // NameKey ignoring case.
            names.push_back(BuddyName(k).toUpper());
        }
        int found = 0;
        QElapsedTimer timer;
        timer.start();
        for (const QString& name : names)
            found += FindNode(tree, NameKey::of(name), BuddyTree::Kind::Buddy) ? 1 : 0;
        const qint64 hitNs = timer.nsecsElapsed();

        const QString missing = QStringLiteral("Nobody Here");
        timer.restart();
        for (int i = 0; i < lookups; ++i)
            found += FindNode(tree, NameKey::of(missing), BuddyTree::Kind::Buddy) ? 1 : 0;
        const qint64 missNs = timer.nsecsElapsed();

        // A walk visits nodes until it meets the name, so far fewer are run than lookups; NsPer
        // divides by this smaller number.
        const int walks = 200;
        timer.restart();
        for (int i = 0; i < walks; ++i)
            found += WalkFind(tree, names[size_t(i)]) ? 1 : 0;
        const qint64 walkNs = timer.nsecsElapsed();

        out << QStringLiteral("%1 %2 %3 %4\n")
                   .arg(nodes, 8)
                   .arg(NsPer(hitNs, lookups), 12, 'f', 0)
                   .arg(NsPer(missNs, lookups), 12, 'f', 0)
                   .arg(NsPer(walkNs, walks), 12, 'f', 0);
        // Hits and walks must all succeed and misses must add nothing: 200,000 + 200 + 0 =
        // 200,200. Using the results here also keeps the timed calls from being dropped as unused.
        if (found != lookups + walks) {
            out << "unexpected lookup result\n";
            return 1;
        }
    }

    out << "\nLoading a config text into emptied trees (groupadd/buddyadd), and rendering it\n";
    out << QStringLiteral("%1 %2 %3 %4 %5\n")
               .arg(QStringLiteral("bytes"), 8)
               .arg(QStringLiteral("nodes"), 8)
               .arg(QStringLiteral("load ms"), 10)
               .arg(QStringLiteral("ns/node"), 10)
               .arg(QStringLiteral("render ms"), 10);
    for (int bytes : { 4096, 8192, 16384, 32768, 65536 }) {
        const QString text = ConfigText(bytes);
        SilentHost host;
        BuddyLists lists(host);
        const int rounds = 20;
        QElapsedTimer timer;
        timer.start();
        for (int r = 0; r < rounds; ++r)
            lists.loadConfig(text);
        const qint64 loadNs = timer.nsecsElapsed() / rounds;
        // The count after the last load is the divisor for ns/node, so that column reflects the
        // nodes really stored, not the lines in the text.
        const int nodes = lists.storedList().count();

        timer.restart();
        QString rendered;
        for (int r = 0; r < rounds; ++r)
            rendered = BuildConfig(lists.storedList(), lists.permitDeny());
        const qint64 renderNs = timer.nsecsElapsed() / rounds;
        if (rendered.isEmpty())
            return 1;

        out << QStringLiteral("%1 %2 %3 %4 %5\n")
                   .arg(text.size(), 8)
                   .arg(nodes, 8)
                   .arg(double(loadNs) / 1e6, 10, 'f', 2)
                   .arg(NsPer(loadNs, nodes), 10, 'f', 0)
                   .arg(double(renderNs) / 1e6, 10, 'f', 2);
    }
    return 0;
}
