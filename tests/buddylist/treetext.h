// Small helpers the buddy-list tests share: compact text pictures of a tree
// to compare against.
#pragma once

#include "buddylist/buddytree.h"
#include "support/fakes.h"

#include <QString>
#include <QStringList>

namespace brindle::test {

// The display hierarchy: "A(z,y,x) B()" -- groups in display order, each with
// its children in display order.
inline QString DisplayText(const BuddyTree& tree)
{
    QStringList groups;
    for (const BuddyTree::Node* group : tree.topLevel()) {
        QStringList children;
        for (const BuddyTree::Node* child : group->children())
            children << child->label();
        groups << group->label() + QLatin1Char('(') + children.join(QLatin1Char(','))
                + QLatin1Char(')');
    }
    return groups.join(QLatin1Char(' '));
}

// The node list in index order: "A x y z B".
inline QString IndexText(const BuddyTree& tree)
{
    QStringList labels;
    for (int i = 1; i <= tree.count(); ++i)
        labels << tree.nodeAt(i)->label();
    return labels.join(QLatin1Char(' '));
}

// Builds what DisplayText shows: "Bob(alice) Friends(bob)" adds the groups
// in that order, each followed by its buddies, so index order and display
// order agree. Labels hold no blank, comma or parenthesis.
inline void BuildTree(BuddyTree& tree, const QString& display)
{
    for (const QString& group : display.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const qsizetype open = group.indexOf(QLatin1Char('('));
        BuddyTree::Node* node
            = tree.addTopLevel(group.left(open), PictureCollapsed, PictureCollapsed);
        const QString inside = group.mid(open + 1).chopped(1);
        for (const QString& buddy : inside.split(QLatin1Char(','), Qt::SkipEmptyParts))
            tree.add(node, BuddyTree::Relation::Child, buddy, NoPicture, NoPicture);
    }
}

} // namespace brindle::test
