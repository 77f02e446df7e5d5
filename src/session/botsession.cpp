#include "session/botsession.h"

#include "buddylist/editor.h"
#include "toc/pacer.h"
#include "toc/tocclient.h"
#include "transport/tcpsocket.h"

#include <QCoreApplication>

namespace brindle {

BotSession::BotSession(std::unique_ptr<Socket> socket, QObject* parent)
    : QObject(parent)
    , runPendingEvents_([] { QCoreApplication::processEvents(); })
    , socket_(socket ? std::move(socket) : std::make_unique<TcpSocket>())
    , connection_(std::make_unique<BotConnection>(*socket_))
    , lists_(std::make_unique<BuddyLists>(host()))
    , pacer_(std::make_unique<MessagePacer>(connection_->sender()))
    , client_(std::make_unique<TocClient>(*connection_, *lists_, *pacer_, inputs_))
    , editor_(std::make_unique<BuddyListEditor>(*lists_, host()))
{
    uploadTimer_.setSingleShot(true);
    uploadTimer_.setInterval(StoreDelayMs);
    connect(&uploadTimer_, &QTimer::timeout, this, &BotSession::storeList);

    connect(connection_.get(), &BotConnection::stateChanged, this, &BotSession::stateChanged);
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
    connect(client_.get(), &TocClient::signOnRefused, this, &BotSession::signOnRefused);
    connect(client_.get(), &TocClient::signedOn, this, [this] {
        // The loaded list is stored back once, a moment later.
        scheduleStore();
        Q_EMIT signedOn();
    });
}

BotSession::~BotSession() = default;

bool BotSession::login(const QString& screenName, const QString& password, const QString& server)
{
    return connection_->login(screenName, password, server);
}

void BotSession::logout()
{
    connection_->logout();
}

void BotSession::shutDown()
{
    uploadTimer_.stop();
    socket_->close();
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
