#include "session/listsync.h"

#include "transport/flap.h"

#include <utility>

namespace brindle {

ListSync::ListSync(BotConnection& connection, Timeline& timeline, Front front)
    : connection_(connection)
    , front_(std::move(front))
    , uploadAlarm_(timeline.alarm([this] { storeList(); }))
    , lists_(*this)
{
    lists_.storedList().setLabelCommitter(
        [this](BuddyTree::NodeId node, const QString& text) -> std::optional<QString> {
            const EditResult result = finishLabelEdit(node, text);
            if (result.isRejected())
                return result.reason();
            return std::nullopt;
        });
}

ListSync::~ListSync() = default;

EditResult ListSync::addGroup()
{
    return carryOut(editor_.addGroup());
}

EditResult ListSync::addBuddy()
{
    return carryOut(editor_.addBuddy());
}

void ListSync::deleteSelected()
{
    carryOut(editor_.deleteSelected());
}

void ListSync::undoDeletion()
{
    carryOut(editor_.undoDeletion());
}

EditResult ListSync::finishLabelEdit(BuddyTree::NodeId node, const QString& text)
{
    return carryOut(editor_.labelEditFinished(node, text));
}

EditResult ListSync::carryOut(const ListEdit& edit)
{
    for (const QByteArray& command : edit.commands())
        sendCommand(command);
    switch (edit.store()) {
    case ListEdit::Store::Not:
        break;
    case ListEdit::Store::Soon:
        scheduleStore();
        break;
    case ListEdit::Store::Now:
        sendUpload();
        break;
    }
    if (const ListEdit::Step& step = edit.later())
        front_.continueLater([this, step] { carryOut(step()); });
    return edit.result();
}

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
    sendUpload();
    uploadAlarm_->stop();
}

bool ListSync::isStoreScheduled() const
{
    return uploadAlarm_->isActive();
}

void ListSync::tellProblem(ListProblem problem)
{
    front_.report(event::ListProblemMet { problem });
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

void ListSync::sendUpload()
{
    const QByteArray command = lists_.uploadCommand();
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

ListSync::AtSignOn ListSync::atSignOn() const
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

bool ListSync::takeServersList(
    const QString& text, const std::function<void(const QString& buddy)>& watch)
{
    switch (atSignOn()) {
    case AtSignOn::KeepHeld: {
        // The list held is watched as it stands, and stored as the sign-on
        // completes.
        const BuddyTree& stored = lists_.storedList();
        for (int i = 1; i <= stored.count(); ++i) {
            const BuddyTree::Node* group = stored.nodeAt(i);
            if (!group->isGroup() || group->isPendingPlaceholder())
                continue;
            for (const BuddyTree::Node* buddy : stored.childrenInIndexOrder(group)) {
                if (!buddy->isPendingPlaceholder())
                    watch(buddy->label());
            }
        }
        return true;
    }
    case AtSignOn::Merge:
        lists_.mergeConfig(text, watch);
        return true;
    case AtSignOn::LoadServers:
        lists_.loadConfig(text, watch);
        // Whatever was held went with the load.
        unsent_ = false;
        return false;
    }
    return false;
}

void ListSync::upload()
{
    uploadedAtSignOn_ = true;
    storeList();
}

} // namespace brindle
