#include "toc/tocclient.h"

#include "protocol/toccommands.h"
#include "protocol/toctext.h"
#include "toc/notification.h"
#include "toc/pacer.h"
#include "toc/serverstatus.h"

#include <QHash>
#include <QTime>

namespace brindle {

namespace {

// add-buddy commands carry at most this many names
constexpr int MaxBatch = 10;

bool IsPresenceLetter(QChar c)
{
    return c == QLatin1Char('A') || c == QLatin1Char('O') || c == QLatin1Char('U');
}

enum class PictureChange { None, Away, Clear };

// Sign-on times (UPDATE_BUDDY field 3) name the same sign-on when they are
// equal or when either is unknown (0 or missing).
bool SameSignOn(const QString& earlier, const QString& now)
{
    const auto unknown = [](const QString& time) { return time.isEmpty() || time == u"0"; };
    return unknown(earlier) || unknown(now) || earlier == now;
}

// Takes every buddy node of that normalized name out of the tree; groups stay.
void RemoveBuddyNodes(BuddyTree& tree, const QString& normalized)
{
    for (BuddyTree::Node* node : tree.findAllNormalized(normalized)) {
        if (!node->isGroup() && tree.contains(node))
            tree.remove(node);
    }
}

// The user class. It is positional: in a class of three characters the
// third is 'U' for an away buddy and a blank for a present one, whatever
// the first two say ("AU " is an AOL user, unconfirmed, present). Other
// classes are read with their spaces removed: capitals from A, O and U, two
// or more ending in U carrying the away mark, fewer or without it meaning
// present. Anything else says nothing we can read, so pictures stay as they
// are.
PictureChange PictureForClass(const QString& userClass)
{
    if (userClass.size() == 3) {
        if (userClass[2] == QLatin1Char('U'))
            return PictureChange::Away;
        if (userClass[2] == QLatin1Char(' '))
            return PictureChange::Clear;
        return PictureChange::None;
    }
    const QString letters = CompactName(userClass);
    if (letters.isEmpty())
        return PictureChange::None;
    for (const QChar c : letters) {
        if (!IsPresenceLetter(c))
            return PictureChange::None;
    }
    if (letters.size() >= 2 && letters.endsWith(QLatin1Char('U')))
        return PictureChange::Away;
    return PictureChange::Clear;
}

} // namespace

struct TocClient::Impl {
    Impl(TocClient& owner, BotConnection& c, BuddyLists& l, MessagePacer& p, const BotInputs& in,
        const QString& host)
        : q(owner)
        , connection(c)
        , lists(l)
        , pacer(p)
        , inputs(in)
        , authorizerHost(host)
    {
    }

    void signOn(const QByteArray& payload);
    void serverMessage(const QByteArray& payload);
    void config(const QString& text);
    // The sign-on with the list held: its buddies are watched, and it is
    // stored right after the sign-on completes.
    void configFromLocalList();
    void error(const QString& rest);
    void signedOff();
    // What the online tree shows when a new connection starts.
    void rememberShownBuddies();
    void send(const QByteArray& command) { connection.sender().SendFlap(FlapData, command); }
    // A presence change of a listed buddy: the chosen ones send the message
    // to every recipient and ask for the sound once. Returns the messages
    // queued.
    int notify(NotifyEvent event, const QString& name, const QString& group);

    TocClient& q;
    BotConnection& connection;
    BuddyLists& lists;
    MessagePacer& pacer;
    const BotInputs& inputs;
    const QString authorizerHost;
    LocalList* localList = nullptr;
    // toc_set_caps went out on this connection: the sign-on is complete,
    // so an error the server sends now is no failed sign-on.
    bool capsSent = false;
    // What was last reported of each shown buddy, by normalized name: the
    // sign-on time, and whether away or idle (kept across connections, so a
    // buddy back from away while the bot was offline is still news).
    struct Shown {
        QString signOnTime;
        bool away = false;
        bool idle = false;
    };
    QHash<QString, Shown> signOnTimes;
    // Buddies shown from an earlier connection that this one has not
    // reported yet, with their sign-on times.
    QHash<QString, QString> carriedOver;
};

TocClient::TocClient(BotConnection& connection, BuddyLists& lists, MessagePacer& pacer,
    const BotInputs& inputs, const QString& authorizerHost, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Impl>(*this, connection, lists, pacer, inputs, authorizerHost))
{
    connect(&connection, &BotConnection::frameReceived, this, &TocClient::ProcessFlap);
    connect(&connection, &BotConnection::connectionEnded, this, [this] {
        // Messages still waiting go out after the next sign-on.
        d->pacer.hold();
        d->capsSent = false;
    });
    connect(&connection, &BotConnection::stateChanged, this, [this](ConnectionState state) {
        if (state == ConnectionState::Connected) {
            d->pacer.newConnection();
            d->capsSent = false;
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
        d->serverMessage(payload);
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
    connection.sender().SendFlap(FlapSignOn, TocCommand::SignOnFrame(connection.BotName()));
    send(TocCommand::SignOn(authorizerHost, connection.randomDigit(), connection.BotName(),
        connection.RoastedPassword()));
}

void TocClient::Impl::serverMessage(const QByteArray& payload)
{
    if (payload.isEmpty())
        return;
    const QString message = FromWire(payload);
    const qsizetype colon = message.indexOf(QLatin1Char(':'));
    const QString word = (colon < 0 ? message : message.left(colon)).toUpper();
    const QString rest = colon < 0 ? QString() : message.mid(colon + 1);

    if (word == QLatin1StringView("CONFIG")) {
        // Without a colon there is no stored list: load an empty one so the
        // sign-on still completes.
        config(rest);
    } else if (word == QLatin1StringView("SIGN_ON")) {
        Q_EMIT q.status(QStringLiteral("Signed on"));
        // The notice never holds this handler: the bot runs unattended and
        // the frames behind SIGN_ON (CONFIG) must be answered at once.
        Q_EMIT q.notice(QStringLiteral("Brindle"), QStringLiteral("Brindle Bot Logged In"));
    } else if (word == QLatin1StringView("UPDATE_BUDDY")) {
        q.HandleUpdateBuddy(rest);
    } else if (word == QLatin1StringView("ERROR")) {
        error(rest);
    }
    // RVOUS_PROPOSE, EVILED, NICK and every other word: nothing to do.
}

void TocClient::Impl::config(const QString& text)
{
    if (localList && localList->hasUnsentChanges()) {
        configFromLocalList();
        return;
    }
    QStringList batch;
    lists.loadConfig(text, [&](const QString& buddy) {
        if (batch.size() == MaxBatch) {
            send(TocCommand::AddBuddies(batch));
            batch.clear();
        }
        batch.append(buddy);
    });

    send(TocCommand::SetCaps());
    capsSent = true;
    if (!batch.isEmpty())
        send(TocCommand::AddBuddies(batch));
    send(TocCommand::InitDone());
    send(TocCommand::SetInfo(inputs.profile));
    pacer.resume();
    Q_EMIT q.signedOn();
}

void TocClient::Impl::configFromLocalList()
{
    // The same batches as a loaded list: full ones as the names come, the
    // rest after the capabilities.
    QStringList batch;
    const BuddyTree& stored = lists.storedList();
    for (int i = 1; i <= stored.count(); ++i) {
        const BuddyTree::Node* group = stored.nodeAt(i);
        if (!group->isGroup() || group->isPendingPlaceholder())
            continue;
        for (const BuddyTree::Node* buddy : stored.childrenInIndexOrder(group)) {
            if (buddy->isPendingPlaceholder())
                continue;
            if (batch.size() == MaxBatch) {
                send(TocCommand::AddBuddies(batch));
                batch.clear();
            }
            batch.append(buddy->label());
        }
    }
    send(TocCommand::SetCaps());
    capsSent = true;
    if (!batch.isEmpty())
        send(TocCommand::AddBuddies(batch));
    send(TocCommand::InitDone());
    localList->upload();
    send(TocCommand::SetInfo(inputs.profile));
    pacer.resume();
    Q_EMIT q.signedOn();
}

void TocClient::Impl::error(const QString& errorRest)
{
    // Shown as it can be read: a NUL the server ends its payload with would
    // otherwise stick to the code or the argument.
    const QString rest = VisibleText(errorRest);
    const QString code = ErrorCode(rest);
    if (capsSent && code == QLatin1StringView("989")) {
        // Some servers answer toc_set_caps (or any command they cannot
        // parse) with 989; the bot stays signed on.
        const QString detail = rest.section(QLatin1Char(':'), 1);
        Q_EMIT q.status(QStringLiteral("Server: a command was not understood (989")
            + (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail) + QLatin1Char(')'));
        return;
    }
    if (code == QLatin1StringView("903"))
        pacer.serverThrottled();
    const QString line = ErrorStatusLine(rest);
    Q_EMIT q.status(line);
    Q_EMIT q.serverError(line);
    Q_EMIT q.serverErrorCode(code);
}

void TocClient::Impl::signedOff()
{
    // The session says what follows (a retry, or nothing after a log-out)
    // in one line of its own.
    const QString line = QStringLiteral("signed off by the server");
    pacer.hold();
    Q_EMIT q.serverError(line);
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
        const QString name = NormalizedName(node->label());
        carriedOver.insert(name, signOnTimes.value(name).signOnTime);
    }
}

void TocClient::forgetUnconfirmedBuddies()
{
    BuddyTree& online = d->lists.onlineList();
    for (auto it = d->carriedOver.cbegin(); it != d->carriedOver.cend(); ++it) {
        RemoveBuddyNodes(online, it.key());
        d->signOnTimes.remove(it.key());
    }
    d->carriedOver.clear();
}

int TocClient::unconfirmedBuddies() const
{
    return static_cast<int>(d->carriedOver.size());
}

int TocClient::Impl::notify(NotifyEvent event, const QString& name, const QString& group)
{
    if (!inputs.notify.contains(event))
        return 0;
    int queued = 0;
    if (inputs.sendOnSignOn) {
        const TemplateValues values { name, group, NotifyEventText(event),
            QTime::currentTime().toString(QStringLiteral("HH:mm")) };
        const QString text = ExpandTemplate(inputs.message, values);
        for (const QString& recipient : ParseRecipients(inputs.recipient).names) {
            pacer.submit(TocCommand::SendIm(recipient == BuddyRecipient ? name : recipient,
                QStringLiteral("<HTML>") + text + QStringLiteral("</HTML>")));
            ++queued;
        }
    }
    if (inputs.playSound)
        Q_EMIT q.soundRequested();
    Q_EMIT q.presenceChanged(event, name, group, queued);
    return queued;
}

void TocClient::HandleUpdateBuddy(const QString& text)
{
    // At most 7 fields; the last keeps any further colons.
    QStringList fields = text.split(QLatin1Char(':'));
    if (fields.size() > 7) {
        const QString tail = fields.mid(6).join(QLatin1Char(':'));
        fields = fields.mid(0, 6);
        fields.append(tail);
    }
    const QString name = fields.value(0);
    const QString userClass = fields.value(5);

    BuddyTree& online = d->lists.onlineList();
    BuddyTree& stored = d->lists.storedList();

    // A text without the online flag counts as a sign-on.
    const bool signOn = fields.size() < 2 || fields.at(1) == QLatin1StringView("T");
    const QString normalized = NormalizedName(name);
    const QString signOnTime = fields.value(3);
    if (const auto carried = d->carriedOver.constFind(normalized);
        carried != d->carriedOver.cend()) {
        // The first report of a buddy shown from an earlier connection: a
        // new sign-on time means they signed on again while the bot was
        // away, which counts as a sign-on.
        const QString earlier = carried.value();
        d->carriedOver.erase(carried);
        if (signOn && !SameSignOn(earlier, signOnTime)) {
            RemoveBuddyNodes(online, normalized);
            d->signOnTimes.remove(normalized);
        }
    }
    const PictureChange change = PictureForClass(userClass);
    bool idleKnown = false;
    const int idleMinutes = fields.value(4).toInt(&idleKnown);
    if (signOn) {
        BuddyTree::Node* shownNode = online.findFirst(name);
        const bool shown = shownNode != nullptr;
        BuddyTree::Node* listed = shown ? nullptr : stored.findFirst(name);
        // A group of that name coming first stops the search too.
        if (listed && !listed->isGroup()) {
            const QString groupName = listed->parent()->label();
            const int queued = d->notify(NotifyEvent::SignOn, name, groupName);
            Q_EMIT buddySignedOn(name, queued > 0);
            // Every group of that name gets the buddy (a second sign-on in
            // one run leaves the groups of the online tree doubled).
            for (BuddyTree::Node* group : online.findAllNormalized(groupName)) {
                if (!group->isGroup())
                    continue;
                BuddyTree::Node* added
                    = online.add(group, BuddyTree::Relation::Child, name, NoPicture, NoPicture);
                if (added)
                    online.requestVisible(added);
            }
        } else if (shown && !shownNode->isGroup()) {
            // A buddy shown before this report: back from away, no longer
            // idle.
            const Impl::Shown before = d->signOnTimes.value(normalized);
            const QString groupName
                = shownNode->parent() ? shownNode->parent()->label() : QString();
            if (before.away && change == PictureChange::Clear)
                d->notify(NotifyEvent::Back, name, groupName);
            if (before.idle && idleKnown && idleMinutes == 0)
                d->notify(NotifyEvent::Unidle, name, groupName);
        }
        if (const BuddyTree::Node* now = online.findFirst(name); now && !now->isGroup()) {
            Impl::Shown& state = d->signOnTimes[normalized];
            state.signOnTime = signOnTime;
            if (change != PictureChange::None)
                state.away = change == PictureChange::Away;
            if (idleKnown)
                state.idle = idleMinutes > 0;
        }
    } else {
        const BuddyTree::Node* shownNode = online.findFirst(name);
        if (shownNode && !shownNode->isGroup() && d->signOnTimes.contains(normalized)) {
            const QString groupName
                = shownNode->parent() ? shownNode->parent()->label() : QString();
            d->notify(NotifyEvent::SignOff, name, groupName);
        }
        // The first node of that name goes, even a group named like the buddy
        // with all its buddies: that is how the sign-off is meant to work.
        FindNode(online, normalized, false, true);
        d->signOnTimes.remove(normalized);
    }

    if (change == PictureChange::None)
        return;
    const int picture = change == PictureChange::Away ? PictureAway : NoPicture;
    for (BuddyTree::Node* node : online.findByLabel(name))
        online.setImages(node, picture, picture);
}

} // namespace brindle
