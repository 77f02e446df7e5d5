// What the buddy-list logic needs of the session that runs it.
#pragma once

#include <QString>

namespace brindle {

class ListHost {
public:
    virtual ~ListHost() = default;
    // Tells the user of an error met while the server's frames are handled
    // (a buddy line with no group before it); never holds the caller. The
    // user's own edits report theirs in what the edit returns instead.
    virtual void showError(const QString& text) = 0;
};

} // namespace brindle
