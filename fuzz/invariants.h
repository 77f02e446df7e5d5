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

inline void Check(bool condition, int line = __builtin_LINE(), const char* file = __builtin_FILE())
{
    if (!condition) {
        std::fprintf(stderr, "check failed at %s:%d\n", file, line);
        std::abort();
    }
}

template <typename List, typename T> bool Holds(const List& list, const T& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The tree's node list, its hierarchy and both name indexes agree with each
// other: every node is found again through each of them.
inline void CheckTree(const BuddyTree& tree, const TreeSelection& selection)
{
    const int count = tree.count();
    Check(count >= 0 && count <= BuddyTree::MaxNodes);
    Check(tree.nodeAt(0) == nullptr && tree.nodeAt(count + 1) == nullptr);

    int inHierarchy = 0;
    for (const BuddyTree::Node* group : tree.topLevel()) {
        Check(group->isGroup() && tree.contains(group));
        ++inHierarchy;
        for (const BuddyTree::Node* child : group->children()) {
            Check(child->parent() == group && tree.contains(child));
            // Buddies never carry buddies of their own.
            Check(child->children().empty());
            ++inHierarchy;
        }
    }
    Check(inHierarchy == count);
    Check(tree.rowCount() == static_cast<int>(tree.topLevel().size()));

    for (int i = 1; i <= count; ++i) {
        BuddyTree::Node* node = tree.nodeAt(i);
        Check(node != nullptr);
        Check(tree.indexOf(node) == i);
        Check(tree.byId(node->id()) == node);
        if (i > 1) {
            Check(tree.nodeAt(i - 1)->id() < node->id()); // index order is age
        }
        const BuddyTree::Node* parentNode = node->parent();
        if (parentNode) {
            Check(Holds(parentNode->children(), node));
            Check(tree.indexOf(parentNode) != 0);
        } else {
            Check(Holds(tree.topLevel(), node));
        }

        // The node's key is its label's, however the label came in.
        const NameKey key = NameKey::of(node->label());
        Check(node->key() == key);
        // The first node of that name comes no later than this one and
        // carries the same normalized label.
        const BuddyTree::Node* first = tree.findFirst(key);
        Check(first != nullptr);
        Check(NameKey::of(first->label()) == key);
        Check(tree.indexOf(first) <= i);
        const auto same = tree.findAllNormalized(key);
        Check(!same.empty() && same.front() == first && Holds(same, node));
        const auto exact = tree.findByLabel(node->label());
        Check(Holds(exact, node));
        for (const BuddyTree::Node* other : exact) {
            Check(other->label() == node->label());
        }
        for (size_t k = 1; k < same.size(); ++k) {
            Check(tree.indexOf(same[k - 1]) < tree.indexOf(same[k]));
        }
        // A lookup of the node's kind finds it and nothing of the other kind.
        const BuddyTree::Node* firstOfKind = tree.findFirst(key, node->kind());
        Check(firstOfKind != nullptr && firstOfKind->kind() == node->kind());
        Check(tree.indexOf(firstOfKind) <= i);
        const auto sameKind = tree.findAllNormalized(key, node->kind());
        Check(Holds(sameKind, node) && sameKind.front() == firstOfKind);
        for (const BuddyTree::Node* other : sameKind) {
            Check(other->kind() == node->kind());
        }
    }
    Check(selection.selectedNode() == nullptr || tree.contains(selection.selectedNode()));
    const QModelIndex current = selection.model()->currentIndex();
    Check(!current.isValid() || tree.contains(tree.nodeFromIndex(current)));
}

// The stored list is one braced item: it starts with the mode line and no
// brace, NUL or line break inside a value can end it early.
inline void CheckConfigText(const QString& text)
{
    Check(text.startsWith(QLatin1StringView("{m ")));
    Check(text.endsWith(QLatin1Char('}')));
    Check(text.count(QLatin1Char('}')) == 1);
    Check(text.count(QLatin1Char('{')) == 1);
    Check(!text.contains(QChar(0)));
    Check(text.endsWith(QLatin1StringView("\n}")));
}

// Walks what the client wrote to the wire: greetings and whole frames, each
// of a type the client sends and no payload above the send limit.
// Returns the number of frames.
inline int CheckWire(const QByteArray& wire)
{
    const QByteArray greeting = FlapGreeting.toByteArray();
    int frames = 0;
    qsizetype p = 0;
    while (p < wire.size()) {
        if (wire.mid(p, greeting.size()) == greeting) {
            p += greeting.size();
            continue;
        }
        Check(wire.size() - p >= FlapHeaderSize);
        const auto* head = reinterpret_cast<const uchar*>(wire.constData() + p);
        Check(head[0] == '*');
        Check(head[1] == FlapSignOn || head[1] == FlapData);
        const int length = head[4] * 256 + head[5];
        Check(length <= MaxFlapPayload);
        Check(wire.size() - p - FlapHeaderSize >= length);
        if (head[1] == FlapData) {
            // One command line: ends with its NUL and holds no other.
            Check(length > 0 && head[FlapHeaderSize + length - 1] == 0);
            const QByteArray line = wire.mid(p + FlapHeaderSize, length - 1);
            Check(line.indexOf('\0') < 0);
        }
        p += FlapHeaderSize + length;
        ++frames;
    }
    return frames;
}

} // namespace brindle::fuzz
