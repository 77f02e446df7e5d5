#include "toc/tocclient.h"

#include "protocol/toccommands.h"
#include "toc/pacer.h"

#include <utility>

namespace brindle {

namespace {

// add-buddy commands carry at most this many names
constexpr int MaxBatch = 10;

} // namespace

struct TocClient::Impl {
    Impl(TocClient& owner, BotConnection& c, MessagePacer& p, const QString& host)
        : q(owner)
        , connection(c)
        , pacer(p)
        , authorizerHost(host)
    {
    }

    void signOn(const QByteArray& payload);
    void serverMessage(const ServerMessage& message);
    void config(const QString& text);
    // Adds a name to watch to the batch, sending the batch first when full.
    void watch(QStringList& batch, const QString& buddy);
    // The rest of the sign-on once the list is in: the capabilities, the
    // last batch, init done, the list stored when asked, the profile.
    void completeSignOn(const QStringList& batch, bool storeList);
    void error(const server::Error& error);
    void signedOff();
    void send(const QByteArray& command) { connection.sendCommand(command); }

    TocClient& q;
    BotConnection& connection;
    MessagePacer& pacer;
    const QString authorizerHost;
    QString profile;
    LocalList* localList = nullptr;
    // toc_set_caps went out on this connection: the sign-on is complete,
    // so an error the server sends now is no failed sign-on.
    bool capsSent = false;
    // A command the server did not understand was told on this connection:
    // a server that answers every message so is told once.
    bool notUnderstoodTold = false;
};

TocClient::TocClient(
    BotConnection& connection, MessagePacer& pacer, const QString& authorizerHost, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Impl>(*this, connection, pacer, authorizerHost))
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
        // Without a colon there is no stored list: an empty one is taken so
        // the sign-on still completes.
        this->config(config->text);
    } else if (std::holds_alternative<server::SignOn>(message)) {
        // Whoever shows this never holds the handler: the frames behind
        // SIGN_ON (CONFIG) must be answered at once.
        Q_EMIT q.signOnAccepted();
    } else if (const auto* update = std::get_if<server::BuddyUpdate>(&message)) {
        Q_EMIT q.buddyUpdated(*update);
    } else if (const auto* serverError = std::get_if<server::Error>(&message)) {
        error(*serverError);
    } else if (const auto* im = std::get_if<server::InstantMessage>(&message)) {
        Q_EMIT q.instantMessage(*im);
    }
    // RVOUS_PROPOSE, EVILED, NICK and every other word: nothing to do.
}

void TocClient::Impl::config(const QString& text)
{
    QStringList batch;
    const auto watchBuddy = [&](const QString& buddy) { watch(batch, buddy); };
    const bool storeList = localList && localList->takeServersList(text, watchBuddy);
    completeSignOn(batch, storeList);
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

void TocClient::setProfile(const QString& html)
{
    d->profile = html;
}

} // namespace brindle
