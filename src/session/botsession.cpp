#include "session/botsession.h"

#include "buddylist/editor.h"
#include "toc/pacer.h"
#include "toc/tocclient.h"
#include "transport/tcpsocket.h"

#include <utility>

#include <QMetaObject>

namespace brindle {

BotSession::BotSession(std::unique_ptr<Socket> socket, Timeline* timeline, QObject* parent)
    : QObject(parent)
    , ownTimeline_(timeline ? nullptr : MakeEventLoopTimeline())
    , timeline_(timeline ? *timeline : *ownTimeline_)
    , runContinuation_([this](std::function<void()> step) {
        QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
    })
    , socket_(socket ? std::move(socket) : std::make_unique<TcpSocket>())
    , connection_(std::make_unique<BotConnection>(*socket_))
    , lists_(std::make_unique<BuddyLists>(host()))
    , pacer_(std::make_unique<MessagePacer>(*connection_))
    , client_(std::make_unique<TocClient>(*connection_, *lists_, *pacer_))
    , editor_(std::make_unique<BuddyListEditor>(*lists_, host()))
{
    policy_.setClock([this] { return timeline_.now(); });
    retryAlarm_ = timeline_.alarm([this] { retry(); });
    keepAliveAlarm_ = timeline_.alarm([this] { connection_->sendKeepAlive(); });
    presenceAlarm_ = timeline_.alarm([this] { client_->forgetUnconfirmedBuddies(); });
    signOnAlarm_ = timeline_.alarm([this] { onSignOnDeadline(); });
    holdAlarm_ = timeline_.alarm([this] { onHoldExpired(); });
    uploadAlarm_ = timeline_.alarm([this] { storeList(); });
    // Messages are paced on the same time as everything else.
    pacer_->setClock([this] { return timeline_.now(); });
    pacerAlarm_ = timeline_.alarm([this] { pacer_->pump(); });
    pacer_->setScheduler([this](qint64 delayMs) { pacerAlarm_->start(delayMs); });
    client_->setLocalList(this);
    // A presence change is stamped by the session's wall clock.
    client_->setWallClock([this] { return timeline_.wallClockMs(); });

    connect(connection_.get(), &BotConnection::stateChanged, this, [this](ConnectionState state) {
        if (state == ConnectionState::Connected)
            reachedServer_ = true;
        Q_EMIT stateChanged(state);
        if (state != ConnectionState::Closed)
            report(event::StateChanged { state, connection_->serverText() });
    });
    connect(
        connection_.get(), &BotConnection::connectionEnded, this, &BotSession::onConnectionEnded);
    // Any frame sent on a signed-on connection puts the keep-alive off.
    connect(connection_.get(), &BotConnection::frameSent, this, [this] {
        if (signedOnHere_)
            keepAliveAlarm_->start(KeepAliveMs);
    });
    // A command above the server's size limit is dropped where it is sent;
    // the user hears of it (a buddy list too large is told of where it is
    // sent, in sendCommand).
    connect(connection_.get(), &BotConnection::commandTooLarge, this, &BotSession::onOversize);

    // A message counts once its bytes left for the system, not when it was
    // handed to the socket.
    connect(pacer_.get(), &MessagePacer::sent, this, [this] {
        ++messagesSent_;
        Q_EMIT messagesSentChanged(messagesSent_);
    });

    connect(client_.get(), &TocClient::signOnAccepted, this, [this] {
        report(event::SignedOn {});
        // A retry signs on without a word: a weekend of drops must not leave
        // a pile of boxes.
        if (!attemptIsRetry_)
            Q_EMIT notice(QStringLiteral("Brindle"), QStringLiteral("Brindle Bot Logged In"));
    });
    // The first cut message is said; the rest are cut the same way.
    connect(client_.get(), &TocClient::messageCut, this, [this] {
        if (!std::exchange(cutSaid_, true))
            report(event::MessagesCut {});
    });
    connect(client_.get(), &TocClient::presenceChanged, this, &BotSession::onPresenceChanged);
    connect(client_.get(), &TocClient::commandNotUnderstood, this,
        [this](const QStringList& args) { report(event::CommandNotUnderstood { args }); });
    connect(client_.get(), &TocClient::serverError, this, &BotSession::onServerError);
    connect(client_.get(), &TocClient::signedOffByServer, this, &BotSession::onSignedOffByServer);
    connect(client_.get(), &TocClient::signedOn, this, &BotSession::onSignedOn);
}

BotSession::~BotSession() = default;

bool BotSession::login(const QString& screenName, const QString& password, const QString& server)
{
    // Values that cannot be used change nothing: a typo in the server box
    // never ends, delays or reconfigures a running bot.
    if (const QString why = BotConnection::refusal(screenName, password, server); !why.isEmpty()) {
        const bool running = loginValues_ || state() != ConnectionState::Closed;
        report(event::LoginRefused { why, running });
        return false;
    }
    retryAlarm_->stop();
    policy_.restart();
    loginValues_ = LoginValues { screenName, password, server };
    attemptIsRetry_ = false;
    startAttempt();
    return true;
}

bool BotSession::isServer(const QString& text)
{
    return ParseServer(text, nullptr, nullptr);
}

void BotSession::logout()
{
    stopRetrying();
    dropCause_ = DropCause::Quiet;
    connection_->logout();
    dropCause_ = DropCause::None;
    // The user ended the session: messages still waiting are not sent later.
    pacer_->dropQueue();
    holdAlarm_->stop();
    report(event::LoggedOut {});
}

void BotSession::shutDown()
{
    const bool wasSignedOn = signedOnHere_;
    stopRetrying();
    keepAliveAlarm_->stop();
    presenceAlarm_->stop();
    holdAlarm_->stop();
    uploadAlarm_->stop();
    dropCause_ = DropCause::Quiet;
    socket_->close();
    dropCause_ = DropCause::None;
    // The bot leaves the server as surely as with "Log out": whoever keeps
    // its events learns that the buddies shown were last seen now.
    if (wasSignedOn)
        report(event::LoggedOut {});
}

bool BotSession::isRetryPending() const
{
    return retryAlarm_->isActive();
}

bool BotSession::isSignOnDeadlineRunning() const
{
    return signOnAlarm_->isActive();
}

void BotSession::stopRetrying()
{
    retryAlarm_->stop();
    signOnAlarm_->stop();
    loginValues_.reset();
    tooOften_ = false;
}

void BotSession::retry()
{
    if (!loginValues_)
        return;
    attemptIsRetry_ = true;
    startAttempt();
}

void BotSession::startAttempt()
{
    // The end of the old connection is no loss; everything the new attempt
    // reports from here on (a failure inside the connect call included) is.
    replacing_ = true;
    connection_->drop(ConnectionEnd { ConnectionEnd::Cause::Replaced, {} });
    replacing_ = false;
    tooOften_ = false;
    dropCause_ = DropCause::None;
    signOnAlarm_->start(SignOnDeadlineMs);
    // A complete log-in: new greeting, new sequence seed, full sign-on. The
    // values were checked when the user gave them.
    if (!connection_->login(
            loginValues_->screenName, loginValues_->password, loginValues_->server)) {
        stopRetrying();
    }
}

void BotSession::onSignOnDeadline()
{
    if (!loginValues_ || signedOnHere_)
        return;
    dropCause_ = DropCause::NoAnswer;
    connection_->drop(ConnectionEnd { ConnectionEnd::Cause::NoAnswer, {} });
}

void BotSession::onSignedOn()
{
    signOnAlarm_->stop();
    holdAlarm_->stop();
    listOwner_ = connection_->BotName();
    // The loaded list is stored back once, a moment later (a list held with
    // unsent changes went up with the sign-on).
    if (std::exchange(uploadedAtSignOn_, false))
        uploadAlarm_->stop();
    else
        uploadAlarm_->start(StoreDelayMs);
    if (!signedOnHere_) {
        signedOnHere_ = true;
        policy_.signedOn();
        keepAliveAlarm_->start(KeepAliveMs);
        if (client_->unconfirmedBuddies() > 0)
            presenceAlarm_->start(PresenceConfirmMs);
    }
    Q_EMIT signedOn();
}

void BotSession::onConnectionEnded(const ConnectionEnd& end)
{
    keepAliveAlarm_->stop();
    presenceAlarm_->stop();
    signOnAlarm_->stop();
    const bool reached = std::exchange(reachedServer_, false);
    signedOnHere_ = false;
    const bool tooOften = std::exchange(tooOften_, false);
    const DropCause cause = std::exchange(dropCause_, DropCause::None);
    // Messages still waiting are held for the next sign-on, counted from
    // the first drop since the last one.
    if (pacer_->queued() > 0 && !holdAlarm_->isActive())
        holdAlarm_->start(MessagePacer::MaxHoldMs);
    if (replacing_)
        return;
    if (!loginValues_) {
        // Nothing follows: the end is the whole story.
        if (cause != DropCause::Quiet && end.cause != ConnectionEnd::Cause::Replaced)
            report(event::ConnectionEnded { end });
        return;
    }

    const ReconnectPolicy::Retry next = policy_.connectionEnded(tooOften);
    event::ConnectionLost lost;
    if (tooOften)
        lost.cause = event::ConnectionLost::Cause::SignOnTooOften;
    else if (cause == DropCause::NoAnswer)
        lost.cause = event::ConnectionLost::Cause::NoAnswer;
    lost.end = end;
    lost.reachedServer = reached;
    lost.retryDelayMs = next.delayMs;
    lost.attempt = next.attempt;
    lost.shortInARow = next.shortInARow;
    report(lost);
    retryAlarm_->start(next.delayMs);
}

void BotSession::onHoldExpired()
{
    const int count = pacer_->giveUpHeld();
    if (count == 0)
        return;
    messagesGivenUp_ += count;
    Q_EMIT heldMessagesGivenUp(count);
    report(event::MessagesGivenUp { count, MessagePacer::MaxHoldMs });
}

void BotSession::onServerError(const server::Error& error)
{
    report(event::ServerError { error.code, error.args });
    // Frames of an ended connection never get here, so the code is this
    // connection's.
    bool retriesStopped = false;
    if (loginValues_ && state() != ConnectionState::Closed) {
        if (error.is(server::ErrorCode::BadLogin)) {
            stopRetrying();
            dropCause_ = DropCause::Quiet;
            connection_->drop(ConnectionEnd { ConnectionEnd::Cause::WrongPassword, {} });
            dropCause_ = DropCause::None;
            retriesStopped = true;
        } else if (error.is(server::ErrorCode::SignOnTooOften)) {
            tooOften_ = true;
            connection_->drop(ConnectionEnd { ConnectionEnd::Cause::SignOnTooOften, {} });
        }
    }
    if (error.is(server::ErrorCode::BadLogin))
        report(event::SignOnRefused { retriesStopped });
}

void BotSession::report(const SessionEvent& event)
{
    Q_EMIT eventOccurred(event);
}

void BotSession::onSignedOffByServer()
{
    // One line either way: the loss with its retry, or the sign-off alone.
    if (loginValues_)
        connection_->drop(ConnectionEnd { ConnectionEnd::Cause::SignedOffByServer, {} });
    else
        report(event::ConnectionEnded { { ConnectionEnd::Cause::SignedOffByServer, {} } });
}

int BotSession::queuedMessages() const
{
    return pacer_->waiting();
}

qint64 BotSession::wallClockMs() const
{
    return timeline_.wallClockMs();
}

QString BotSession::botName() const
{
    return connection_->BotName();
}

ConnectionState BotSession::state() const
{
    return connection_->state();
}

void BotSession::onPresenceChanged(const PresenceChange& change)
{
    const NotifyPlan plan = PlanNotification(
        rules_, { NotifyEventOf(change.kind), change.buddy, change.group, change.atMs });
    for (const Delivery& message : plan.messages)
        client_->sendMessage(message.recipient, message.text);
    if (plan.sound)
        Q_EMIT soundRequested();
    report(event::Presence { change, plan });
}

void BotSession::setRecipient(const QString& screenName)
{
    rules_.setRecipients(screenName);
}

void BotSession::setMessage(const QString& text)
{
    rules_.setMessage(text);
}

void BotSession::setProfile(const QString& html)
{
    profile_ = html;
    client_->setProfile(html);
}

void BotSession::setSendOnSignOn(bool on)
{
    rules_.setSending(on);
}

void BotSession::setPlaySound(bool on)
{
    rules_.setSound(on);
}

void BotSession::setNotify(const QList<NotifyEvent>& events)
{
    rules_.setEvents(events);
}

void BotSession::setPopup(bool on)
{
    rules_.setPopup(on);
}

void BotSession::addGroup()
{
    editor_->addGroup();
}

EditResult BotSession::addBuddy()
{
    return editor_->addBuddy();
}

void BotSession::deleteSelected()
{
    editor_->deleteSelected();
}

EditResult BotSession::finishLabelEdit(BuddyTree::NodeId node, const QString& text)
{
    return editor_->labelEditFinished(node, text);
}

void BotSession::storeList()
{
    editor_->storeList();
}

BuddyTree& BotSession::storedList()
{
    return lists_->storedList();
}

BuddyTree& BotSession::onlineList()
{
    return lists_->onlineList();
}

void BotSession::setContinuationRunner(ContinuationRunner run)
{
    runContinuation_ = std::move(run);
}

void BotSession::showError(const QString& text)
{
    Q_EMIT errorRaised(text);
}

void BotSession::continueLater(std::function<void()> step)
{
    runContinuation_(std::move(step));
}

void BotSession::scheduleStore()
{
    // Only edits ask for a store: the list held now differs from the
    // server's until the upload is written.
    listUnsent_ = true;
    uploadAlarm_->start(StoreDelayMs);
}

void BotSession::cancelScheduledStore()
{
    uploadAlarm_->stop();
}

void BotSession::sendCommand(const QByteArray& command)
{
    // An edit command leaves an upload to follow, written or not.
    connection_->sendCommand(command);
    listUnsent_ = true;
}

void BotSession::sendUpload(const QByteArray& command)
{
    if (command.size() > MaxFlapPayload) {
        // The server cannot take a list this large. Storing back its own
        // list (the one loaded at sign-on) loses nothing, so only a list
        // with changes the server has not received is worth a word.
        if (listUnsent_)
            report(event::ListNotStored { command.size(), MaxFlapPayload });
        return;
    }
    // An upload written to an open connection brings the server up to
    // date; one that could not be written (no connection) changes nothing.
    if (connection_->sendCommand(command))
        listUnsent_ = false;
}

LocalList::AtSignOn BotSession::atSignOn() const
{
    if (!listUnsent_)
        return AtSignOn::LoadServers;
    // Typed before any sign-on: the server's list is older but not to be
    // lost, nor what was typed.
    if (listOwner_.isEmpty())
        return AtSignOn::Merge;
    // A list loaded for another screen name is never stored under this one.
    return listOwner_ == connection_->BotName() ? AtSignOn::KeepHeld : AtSignOn::LoadServers;
}

void BotSession::loadedServers()
{
    // Whatever was held went with the load.
    listUnsent_ = false;
}

void BotSession::upload()
{
    uploadedAtSignOn_ = true;
    editor_->storeList();
}

void BotSession::onOversize(qsizetype size)
{
    report(event::CommandTooLarge { size, MaxFlapPayload });
}

} // namespace brindle
