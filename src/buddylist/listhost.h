// What the buddy-list logic needs of the session that runs it.
#pragma once

#include <functional>

#include <QByteArray>
#include <QString>

namespace brindle {

class ListHost {
public:
    virtual ~ListHost() = default;
    // Tells the user of an error met while the server's frames are handled
    // (a buddy line with no group before it); never holds the caller. The
    // user's own edits report theirs in what the edit returns instead.
    virtual void showError(const QString& text) = 0;
    // Runs step on a later turn of the event loop, after the events that
    // are pending now (a long change lets the server's frames in between).
    virtual void continueLater(std::function<void()> step) = 0;
    // (Re)starts the upload timer: one second later the list is stored once.
    virtual void scheduleStore() = 0;
    virtual void cancelScheduledStore() = 0;
    // One edit command line for the server (wire bytes with the closing
    // NUL): a buddy added or removed, which leaves an upload to follow.
    virtual void sendCommand(const QByteArray& command) = 0;
    // The whole stored list for the server (toc_set_config), which brings
    // the server up to date once it is written.
    virtual void sendUpload(const QByteArray& command) = 0;
};

} // namespace brindle
