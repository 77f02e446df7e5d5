#include "session/listsync.h"

#include "buddylist/editor.h"
#include "transport/flap.h"

#include <utility>

namespace brindle {

ListSync::ListSync(BotConnection& connection, Timeline& timeline, Front front)
    : connection_(connection)
    , front_(std::move(front))
    , uploadAlarm_(timeline.alarm([this] { storeList(); }))
{
}

ListSync::~ListSync() = default;

void ListSync::signedOn(const QString& botName)
{
    owner_ = botName;
    // The loaded list is stored back once, a moment later (a list held with
    // unsent changes went up with the sign-on).
    if (std::exchange(uploadedAtSignOn_, false))
        uploadAlarm_->stop();
    else
        uploadAlarm_->start(StoreDelayMs);
}

void ListSync::storeList()
{
    if (editor_)
        editor_->storeList();
}

bool ListSync::isStoreScheduled() const
{
    return uploadAlarm_->isActive();
}

void ListSync::showError(const QString& text)
{
    front_.showError(text);
}

void ListSync::continueLater(std::function<void()> step)
{
    front_.continueLater(std::move(step));
}

void ListSync::scheduleStore()
{
    // Only edits ask for a store: the list held now differs from the
    // server's until the upload is written.
    unsent_ = true;
    uploadAlarm_->start(StoreDelayMs);
}

void ListSync::cancelScheduledStore()
{
    uploadAlarm_->stop();
}

void ListSync::sendCommand(const QByteArray& command)
{
    // An edit command leaves an upload to follow, written or not.
    connection_.sendCommand(command);
    unsent_ = true;
}

void ListSync::sendUpload(const QByteArray& command)
{
    if (command.size() > MaxFlapPayload) {
        // The server cannot take a list this large. Storing back its own
        // list (the one loaded at sign-on) loses nothing, so only a list
        // with changes the server has not received is worth a word.
        if (unsent_)
            front_.report(event::ListNotStored { command.size(), MaxFlapPayload });
        return;
    }
    // An upload written to an open connection brings the server up to
    // date; one that could not be written (no connection) changes nothing.
    if (connection_.sendCommand(command))
        unsent_ = false;
}

LocalList::AtSignOn ListSync::atSignOn() const
{
    if (!unsent_)
        return AtSignOn::LoadServers;
    // Typed before any sign-on: the server's list is older but not to be
    // lost, nor what was typed.
    if (owner_.isEmpty())
        return AtSignOn::Merge;
    // A list loaded for another screen name is never stored under this one.
    return owner_ == connection_.BotName() ? AtSignOn::KeepHeld : AtSignOn::LoadServers;
}

void ListSync::loadedServers()
{
    // Whatever was held went with the load.
    unsent_ = false;
}

void ListSync::upload()
{
    uploadedAtSignOn_ = true;
    storeList();
}

} // namespace brindle
