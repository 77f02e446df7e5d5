#include "buddylist/config.h"

#include "buddylist/buddytree.h"

namespace brindle {

namespace {

// Everything between the enclosing braces travels as one argument: a brace
// inside it would end the stored text early and cut the list, a NUL would end
// the command, and a line feed would split one item into two.
QString WithoutBreakers(QString text)
{
    text.remove(QLatin1Char('{'));
    text.remove(QLatin1Char('}'));
    text.remove(QChar(0));
    text.remove(QLatin1Char('\n'));
    return text;
}

// The list stores names normalized.
QString StoredLabel(const BuddyTree::Node& node)
{
    return WithoutBreakers(node.key().text());
}

} // namespace

QString BuildConfig(const BuddyTree& tree, const PermitDeny& permitDeny)
{
    QString text = QLatin1StringView("{m ") + WithoutBreakers(permitDeny.mode) + QLatin1Char('\n');
    for (int i = 1; i <= tree.count(); ++i) {
        const BuddyTree::Node* group = tree.nodeAt(i);
        // A placeholder whose label is still being typed is not part of the
        // list yet: it reaches the server once it has an accepted label.
        if (!group->isGroup() || group->isPendingPlaceholder())
            continue;
        text += QLatin1StringView("g ") + StoredLabel(*group) + QLatin1Char('\n');
        for (const BuddyTree::Node* buddy : tree.childrenInIndexOrder(group)) {
            if (!buddy->isPendingPlaceholder())
                text += QLatin1StringView("b ") + StoredLabel(*buddy) + QLatin1Char('\n');
        }
    }
    for (const QString& line : permitDeny.lines)
        text += WithoutBreakers(line) + QLatin1Char('\n');
    text += QLatin1Char('}');
    return text;
}

void ReadConfigLines(const QString& text, const std::function<void(const QString& line)>& onLine)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\n')) {
            onLine(text.mid(start, i - start));
            start = i + 1;
        }
    }
    // The text need not end with a line feed: the rest is one more line,
    // empty or not.
    onLine(text.mid(start));
}

PermitDeny ReadPermitDeny(const QString& text)
{
    PermitDeny result;
    ReadConfigLines(text, [&](const QString& line) {
        if (line.isEmpty())
            return;
        const QChar type = line[0];
        if (type == QLatin1Char('p') || type == QLatin1Char('d')) {
            result.lines.append(WithoutBreakers(line));
            return;
        }
        // The mode item is the first item of the text, so it usually shares
        // its line with the opening brace.
        const QString item = line.startsWith(QLatin1Char('{')) ? line.mid(1) : line;
        if (item.startsWith(QLatin1Char('m'))) {
            QString value = item.mid(1);
            if (value.startsWith(QLatin1Char(' ')))
                value.remove(0, 1);
            result.mode = WithoutBreakers(value); // a later m line overrides an earlier one
        }
    });
    return result;
}

} // namespace brindle
