// What the buddy-list logic needs of the session that runs it.
#pragma once

#include <functional>

#include <QByteArray>
#include <QString>

namespace brindle {

class ListHost {
public:
    virtual ~ListHost() = default;
    // The error box: title "Error", critical icon, one OK button. Boxes that
    // come from the user's own actions are modal (modal = true) and hold the
    // caller until dismissed; boxes raised while server frames are handled
    // never hold the caller.
    virtual void showError(const QString& text, bool modal) = 0;
    // Runs step on a later turn of the event loop, after the events that
    // are pending now (a long change lets the server's frames in between).
    virtual void continueLater(std::function<void()> step) = 0;
    // (Re)starts the upload timer: one second later the list is stored once.
    virtual void scheduleStore() = 0;
    virtual void cancelScheduledStore() = 0;
    // One command line for the server (wire bytes with the closing NUL).
    virtual void sendCommand(const QByteArray& command) = 0;
};

} // namespace brindle
