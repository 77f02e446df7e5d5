#include "buddylist/onlinelist.h"

#include <algorithm>

#include <QDateTime>

namespace brindle {

namespace {

// Sign-on times name the same sign-on when they are equal or when either is
// unknown.
bool SameSignOn(qint64 earlier, qint64 now)
{
    return earlier == 0 || now == 0 || earlier == now;
}

constexpr BuddyTree::Kind Buddy = BuddyTree::Kind::Buddy;
constexpr BuddyTree::Kind Group = BuddyTree::Kind::Group;

// Takes every buddy node of that name out of the tree; groups stay.
void RemoveBuddyNodes(BuddyTree& tree, const NameKey& key)
{
    for (BuddyTree::Node* node : tree.findAllNormalized(key, Buddy)) {
        if (tree.contains(node))
            tree.remove(node);
    }
}

} // namespace

OnlineList::OnlineList(BuddyLists& lists, QObject* parent)
    : QObject(parent)
    , lists_(lists)
    , wallClock_([] { return QDateTime::currentMSecsSinceEpoch(); })
{
}

void OnlineList::newConnection()
{
    carriedOver_.clear();
    const BuddyTree& online = lists_.onlineList();
    for (int i = 1; i <= online.count(); ++i) {
        const BuddyTree::Node* node = online.nodeAt(i);
        if (node->isGroup())
            continue;
        carriedOver_.insert(node->key(), shown_.value(node->key()).signOnTime);
    }
}

void OnlineList::forgetUnconfirmedBuddies()
{
    BuddyTree& online = lists_.onlineList();
    for (auto it = carriedOver_.cbegin(); it != carriedOver_.cend(); ++it) {
        RemoveBuddyNodes(online, it.key());
        shown_.remove(it.key());
    }
    carriedOver_.clear();
}

int OnlineList::unconfirmedBuddies() const
{
    return static_cast<int>(carriedOver_.size());
}

std::optional<OnlineList::ShownPresence> OnlineList::shownPresence(const NameKey& buddy) const
{
    const auto shown = shown_.constFind(buddy);
    if (shown == shown_.cend())
        return std::nullopt;
    return *shown;
}

void OnlineList::setWallClock(std::function<qint64()> clock)
{
    wallClock_ = std::move(clock);
}

void OnlineList::report(PresenceChange& change)
{
    change.atMs = wallClock_();
    Q_EMIT presenceChanged(change);
}

void OnlineList::apply(const server::BuddyUpdate& update)
{
    const QString& name = update.name;
    // Every lookup of the update by the key the parser made.
    const NameKey& key = update.key;
    BuddyTree& online = lists_.onlineList();
    const BuddyTree& stored = lists_.storedList();

    if (const auto carried = carriedOver_.constFind(key); carried != carriedOver_.cend()) {
        // The first report of a buddy shown from an earlier connection: a
        // new sign-on time means they signed on again while the bot was
        // away, which counts as a sign-on.
        const qint64 earlier = carried.value();
        carriedOver_.erase(carried);
        if (update.online && !SameSignOn(earlier, update.signOnTime))
            RemoveBuddyNodes(online, key);
    }
    const ClassPresence presence = PresenceOfClass(update.userClass);
    PresenceChange change;
    change.buddy = name;
    change.buddyKey = key;
    change.signOnTime = update.signOnTime;
    change.idleMinutes = update.idleMinutes;
    change.userClass = update.userClass;
    if (update.online) {
        // Buddies only: a group named like the buddy is neither the buddy
        // shown nor the buddy listed.
        const bool wasShown = online.findFirst(key, Buddy) != nullptr;
        const BuddyTree::Node* listed = wasShown ? nullptr : stored.findFirst(key, Buddy);
        if (listed) {
            const BuddyTree::Node* listedGroup = listed->parent();
            change.kind = PresenceEvent::SignOn;
            change.group = listedGroup->label();
            change.groupKey = listedGroup->key();
            report(change);
            // Every group of that name gets the buddy (a second sign-on in
            // one run leaves the groups of the online tree doubled).
            for (BuddyTree::Node* group : online.findAllNormalized(change.groupKey, Group))
                online.add(group, BuddyTree::Relation::Child, name, key, NoPicture, NoPicture);
        }
        if (const BuddyTree::Node* node = online.findFirst(key, Buddy)) {
            const ShownPresence before = shown_.value(key);
            const bool known = wasShown && shown_.contains(key);
            const ShownPresence now { update.signOnTime,
                presence == ClassPresence::Unknown ? before.away : presence == ClassPresence::Away,
                std::max(0, update.idleMinutes) };
            shown_.insert(key, now);
            if (known && node->parent()) {
                change.group = node->parent()->label();
                change.groupKey = node->parent()->key();
            }
            const auto tell = [&](PresenceEvent kind) {
                change.kind = kind;
                report(change);
            };
            if (known && now.away != before.away)
                tell(now.away ? PresenceEvent::Away : PresenceEvent::Back);
            if (known && now.idle() != before.idle())
                tell(now.idle() ? PresenceEvent::Idle : PresenceEvent::Unidle);
        }
    } else {
        const BuddyTree::Node* first = online.findFirst(key, Buddy);
        const bool buddyShown = first != nullptr;
        if (buddyShown) {
            change.kind = PresenceEvent::SignOff;
            // Servers name a departing buddy by the normalized name; the
            // event names them as shown.
            change.buddy = first->label();
            change.group = first->parent()->label();
            change.groupKey = first->parent()->key();
        }
        // The buddy's first node goes; a group named like the buddy stays
        // with all its buddies.
        FindNode(online, key, Buddy, OnFound::Remove);
        shown_.remove(key);
        if (buddyShown)
            report(change);
    }

    if (presence == ClassPresence::Unknown)
        return;
    const int picture = presence == ClassPresence::Away ? PictureAway : NoPicture;
    for (BuddyTree::Node* node : online.findByLabel(name, Buddy))
        online.setImages(node, picture, picture);
}

} // namespace brindle
