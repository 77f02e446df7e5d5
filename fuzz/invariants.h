// Checks shared by the fuzz targets. A failed check aborts, so libFuzzer
// reports it as a crash with the input that led there.
#pragma once

#include "buddylist/buddylists.h"
#include "buddylist/config.h"
#include "protocol/toctext.h"
#include "transport/flap.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <QByteArray>
#include <QString>

namespace brindle::fuzz {

inline void check(bool condition, int line = __builtin_LINE(), const char* file = __builtin_FILE())
{
    if (!condition) {
        std::fprintf(stderr, "check failed at %s:%d\n", file, line);
        std::abort();
    }
}

template <typename List, typename T> bool holds(const List& list, const T& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The tree's node list, its hierarchy and both name indexes agree with each
// other: every node is found again through each of them.
inline void checkTree(const BuddyTree& tree)
{
    const int count = tree.count();
    check(count >= 0 && count <= BuddyTree::MaxNodes);
    check(tree.nodeAt(0) == nullptr && tree.nodeAt(count + 1) == nullptr);

    int inHierarchy = 0;
    for (const BuddyTree::Node* group : tree.topLevel()) {
        check(group->isGroup() && tree.contains(group));
        ++inHierarchy;
        for (const BuddyTree::Node* child : group->children()) {
            check(child->parent() == group && tree.contains(child));
            // Buddies never carry buddies of their own.
            check(child->children().empty());
            ++inHierarchy;
        }
    }
    check(inHierarchy == count);
    check(tree.rowCount() == static_cast<int>(tree.topLevel().size()));

    for (int i = 1; i <= count; ++i) {
        BuddyTree::Node* node = tree.nodeAt(i);
        check(node != nullptr);
        check(tree.indexOf(node) == i);
        check(tree.byId(node->id()) == node);
        if (i > 1) {
            check(tree.nodeAt(i - 1)->id() < node->id()); // index order is age
        }
        const BuddyTree::Node* parentNode = node->parent();
        if (parentNode) {
            check(holds(parentNode->children(), node));
            check(tree.indexOf(parentNode) != 0);
        } else {
            check(holds(tree.topLevel(), node));
        }

        // The first node of that name comes no later than this one and
        // carries the same normalized label.
        const BuddyTree::Node* first = tree.findFirst(node->label());
        check(first != nullptr);
        check(NormalizedName(first->label()) == NormalizedName(node->label()));
        check(tree.indexOf(first) <= i);
        const auto same = tree.findAllNormalized(node->label());
        check(!same.empty() && same.front() == first && holds(same, node));
        const auto exact = tree.findByLabel(node->label());
        check(holds(exact, node));
        for (const BuddyTree::Node* other : exact) {
            check(other->label() == node->label());
        }
        for (size_t k = 1; k < same.size(); ++k) {
            check(tree.indexOf(same[k - 1]) < tree.indexOf(same[k]));
        }
        // A lookup of the node's kind finds it and nothing of the other kind.
        const BuddyTree::Node* firstOfKind = tree.findFirst(node->label(), node->kind());
        check(firstOfKind != nullptr && firstOfKind->kind() == node->kind());
        check(tree.indexOf(firstOfKind) <= i);
        const auto sameKind = tree.findAllNormalized(node->label(), node->kind());
        check(holds(sameKind, node) && sameKind.front() == firstOfKind);
        for (const BuddyTree::Node* other : sameKind) {
            check(other->kind() == node->kind());
        }
    }
    check(tree.selectedNode() == nullptr || tree.contains(tree.selectedNode()));
    const QModelIndex current = tree.selectionModel()->currentIndex();
    check(!current.isValid() || tree.contains(tree.nodeFromIndex(current)));
}

// The stored list is one braced item: it starts with the mode line and no
// brace, NUL or line break inside a value can end it early.
inline void checkConfigText(const QString& text)
{
    check(text.startsWith(QLatin1StringView("{m ")));
    check(text.endsWith(QLatin1Char('}')));
    check(text.count(QLatin1Char('}')) == 1);
    check(text.count(QLatin1Char('{')) == 1);
    check(!text.contains(QChar(0)));
    check(text.endsWith(QLatin1StringView("\n}")));
}

// Walks what the client wrote to the wire: greetings and whole frames, each
// of a type the client sends and no payload above the send limit.
// Returns the number of frames.
inline int checkWire(const QByteArray& wire)
{
    const QByteArray greeting = FlapGreeting.toByteArray();
    int frames = 0;
    qsizetype p = 0;
    while (p < wire.size()) {
        if (wire.mid(p, greeting.size()) == greeting) {
            p += greeting.size();
            continue;
        }
        check(wire.size() - p >= FlapHeaderSize);
        const auto* head = reinterpret_cast<const uchar*>(wire.constData() + p);
        check(head[0] == '*');
        check(head[1] == FlapSignOn || head[1] == FlapData);
        const int length = head[4] * 256 + head[5];
        check(length <= MaxFlapPayload);
        check(wire.size() - p - FlapHeaderSize >= length);
        if (head[1] == FlapData) {
            // One command line: ends with its NUL and holds no other.
            check(length > 0 && head[FlapHeaderSize + length - 1] == 0);
            const QByteArray line = wire.mid(p + FlapHeaderSize, length - 1);
            check(line.indexOf('\0') < 0);
        }
        p += FlapHeaderSize + length;
        ++frames;
    }
    return frames;
}

} // namespace brindle::fuzz
