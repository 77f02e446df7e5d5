// What the buddy-list logic needs of the session that runs it, and the
// problems it tells of as values.
#pragma once

#include <QString>

namespace brindle {

// A problem met in the buddy list.
enum class ListProblem {
    // A buddy came before any group (from the server's list, or added to an
    // empty list).
    NoGroupForBuddy,
};

// The problem as the user reads it: "You need a group to add buddies to."
QString ListProblemText(ListProblem problem);

class ListHost {
public:
    virtual ~ListHost() = default;
    // Tells the user of a problem met while the server's frames are handled
    // (a buddy line with no group before it); never holds the caller. The
    // user's own edits report theirs in what the edit returns instead.
    virtual void tellProblem(ListProblem problem) = 0;
};

} // namespace brindle
