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

} // namespace brindle::test
