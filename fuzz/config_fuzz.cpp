// libFuzzer target for the config text the server stores for the bot: the
// line reader, the permit/deny reader, loading the list into the trees
// (groupadd, buddyadd) and rendering it back (BuildConfig).
//
// Built and run by fuzz/run.sh (clang, libFuzzer, ASan + UBSan); see
// fuzz/README.md for a longer run.
//
// The input is the text after "CONFIG:", one character per byte as it comes
// off the wire. After loading it, its first lines are added once more
// (groups and buddies alternately) to a tree that already holds the list.
// Checks: the trees' indexes agree with their node lists, the rendered text
// is one braced item, and loading a rendered text renders the same text
// again once labels have been stored in their normalized form.
#include "buddylist/buddylists.h"
#include "buddylist/config.h"
#include "invariants.h"
#include "protocol/toctext.h"
#include "support/fakes.h"

#include <algorithm>
#include <cstdint>

#include <QByteArray>
#include <QString>

using namespace brindle;
using brindle::fuzz::Check;

namespace {

QString Render(const BuddyLists& lists)
{
    return BuildConfig(lists.storedList(), lists.permitDeny());
}

QString LoadAndRender(const QString& text)
{
    test::FakeHost host;
    BuddyLists lists(host);
    lists.loadConfig(text);
    fuzz::CheckTree(lists.storedList(), lists.storedSelection());
    fuzz::CheckTree(lists.onlineList(), lists.onlineSelection());
    const QString rendered = Render(lists);
    fuzz::CheckConfigText(rendered);
    return rendered;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = FromWire(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));

    // Every line is seen once, in order, and they make up the whole text.
    QStringList lines;
    ReadConfigLines(text, [&](const QString& line) { lines.append(line); });
    Check(lines.join(QLatin1Char('\n')) == text);

    test::FakeHost host;
    BuddyLists lists(host);
    int buddies = 0;
    lists.loadConfig(text, [&](const QString&) { ++buddies; });
    Check(lists.permitDeny() == ReadPermitDeny(text));
    Check(buddies == std::count_if(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(QLatin1Char('b'));
    }));
    Check(lists.storedList().count() <= lines.size());
    fuzz::CheckTree(lists.storedList(), lists.storedSelection());
    fuzz::CheckTree(lists.onlineList(), lists.onlineSelection());
    const QString rendered = Render(lists);
    fuzz::CheckConfigText(rendered);

    // Adding to a loaded list, from where the load left its selection.
    LoadCursor at(lists.storedSelection().selectedNode(), lists.onlineSelection().selectedNode());
    for (qsizetype i = 0; i < std::min<qsizetype>(lines.size(), 8); ++i) {
        if (i % 2 == 0) {
            lists.groupadd(lines[i], at);
        } else {
            lists.buddyadd(lines[i], at);
        }
    }
    fuzz::CheckTree(lists.storedList(), lists.storedSelection());
    fuzz::CheckTree(lists.onlineList(), lists.onlineSelection());
    fuzz::CheckConfigText(Render(lists));

    // The stored form is stable: what the server hands back of a rendered
    // list renders the same once more.
    const QString once = LoadAndRender(rendered);
    Check(LoadAndRender(once) == once);
    return 0;
}
