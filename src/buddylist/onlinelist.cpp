#include "buddylist/onlinelist.h"

#include "protocol/toctext.h"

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

// Takes every buddy node of that normalized name out of the tree; groups stay.
void RemoveBuddyNodes(BuddyTree& tree, const QString& normalized)
{
    for (BuddyTree::Node* node : tree.findAllNormalized(normalized, Buddy)) {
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
        const QString name = NormalizedName(node->label());
        carriedOver_.insert(name, shown_.value(name).signOnTime);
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

std::optional<OnlineList::ShownPresence> OnlineList::shownPresence(const QString& buddy) const
{
    const auto shown = shown_.constFind(NormalizedName(buddy));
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
    BuddyTree& online = lists_.onlineList();
    const BuddyTree& stored = lists_.storedList();

    const QString normalized = NormalizedName(name);
    if (const auto carried = carriedOver_.constFind(normalized); carried != carriedOver_.cend()) {
        // The first report of a buddy shown from an earlier connection: a
        // new sign-on time means they signed on again while the bot was
        // away, which counts as a sign-on.
        const qint64 earlier = carried.value();
        carriedOver_.erase(carried);
        if (update.online && !SameSignOn(earlier, update.signOnTime))
            RemoveBuddyNodes(online, normalized);
    }
    const ClassPresence presence = PresenceOfClass(update.userClass);
    PresenceChange change;
    change.buddy = name;
    change.signOnTime = update.signOnTime;
    change.idleMinutes = update.idleMinutes;
    change.userClass = update.userClass;
    if (update.online) {
        // Buddies only: a group named like the buddy is neither the buddy
        // shown nor the buddy listed.
        const bool wasShown = online.findFirst(name, Buddy) != nullptr;
        const BuddyTree::Node* listed = wasShown ? nullptr : stored.findFirst(name, Buddy);
        if (listed) {
            const QString groupName = listed->parent()->label();
            change.kind = PresenceChange::Kind::SignedOn;
            change.group = groupName;
            report(change);
            // Every group of that name gets the buddy (a second sign-on in
            // one run leaves the groups of the online tree doubled).
            for (BuddyTree::Node* group : online.findAllNormalized(groupName, Group))
                online.add(group, BuddyTree::Relation::Child, name, NoPicture, NoPicture);
        }
        if (const BuddyTree::Node* node = online.findFirst(name, Buddy)) {
            const ShownPresence before = shown_.value(normalized);
            const bool known = wasShown && shown_.contains(normalized);
            const ShownPresence now { update.signOnTime,
                presence == ClassPresence::Unknown ? before.away : presence == ClassPresence::Away,
                std::max(0, update.idleMinutes) };
            shown_.insert(normalized, now);
            if (known && node->parent())
                change.group = node->parent()->label();
            const auto tell = [&](PresenceChange::Kind kind) {
                change.kind = kind;
                report(change);
            };
            if (known && now.away != before.away)
                tell(now.away ? PresenceChange::Kind::Away : PresenceChange::Kind::Back);
            if (known && now.idle() != before.idle())
                tell(now.idle() ? PresenceChange::Kind::Idle : PresenceChange::Kind::NoLongerIdle);
        }
    } else {
        const BuddyTree::Node* first = online.findFirst(name, Buddy);
        const bool buddyShown = first != nullptr;
        if (buddyShown) {
            change.kind = PresenceChange::Kind::SignedOff;
            // Servers name a departing buddy by the normalized name; the
            // event names them as shown.
            change.buddy = first->label();
            change.group = first->parent()->label();
        }
        // The buddy's first node goes; a group named like the buddy stays
        // with all its buddies.
        FindNode(online, normalized, Buddy, OnFound::Remove);
        shown_.remove(normalized);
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
