// What the buddy-list logic needs of the window.
#pragma once

#include <QString>

namespace brindle {

class ListUi {
public:
    virtual ~ListUi() = default;
    // The error box: title "Error", critical icon, one OK button. Boxes that
    // come from the user's own actions are modal (modal = true); boxes raised
    // while server frames are handled never hold the caller.
    virtual void showError(const QString& text, bool modal) = 0;
    // Runs the window's pending events, then returns.
    virtual void processPendingEvents() = 0;
    // Starts (or restarts) the upload timer Timer1, 1000 ms, one tick.
    virtual void startTimer1() = 0;
    virtual void stopTimer1() = 0;
};

} // namespace brindle
