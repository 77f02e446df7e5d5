#include "session/botsession.h"

#include "buddylist/editor.h"
#include "toc/pacer.h"
#include "toc/tocclient.h"
#include "transport/tcpsocket.h"

#include <utility>

#include <QCoreApplication>

namespace brindle {

namespace {

// "8 s" below two minutes, "5 min" from there.
QString Delay(qint64 ms)
{
    const qint64 seconds = (ms + 500) / 1000;
    if (seconds < 120)
        return QString::number(seconds) + QStringLiteral(" s");
    return QString::number((seconds + 30) / 60) + QStringLiteral(" min");
}

QString LowerFirst(const QString& text)
{
    if (text.isEmpty())
        return text;
    return text.at(0).toLower() + text.mid(1);
}

} // namespace

BotSession::BotSession(std::unique_ptr<Socket> socket, Timeline* timeline, QObject* parent)
    : QObject(parent)
    , ownTimeline_(timeline ? nullptr : MakeEventLoopTimeline())
    , timeline_(timeline ? *timeline : *ownTimeline_)
    , runPendingEvents_([] { QCoreApplication::processEvents(); })
    , socket_(socket ? std::move(socket) : std::make_unique<TcpSocket>())
    , connection_(std::make_unique<BotConnection>(*socket_))
    , lists_(std::make_unique<BuddyLists>(host()))
    , pacer_(std::make_unique<MessagePacer>(connection_->sender()))
    , client_(std::make_unique<TocClient>(*connection_, *lists_, *pacer_, inputs_))
    , editor_(std::make_unique<BuddyListEditor>(*lists_, host()))
{
    policy_.setClock([this] { return timeline_.now(); });
    retryAlarm_ = timeline_.alarm([this] { retry(); });
    keepAliveAlarm_
        = timeline_.alarm([this] { connection_->sender().SendFlap(FlapKeepAlive, QByteArray()); });
    presenceAlarm_ = timeline_.alarm([this] { client_->forgetUnconfirmedBuddies(); });
    if (timeline) {
        // Messages are paced on the same time as everything else.
        pacer_->setClock([this] { return timeline_.now(); });
        pacerAlarm_ = timeline_.alarm([this] { pacer_->pump(); });
        pacer_->setScheduler([this](qint64 delayMs) { pacerAlarm_->start(delayMs); });
    }

    uploadTimer_.setSingleShot(true);
    uploadTimer_.setInterval(StoreDelayMs);
    connect(&uploadTimer_, &QTimer::timeout, this, &BotSession::storeList);

    connect(connection_.get(), &BotConnection::stateChanged, this, [this](ConnectionState state) {
        if (state == ConnectionState::Connected)
            reachedServer_ = true;
        Q_EMIT stateChanged(state);
    });
    connect(
        connection_.get(), &BotConnection::connectionEnded, this, &BotSession::onConnectionEnded);
    // Any frame sent on a signed-on connection puts the keep-alive off.
    connect(&connection_->sender(), &FlapSender::sent, this, [this] {
        if (signedOnHere_)
            keepAliveAlarm_->start(KeepAliveMs);
    });
    connect(connection_.get(), &BotConnection::status, this, &BotSession::statusChanged);
    // A command above the server's size limit is dropped where it is sent;
    // the user hears of it, above all of a buddy list too large to store.
    connect(&connection_->sender(), &FlapSender::oversize, this,
        [this](qint32, qsizetype size) { onOversize(size); });

    connect(pacer_.get(), &MessagePacer::handedOver, this, [this] {
        ++messagesSent_;
        Q_EMIT messagesSentChanged(messagesSent_);
    });

    connect(client_.get(), &TocClient::status, this, &BotSession::statusChanged);
    connect(client_.get(), &TocClient::notice, this, &BotSession::notice);
    connect(client_.get(), &TocClient::soundRequested, this, &BotSession::soundRequested);
    connect(client_.get(), &TocClient::buddySignedOn, this, &BotSession::buddySignedOn);
    connect(client_.get(), &TocClient::serverError, this, &BotSession::serverError);
    connect(client_.get(), &TocClient::serverErrorCode, this, &BotSession::onServerErrorCode);
    connect(client_.get(), &TocClient::signedOffByServer, this, &BotSession::onSignedOffByServer);
    connect(client_.get(), &TocClient::signedOn, this, &BotSession::onSignedOn);
}

BotSession::~BotSession() = default;

bool BotSession::login(const QString& screenName, const QString& password, const QString& server)
{
    retryAlarm_->stop();
    policy_.restart();
    tooOften_ = false;
    loggingIn_ = true;
    const bool started = connection_->login(screenName, password, server);
    loggingIn_ = false;
    if (started)
        loginValues_ = LoginValues { screenName, password, server };
    else
        loginValues_.reset();
    return started;
}

void BotSession::logout()
{
    stopRetrying();
    connection_->logout();
    // The user ended the session: messages still waiting are not sent later.
    pacer_->dropQueue();
}

void BotSession::shutDown()
{
    stopRetrying();
    keepAliveAlarm_->stop();
    presenceAlarm_->stop();
    uploadTimer_.stop();
    socket_->close();
}

bool BotSession::isRetryPending() const
{
    return retryAlarm_->isActive();
}

void BotSession::stopRetrying()
{
    retryAlarm_->stop();
    loginValues_.reset();
    tooOften_ = false;
}

void BotSession::retry()
{
    if (!loginValues_)
        return;
    // A complete log-in: new greeting, new sequence seed, full sign-on.
    loggingIn_ = true;
    const bool started = connection_->login(
        loginValues_->screenName, loginValues_->password, loginValues_->server);
    loggingIn_ = false;
    if (!started)
        stopRetrying();
}

void BotSession::onSignedOn()
{
    // The loaded list is stored back once, a moment later.
    scheduleStore();
    if (!signedOnHere_) {
        signedOnHere_ = true;
        policy_.signedOn();
        keepAliveAlarm_->start(KeepAliveMs);
        if (client_->unconfirmedBuddies() > 0)
            presenceAlarm_->start(PresenceConfirmMs);
    }
    Q_EMIT signedOn();
}

void BotSession::onConnectionEnded(const QString& reason)
{
    keepAliveAlarm_->stop();
    presenceAlarm_->stop();
    const bool reached = std::exchange(reachedServer_, false);
    signedOnHere_ = false;
    const bool tooOften = std::exchange(tooOften_, false);
    if (loggingIn_ || !loginValues_)
        return;

    const ReconnectPolicy::Retry next = policy_.connectionEnded(tooOften);
    const QString when = QStringLiteral("trying again in ") + Delay(next.delayMs)
        + QStringLiteral(" (attempt ") + QString::number(next.attempt) + QLatin1Char(')');
    QString text;
    if (tooOften) {
        text = QStringLiteral("The server says the bot signs on too often; ") + when;
    } else {
        const QString why = reason.isEmpty() ? QStringLiteral("closed") : LowerFirst(reason);
        text = (reached ? QStringLiteral("Connection lost (")
                        : QStringLiteral("Could not connect ("))
            + why + QStringLiteral("); ") + when;
    }
    if (next.shortInARow >= ShortSignOnsWarning) {
        text += QStringLiteral(". The connection ended within a minute of signing on ")
            + QString::number(next.shortInARow)
            + QStringLiteral(" times in a row: is this screen name signed on elsewhere?");
    }
    Q_EMIT statusChanged(text);
    retryAlarm_->start(next.delayMs);
}

void BotSession::onServerErrorCode(const QString& code)
{
    if (loginValues_) {
        if (code == u"980") {
            stopRetrying();
            connection_->drop(QStringLiteral("Wrong screen name or password"));
            Q_EMIT statusChanged(QStringLiteral("Wrong screen name or password; not trying again"));
        } else if (code == u"983") {
            tooOften_ = true;
            connection_->drop(QStringLiteral("Signing on too often"));
        }
    }
    if (code == u"980")
        Q_EMIT signOnRefused();
}

void BotSession::onSignedOffByServer()
{
    if (loginValues_)
        connection_->drop(QStringLiteral("Signed off by the server"));
}

ConnectionState BotSession::state() const
{
    return connection_->state();
}

void BotSession::setRecipient(const QString& screenName)
{
    inputs_.recipient = screenName;
}

void BotSession::setMessage(const QString& text)
{
    inputs_.message = text;
}

void BotSession::setProfile(const QString& html)
{
    inputs_.profile = html;
}

void BotSession::setSendOnSignOn(bool on)
{
    inputs_.sendOnSignOn = on;
}

void BotSession::setPlaySound(bool on)
{
    inputs_.playSound = on;
}

void BotSession::addGroup()
{
    editor_->addGroup();
}

void BotSession::addBuddy()
{
    editor_->addBuddy();
}

void BotSession::deleteSelected()
{
    editor_->deleteSelected();
}

void BotSession::finishLabelEdit(BuddyTree::NodeId node, const QString& text)
{
    editor_->labelEditFinished(node, text);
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

void BotSession::setPendingEventsRunner(std::function<void()> run)
{
    runPendingEvents_ = std::move(run);
}

void BotSession::showError(const QString& text, bool modal)
{
    Q_EMIT errorRaised(text, modal);
}

void BotSession::processPendingEvents()
{
    if (runPendingEvents_)
        runPendingEvents_();
}

void BotSession::scheduleStore()
{
    uploadTimer_.start();
}

void BotSession::cancelScheduledStore()
{
    uploadTimer_.stop();
}

void BotSession::sendCommand(const QByteArray& command)
{
    connection_->sender().SendFlap(FlapData, command);
}

void BotSession::onOversize(qsizetype size)
{
    Q_EMIT statusChanged(
        QStringLiteral("Not sent: a command of %1 bytes is over the server's limit of %2 "
                       "(a buddy list this large cannot be stored on the server)")
            .arg(size)
            .arg(MaxFlapPayload));
}

} // namespace brindle
