// The config text the server stores for the bot: rendering and reading.
#pragma once

#include <functional>

#include <QString>
#include <QStringList>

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
// Labels are stored normalized; "{", "}", NUL and line feeds are left out of
// them and of the permit/deny values, so nothing can end the braces early.
QString BuildConfig(const BuddyTree& tree, const PermitDeny& permitDeny = {});

// Walks a config text line by line (a line feed ends a line; a carriage
// return is an ordinary character) and calls onLine for every line, the
// last one too even when it is empty. Takes texts of any length.
void ReadConfigLines(const QString& text, const std::function<void(const QString& line)>& onLine);

// The m, p and d lines of a config text. The mode value is what follows the
// "m" of the m line (which may begin with the opening brace), less one
// separating space; a later m line overrides an earlier one. p and d lines
// (first character matched with case) are kept whole, in the order read.
// Braces and NUL are left out of both, as BuildConfig would leave them out.
PermitDeny ReadPermitDeny(const QString& text);

} // namespace brindle
