// The config text the server stores for the bot: rendering and reading.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace brindle {

class BuddyTree;

// The permit/deny part of a config text: the mode value of the m line and the
// p and d lines, in the order read. Empty when the text had none.
struct PermitDeny {
    QString mode;
    QStringList lines; // whole lines, e.g. "p carol"
    bool operator==(const PermitDeny&) const = default;
};

// Renders the buddy-list tree: "{m <mode>\n", per group in index order
// "g <label>\n" and its buddies "b <label>\n", then p/d lines, then "}".
// Labels are stored normalized; "{", "}" and NUL are left out of them.
QString BuildConfig(const BuddyTree& tree, const PermitDeny& permitDeny = {});

// Walks a config text line by line (a line feed ends a line; a carriage
// return is an ordinary character) and calls onLine for every line, the
// last one too even when it is empty. Takes texts of any length.
void ReadConfigLines(const QString& text, const std::function<void(const QString& line)>& onLine);

// The m, p and d lines of a config text.
PermitDeny ReadPermitDeny(const QString& text);

} // namespace brindle
