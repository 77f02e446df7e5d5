#include "toc/tocclient.h"

#include "protocol/toccommands.h"
#include "toc/pacer.h"

#include <algorithm>

#include <QDateTime>
#include <QHash>

namespace brindle {

namespace {

// add-buddy commands carry at most this many names
constexpr int MaxBatch = 10;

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

struct TocClient::Impl {
    Impl(TocClient& owner, BotConnection& c, BuddyLists& l, MessagePacer& p, const QString& host)
        : q(owner)
        , connection(c)
        , lists(l)
        , pacer(p)
        , authorizerHost(host)
    {
    }

    void signOn(const QByteArray& payload);
    void serverMessage(const ServerMessage& message);
    void config(const QString& text);
    // The sign-on with the list held: its buddies are watched, and it is
    // stored right after the sign-on completes.
    void configFromLocalList(QStringList& batch);
    // Adds a name to watch to the batch, sending the batch first when full.
    void watch(QStringList& batch, const QString& buddy);
    // The rest of the sign-on once the list is in: the capabilities, the
    // last batch, init done, the list stored when asked, the profile.
    void completeSignOn(const QStringList& batch, bool storeList);
    void error(const server::Error& error);
    void signedOff();
    // What the online tree shows when a new connection starts.
    void rememberShownBuddies();
    void send(const QByteArray& command) { connection.sendCommand(command); }
    // Reports a presence change, stamped with the wall clock.
    void report(PresenceChange& change);

    TocClient& q;
    BotConnection& connection;
    BuddyLists& lists;
    MessagePacer& pacer;
    const QString authorizerHost;
    QString profile;
    LocalList* localList = nullptr;
    std::function<qint64()> wallClock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    // toc_set_caps went out on this connection: the sign-on is complete,
    // so an error the server sends now is no failed sign-on.
    bool capsSent = false;
    // A command the server did not understand was told on this connection:
    // a server that answers every message so is told once.
    bool notUnderstoodTold = false;
    // What was last reported of each shown buddy, by name.
    using Shown = ShownPresence;
    QHash<NameKey, Shown> shown;
    // Buddies shown from an earlier connection that this one has not
    // reported yet, with their sign-on times.
    QHash<NameKey, qint64> carriedOver;
    // The commands of the last message text by recipient, and whether each
    // was cut: a burst of sign-ons sends the same text to the same few
    // people, built once. A handful at most ({buddy} names one per buddy).
    struct BuiltIm {
        QByteArray command;
        bool cut = false;
    };
    static constexpr qsizetype BuiltImsKept = 16;
    QString builtImText;
    QHash<QString, BuiltIm> builtIms;
};

TocClient::TocClient(BotConnection& connection, BuddyLists& lists, MessagePacer& pacer,
    const QString& authorizerHost, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Impl>(*this, connection, lists, pacer, authorizerHost))
{
    connect(&connection, &BotConnection::frameReceived, this, &TocClient::ProcessFlap);
    connect(&connection, &BotConnection::connectionEnded, this, [this] {
        // Messages still waiting, and those whose bytes never left, go out
        // after the next sign-on.
        d->pacer.connectionEnded();
        d->capsSent = false;
    });
    connect(&connection, &BotConnection::bytesLeftAdvanced, &pacer, &MessagePacer::bytesLeft);
    connect(&connection, &BotConnection::stateChanged, this, [this](ConnectionState state) {
        if (state == ConnectionState::Connected) {
            d->pacer.newConnection();
            d->capsSent = false;
            d->notUnderstoodTold = false;
            d->rememberShownBuddies();
        }
    });
}

TocClient::~TocClient() = default;

const QString& TocClient::AuthorizerHost() const
{
    return d->authorizerHost;
}

void TocClient::setLocalList(LocalList* local)
{
    d->localList = local;
}

void TocClient::ProcessFlap(qint32 frameType, const QByteArray& payload)
{
    switch (frameType) {
    case FlapSignOn:
        d->signOn(payload);
        break;
    case FlapData:
        d->serverMessage(ParseServerMessage(payload));
        break;
    case FlapSignOff:
        d->signedOff();
        break;
    default:
        break; // keepalives and anything else carry nothing for us
    }
}

void TocClient::Impl::signOn(const QByteArray& payload)
{
    if (payload != QByteArray("\x00\x00\x00\x01", 4))
        return;
    capsSent = false;
    connection.sendSignOn();
    send(TocCommand::SignOn(authorizerHost, connection.randomDigit(), connection.BotName(),
        connection.RoastedPassword()));
}

void TocClient::Impl::serverMessage(const ServerMessage& message)
{
    if (const auto* config = std::get_if<server::Config>(&message)) {
        // Without a colon there is no stored list: an empty one is loaded so
        // the sign-on still completes.
        this->config(config->text);
    } else if (std::holds_alternative<server::SignOn>(message)) {
        // Whoever shows this never holds the handler: the frames behind
        // SIGN_ON (CONFIG) must be answered at once.
        Q_EMIT q.signOnAccepted();
    } else if (const auto* update = std::get_if<server::BuddyUpdate>(&message)) {
        q.HandleUpdateBuddy(*update);
    } else if (const auto* serverError = std::get_if<server::Error>(&message)) {
        error(*serverError);
    } else if (const auto* im = std::get_if<server::InstantMessage>(&message)) {
        Q_EMIT q.instantMessage(*im);
    }
    // RVOUS_PROPOSE, EVILED, NICK and every other word: nothing to do.
}

void TocClient::Impl::config(const QString& text)
{
    const LocalList::AtSignOn choice
        = localList ? localList->atSignOn() : LocalList::AtSignOn::LoadServers;
    QStringList batch;
    const auto onBuddy = [&](const QString& buddy) { watch(batch, buddy); };
    switch (choice) {
    case LocalList::AtSignOn::KeepHeld:
        configFromLocalList(batch);
        break;
    case LocalList::AtSignOn::Merge:
        lists.mergeConfig(text, onBuddy);
        break;
    case LocalList::AtSignOn::LoadServers:
        lists.loadConfig(text, onBuddy);
        if (localList)
            localList->loadedServers();
        break;
    }
    completeSignOn(batch, choice != LocalList::AtSignOn::LoadServers);
}

void TocClient::Impl::watch(QStringList& batch, const QString& buddy)
{
    // Full batches go as the names come, the rest after the capabilities.
    if (batch.size() == MaxBatch) {
        send(TocCommand::AddBuddies(batch));
        batch.clear();
    }
    batch.append(buddy);
}

void TocClient::Impl::configFromLocalList(QStringList& batch)
{
    const BuddyTree& stored = lists.storedList();
    for (int i = 1; i <= stored.count(); ++i) {
        const BuddyTree::Node* group = stored.nodeAt(i);
        if (!group->isGroup() || group->isPendingPlaceholder())
            continue;
        for (const BuddyTree::Node* buddy : stored.childrenInIndexOrder(group)) {
            if (!buddy->isPendingPlaceholder())
                watch(batch, buddy->label());
        }
    }
}

void TocClient::Impl::completeSignOn(const QStringList& batch, bool storeList)
{
    send(TocCommand::SetCaps());
    capsSent = true;
    // The last batch always holds a name unless the list has none; then a
    // bare add-buddy goes all the same: some servers announce the bot to
    // those who watch it only once it has sent one.
    send(TocCommand::AddBuddies(batch));
    send(TocCommand::InitDone());
    if (storeList)
        localList->upload();
    send(TocCommand::SetInfo(profile));
    pacer.resume();
    Q_EMIT q.signedOn();
}

void TocClient::Impl::error(const server::Error& serverError)
{
    // What the server cannot parse it answers with 913 (newer servers, at
    // any time) or 989 (older ones, once the sign-on is in); the connection
    // stays as it was.
    if (serverError.is(server::ErrorCode::NotUnderstood)
        || (capsSent && serverError.is(server::ErrorCode::UnknownSignOn))) {
        if (!std::exchange(notUnderstoodTold, true))
            Q_EMIT q.commandNotUnderstood(serverError.code, serverError.args);
        return;
    }
    if (serverError.is(server::ErrorCode::MessageDropped))
        pacer.serverThrottled();
    Q_EMIT q.serverError(serverError);
}

void TocClient::Impl::signedOff()
{
    // The session says what follows (a retry, or nothing after a log-out).
    pacer.hold();
    Q_EMIT q.signedOffByServer();
}

void TocClient::Impl::rememberShownBuddies()
{
    carriedOver.clear();
    const BuddyTree& online = lists.onlineList();
    for (int i = 1; i <= online.count(); ++i) {
        const BuddyTree::Node* node = online.nodeAt(i);
        if (node->isGroup())
            continue;
        carriedOver.insert(node->key(), shown.value(node->key()).signOnTime);
    }
}

void TocClient::forgetUnconfirmedBuddies()
{
    BuddyTree& online = d->lists.onlineList();
    for (auto it = d->carriedOver.cbegin(); it != d->carriedOver.cend(); ++it) {
        RemoveBuddyNodes(online, it.key());
        d->shown.remove(it.key());
    }
    d->carriedOver.clear();
}

void TocClient::setWallClock(std::function<qint64()> clock)
{
    d->wallClock = std::move(clock);
}

int TocClient::unconfirmedBuddies() const
{
    return static_cast<int>(d->carriedOver.size());
}

void TocClient::Impl::report(PresenceChange& change)
{
    change.atMs = wallClock();
    Q_EMIT q.presenceChanged(change);
}

std::optional<TocClient::ShownPresence> TocClient::shownPresence(const NameKey& buddy) const
{
    const auto shown = d->shown.constFind(buddy);
    if (shown == d->shown.cend())
        return std::nullopt;
    return *shown;
}

void TocClient::setProfile(const QString& html)
{
    d->profile = html;
}

void TocClient::sendMessage(const QString& recipient, const QString& text)
{
    if (text != d->builtImText || d->builtIms.size() >= Impl::BuiltImsKept) {
        d->builtImText = text;
        d->builtIms.clear();
    }
    Impl::BuiltIm im = d->builtIms.value(recipient);
    if (im.command.isEmpty()) {
        im.command = TocCommand::SendIm(recipient, text, &im.cut);
        d->builtIms.insert(recipient, im);
    }
    d->pacer.submit(im.command);
    if (im.cut)
        Q_EMIT messageCut();
}

void TocClient::HandleUpdateBuddy(const server::BuddyUpdate& update)
{
    const QString& name = update.name;
    // Every lookup of the update by the key the parser made.
    const NameKey& key = update.key;
    BuddyTree& online = d->lists.onlineList();
    BuddyTree& stored = d->lists.storedList();

    if (const auto carried = d->carriedOver.constFind(key); carried != d->carriedOver.cend()) {
        // The first report of a buddy shown from an earlier connection: a
        // new sign-on time means they signed on again while the bot was
        // away, which counts as a sign-on.
        const qint64 earlier = carried.value();
        d->carriedOver.erase(carried);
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
            d->report(change);
            // Every group of that name gets the buddy (a second sign-on in
            // one run leaves the groups of the online tree doubled).
            for (BuddyTree::Node* group : online.findAllNormalized(change.groupKey, Group)) {
                BuddyTree::Node* added = online.add(
                    group, BuddyTree::Relation::Child, name, key, NoPicture, NoPicture);
                if (added)
                    online.requestVisible(added);
            }
        }
        if (const BuddyTree::Node* node = online.findFirst(key, Buddy)) {
            Impl::Shown before = d->shown.value(key);
            const bool known = wasShown && d->shown.contains(key);
            Impl::Shown now { update.signOnTime,
                presence == ClassPresence::Unknown ? before.away : presence == ClassPresence::Away,
                std::max(0, update.idleMinutes) };
            d->shown.insert(key, now);
            if (known && node->parent()) {
                change.group = node->parent()->label();
                change.groupKey = node->parent()->key();
            }
            const auto report = [&](PresenceEvent kind) {
                change.kind = kind;
                d->report(change);
            };
            if (known && now.away != before.away)
                report(now.away ? PresenceEvent::Away : PresenceEvent::Back);
            if (known && now.idle() != before.idle())
                report(now.idle() ? PresenceEvent::Idle : PresenceEvent::Unidle);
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
        d->shown.remove(key);
        if (buddyShown)
            d->report(change);
    }

    if (presence == ClassPresence::Unknown)
        return;
    const int picture = presence == ClassPresence::Away ? PictureAway : NoPicture;
    for (BuddyTree::Node* node : online.findByLabel(name, Buddy))
        online.setImages(node, picture, picture);
}

} // namespace brindle
