// The online tree kept to the server's reports of the listed buddies: each
// one signed on is shown under every group of its name, with the away
// picture; what changed is told as a presence change.
#pragma once

#include "buddylist/buddylists.h"
#include "facts/namekey.h"
#include "facts/presencechange.h"
#include "protocol/servermessage.h"

#include <functional>
#include <optional>

#include <QHash>
#include <QObject>
#include <QString>

namespace brindle {

class OnlineList : public QObject {
    Q_OBJECT
public:
    // The lists must outlive this.
    explicit OnlineList(BuddyLists& lists, QObject* parent = nullptr);

    // The server's report of one buddy: the online tree follows it, and
    // each change is told (presenceChanged) as the tree takes it in: a
    // sign-on just before the buddy's nodes are added, a sign-off once the
    // buddy's node has gone, away and idle once the buddy is shown; the
    // away picture follows last.
    void apply(const server::BuddyUpdate& update);

    // A new connection starts: the buddies shown from the earlier one are
    // noted, to be confirmed by this one's reports.
    void newConnection();
    // Buddies shown from an earlier connection whom this connection has not
    // reported since it connected are offline: their nodes are taken out
    // without a word, so their next sign-on sends the message.
    void forgetUnconfirmedBuddies();
    // How many shown buddies still wait for the new connection's report.
    int unconfirmedBuddies() const;

    // What the server last said of a buddy shown online; none for one not
    // shown.
    struct ShownPresence {
        // Seconds since the epoch; 0 when the server sent none.
        qint64 signOnTime = 0;
        bool away = false;
        int idleMinutes = 0;
        bool idle() const { return idleMinutes > 0; }
    };
    std::optional<ShownPresence> shownPresence(const NameKey& buddy) const;

    // The wall clock a presence change is stamped with, in milliseconds
    // since the epoch (the system's clock unless set).
    void setWallClock(std::function<qint64()> clock);

Q_SIGNALS:
    // A listed buddy's presence changed.
    void presenceChanged(const brindle::PresenceChange& change);

private:
    // Reports a presence change, stamped with the wall clock.
    void report(PresenceChange& change);

    BuddyLists& lists_;
    std::function<qint64()> wallClock_;
    // What was last reported of each shown buddy, by name.
    QHash<NameKey, ShownPresence> shown_;
    // Buddies shown from an earlier connection that this one has not
    // reported yet, with their sign-on times.
    QHash<NameKey, qint64> carriedOver_;
};

} // namespace brindle
