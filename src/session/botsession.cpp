#include "session/botsession.h"

#include "brindle_version.h"
#include "buddylist/onlinelist.h"
#include "commands/commanddesk.h"
#include "history/historywriter.h"
#include "history/waitingfile.h"
#include "notify/runenvironment.h"
#include "runner/commandwords.h"
#include "runner/programrunner.h"
#include "session/connectionsupervisor.h"
#include "session/historyrecorder.h"
#include "session/listsync.h"
#include "session/sessionparts.h"
#include "toc/outbox.h"
#include "toc/pacer.h"
#include "toc/tocclient.h"
#include "transport/connection.h"
#include "transport/tcpsocket.h"

#include <utility>

#include <QMetaObject>
#include <QSet>

namespace brindle {

struct BotSession::History {
    History(const QString& file, BotSession& session)
        : writer(file)
        , recorder(
              writer, [&session] { return session.botName(); },
              [&session] { return session.timeline_.wallClockMs(); })
        , waiting(writer)
    {
    }
    // Destroyed in reverse order: the recorder goes before its writer.
    HistoryWriter writer;
    HistoryRecorder recorder;
    // What waits in the same file (watches, messages left, lines held for
    // summaries), each item committed as it is added or removed.
    WaitingFile waiting;
    // The file's held lines were taken in (once: they are then held here).
    bool heldLinesRestored = false;
};

SessionParts PartsOf(BotSession& session)
{
    return { *session.socket_, *session.connection_, *session.client_, *session.pacer_,
        *session.supervisor_, *session.listSync_, *session.online_, *session.runner_ };
}

BotSession::BotSession(SocketFactory makeSocket, Timeline* timeline, QObject* parent)
    : QObject(parent)
    , ownTimeline_(timeline ? nullptr : MakeEventLoopTimeline())
    , timeline_(timeline ? *timeline : *ownTimeline_)
    , runContinuation_([this](std::function<void()> step) {
        QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
    })
    , socket_(makeSocket ? makeSocket() : std::make_unique<TcpSocket>())
    , connection_(std::make_unique<BotConnection>(*socket_))
    , supervisor_(std::make_unique<ConnectionSupervisor>(
          *connection_, timeline_, [this](const SessionEvent& event) { report(event); }))
    , listSync_(std::make_unique<ListSync>(*connection_, timeline_,
          ListSync::Front {
              [this](std::function<void()> step) { runContinuation_(std::move(step)); },
              [this](const SessionEvent& event) { report(event); } }))
    , online_(std::make_unique<OnlineList>(listSync_->lists()))
    , pacer_(std::make_unique<MessagePacer>(*connection_))
    , outbox_(std::make_unique<Outbox>(*pacer_))
    , client_(std::make_unique<TocClient>(*connection_, *pacer_))
    , runner_(std::make_unique<ProgramRunner>())
    , desk_(std::make_unique<CommandDesk>([this] { return timeline_.now(); }))
    , waitingInMemory_(std::make_unique<MemoryWaitingItems>())
    , errands_(std::make_unique<Errands>(*waitingInMemory_))
{
    desk_->setErrands(errands_.get());
    connect(runner_.get(), &ProgramRunner::failed, this,
        [this](const RunOutcome& outcome) { report(event::RunFailed { outcome }); });
    connect(runner_.get(), &ProgramRunner::givenUp, this,
        [this](int count) { report(event::RunsGivenUp { count }); });
    presenceAlarm_ = timeline_.alarm([this] { online_->forgetUnconfirmedBuddies(); });
    holdAlarm_ = timeline_.alarm([this] { onHoldExpired(); });
    pauseAlarm_ = timeline_.alarm([this] {
        config_.rules.setPausedUntil(std::nullopt);
        report(event::NotificationsResumed {});
    });
    quietAlarm_ = timeline_.alarm([this] { sendDueSummaries(); });
    // Messages are paced on the same time as everything else.
    pacer_->setClock([this] { return timeline_.now(); });
    pacerAlarm_ = timeline_.alarm([this] { pacer_->pump(); });
    pacer_->setScheduler([this](qint64 delayMs) { pacerAlarm_->start(delayMs); });
    // The digest windows close on the same time.
    outbox_->setClock([this] { return timeline_.now(); });
    digestAlarm_ = timeline_.alarm([this] { outbox_->closeDue(); });
    outbox_->setScheduler([this](qint64 delayMs) {
        if (delayMs < 0)
            digestAlarm_->stop();
        else
            digestAlarm_->start(delayMs);
    });
    connect(outbox_.get(), &Outbox::digestQueued, this,
        [this](const QString& recipient, int events, int ims) {
            report(event::DigestQueued { recipient, events, ims });
        });
    client_->setLocalList(listSync_.get());
    // A presence change is stamped by the session's wall clock.
    online_->setWallClock([this] { return timeline_.wallClockMs(); });
    // The buddies shown when a connection starts wait for its reports.
    connect(connection_.get(), &BotConnection::stateChanged, online_.get(),
        [this](ConnectionState state) {
            if (state == ConnectionState::Connected)
                online_->newConnection();
        });

    // Every change, the close too (the status line says nothing of it; what
    // ended the connection is an event of its own).
    // The client sent its greeting on the same change (it was connected
    // first): the sign-on's answer is what the connection waits for now.
    connect(connection_.get(), &BotConnection::stateChanged, this, [this](ConnectionState state) {
        report(event::StateChanged { state, connection_->serverText() });
        if (state == ConnectionState::Connected)
            report(event::SigningOn { connection_->serverText() });
    });
    connect(
        connection_.get(), &BotConnection::connectionEnded, this, &BotSession::onConnectionEnded);
    // A command above the server's size limit is dropped where it is sent;
    // the user hears of it (a buddy list too large is told of where it is
    // sent, by the list's sync).
    connect(connection_.get(), &BotConnection::commandTooLarge, this, &BotSession::onOversize);

    // A message counts once its bytes left for the system, not when it was
    // handed to the socket.
    connect(pacer_.get(), &MessagePacer::sent, this, [this] {
        ++messagesSent_;
        Q_EMIT messagesSentChanged(messagesSent_);
    });

    connect(client_.get(), &TocClient::signOnAccepted, this,
        [this] { report(event::SignedOn { supervisor_->attemptIsRetry() }); });
    // The first cut message is said; the rest are cut the same way.
    connect(outbox_.get(), &Outbox::messageCut, this, [this] {
        if (!std::exchange(cutSaid_, true))
            report(event::MessagesCut {});
    });
    // The online list takes in what the server reports of the buddies, and
    // tells what changed.
    connect(client_.get(), &TocClient::buddyUpdated, online_.get(), &OnlineList::apply);
    connect(online_.get(), &OnlineList::presenceChanged, this, &BotSession::onPresenceChanged);
    connect(client_.get(), &TocClient::commandNotUnderstood, this,
        [this](int code, const QStringList& args) {
            report(event::CommandNotUnderstood { code, args });
        });
    connect(client_.get(), &TocClient::serverError, this, &BotSession::onServerError);
    connect(client_.get(), &TocClient::signedOffByServer, this,
        [this] { supervisor_->signedOffByServer(); });
    connect(client_.get(), &TocClient::signedOn, this, &BotSession::onSignedOn);
    connect(client_.get(), &TocClient::instantMessage, this, &BotSession::onInstantMessage);
}

// Defaulted here, where the parts' headers are included, because a unique_ptr needs the complete
// type to delete what it owns.
BotSession::~BotSession() = default;

bool BotSession::login(const QString& screenName, const QString& password, const QString& server)
{
    // Values that cannot be used change nothing: a typo in the server box
    // never ends, delays or reconfigures a running bot.
    if (const LoginRefusal why = BotConnection::refusal(screenName, password, server);
        why != LoginRefusal::None) {
        const bool running
            = supervisor_->keepsSignedOn() || connection_->state() != ConnectionState::Closed;
        report(event::LoginRefused { why, server, running });
        return false;
    }
    supervisor_->start({ screenName, password, server });
    return true;
}

bool BotSession::isServer(const QString& text)
{
    return ParseServer(text, nullptr, nullptr);
}

void BotSession::logout()
{
    supervisor_->stop();
    connection_->logout();
    // The user ended the session: messages still waiting are not sent later.
    outbox_->dropWaiting();
    pacer_->dropQueue();
    holdAlarm_->stop();
    report(event::LoggedOut {});
}

void BotSession::shutDown()
{
    const bool wasSignedOn = supervisor_->isSignedOn();
    supervisor_->stop();
    // The connection goes without a word to the server; nothing is held for
    // a later sign-on, nothing stored.
    connection_->drop(ConnectionEnd { ConnectionEnd::Cause::LoggedOut, {} });
    presenceAlarm_->stop();
    holdAlarm_->stop();
    pauseAlarm_->stop();
    quietAlarm_->stop();
    digestAlarm_->stop();
    listSync_->cancelScheduledStore();
    runner_->finish(ProgramRunner::KillGraceMs);
    // The bot leaves the server as surely as with "Log out": whoever keeps
    // its events learns that the buddies shown were last seen now.
    if (wasSignedOn)
        report(event::LoggedOut {});
}

void BotSession::onSignedOn()
{
    holdAlarm_->stop();
    signedOnAtMs_ = timeline_.wallClockMs();
    listSync_->signedOn(connection_->BotName());
    if (supervisor_->signedOn() && online_->unconfirmedBuddies() > 0)
        presenceAlarm_->start(PresenceConfirmMs);
    // What quiet hours held before a restart (a file opened in the
    // background is read here, not at its opening), and the summaries whose
    // quiet hours ended while the bot was offline.
    restoreHeldLines();
    sendDueSummaries();
    Q_EMIT signedOn();
}

void BotSession::onConnectionEnded(const ConnectionEnd& end)
{
    presenceAlarm_->stop();
    // Messages still waiting are held for the next sign-on, counted from
    // the first drop since the last one (a digest window still gathering
    // too: its digest is made at its close and waits with them).
    if ((pacer_->queued() > 0 || outbox_->gathering() > 0) && !holdAlarm_->isActive())
        holdAlarm_->start(MessagePacer::MaxHoldMs);
    supervisor_->connectionEnded(end);
}

void BotSession::onHoldExpired()
{
    const int count = pacer_->giveUpHeld();
    if (count == 0)
        return;
    report(event::MessagesGivenUp { count, MessagePacer::MaxHoldMs });
}

void BotSession::onServerError(const server::Error& error)
{
    // The server's error is reported before the supervisor reacts, so anything the supervisor
    // reports comes after its cause. For a bad login, SignOnRefused follows last, since it needs
    // the supervisor's answer on whether retries were stopped.
    report(event::ServerError { error.code, error.args });
    bool retriesStopped = false;
    if (error.is(server::ErrorCode::BadLogin))
        retriesStopped = supervisor_->passwordRefused();
    else if (error.is(server::ErrorCode::SignOnTooOften))
        supervisor_->signOnTooOften();
    if (error.is(server::ErrorCode::BadLogin))
        report(event::SignOnRefused { retriesStopped });
}

void BotSession::report(const SessionEvent& event)
{
    Q_EMIT eventOccurred(event);
    // The history keeps what the front ends were told, in their order.
    if (history_)
        history_->recorder.record(event);
}

int BotSession::queuedMessages() const
{
    return pacer_->waiting() + outbox_->gathering();
}

bool BotSession::isSignedOn() const
{
    return supervisor_->isSignedOn();
}

qint64 BotSession::wallClockMs() const
{
    return timeline_.wallClockMs();
}

qint64 BotSession::now() const
{
    return timeline_.now();
}

std::unique_ptr<Alarm> BotSession::alarm(std::function<void()> fire)
{
    return timeline_.alarm(std::move(fire));
}

QString BotSession::botName() const
{
    return connection_->BotName();
}

void BotSession::onPresenceChanged(const PresenceChange& change)
{
    NotifyPlan plan = PlanNotification(config_.rules, change);
    // The sound plays once per digest: with the event that opens its
    // window, not with those that join it.
    bool ownSound = plan.messages.isEmpty();
    for (const Delivery& message : plan.messages) {
        if (!outbox_->notify(message.recipient, message.text, plan.digestSeconds * qint64(1000)))
            ownSound = true;
    }
    plan.sound = plan.sound && ownSound;
    for (const Delivery& message : plan.held)
        holdForSummary(change, *plan.quietHours, message);
    if (!plan.run.isEmpty())
        runFor(change, plan);
    report(event::Presence { change, plan });
    const ErrandOutcome errands = errands_->presenceChanged(change);
    sendErrands(errands.ims, errands.told);
}

void BotSession::sendErrands(const QList<ErrandIm>& ims, const QList<ErrandTold>& told)
{
    // The owner asked for each of them: a pause does not hold them.
    for (const ErrandIm& im : ims)
        outbox_->sendAsked(im.recipient, im.text);
    for (const ErrandTold& item : told)
        report(event::ErrandTold {
            item.kind == WaitingKind::Message, item.owner, item.buddy, item.failure });
}

WaitingItems& BotSession::waitingItems()
{
    if (history_)
        return history_->waiting;
    return *waitingInMemory_;
}

void BotSession::holdForSummary(
    const PresenceChange& change, const QuietHours& hours, const Delivery& message)
{
    WaitingItem line = HeldLine(message.recipient, change.buddy, hours, message.text, change.atMs);
    // Kept in the file first: a restart before the summary loses nothing.
    // Without a file (no history, or one that failed), in memory alone.
    if (history_) {
        if (const std::optional<qint64> id = history_->waiting.add(line))
            line = line.stored(*id);
    }
    held_.hold(line, config_.rules.timeZone());
    sendDueSummaries();
}

void BotSession::restoreHeldLines()
{
    if (!history_ || history_->heldLinesRestored)
        return;
    const std::optional<QList<WaitingItem>> lines = history_->waiting.all(WaitingKind::SummaryLine);
    if (!lines)
        return;
    history_->heldLinesRestored = true;
    for (const WaitingItem& line : *lines)
        held_.hold(line, config_.rules.timeZone());
}

void BotSession::sendDueSummaries()
{
    const qint64 now = timeline_.wallClockMs();
    if (supervisor_->isSignedOn()) {
        for (const QuietSummary& summary : held_.takeDue(now)) {
            outbox_->sendAutomaticLines(summary.recipient, summary.firstLine, summary.lines);
            // Handed to the send path: told, and never again.
            if (history_ && !summary.ids.isEmpty())
                history_->waiting.remove(summary.ids);
            report(event::QuietSummarySent {
                summary.recipient, int(summary.lines.size()), summary.hours });
        }
    }
    if (const std::optional<qint64> next = held_.nextEnd(now))
        quietAlarm_->start(*next - now);
    else
        quietAlarm_->stop();
}

void BotSession::runFor(const PresenceChange& change, const NotifyPlan& plan)
{
    const CommandWords command = ParseCommandLine(plan.run);
    if (!command.ok()) {
        RunOutcome outcome;
        outcome.program = plan.run;
        outcome.end = RunOutcome::End::NotSplit;
        outcome.detail = command.error;
        report(event::RunFailed { outcome });
        return;
    }
    runner_->run(command.words,
        RunEnvironment(
            *plan.event, change.buddy, change.group, change.atMs, supervisor_->screenName()));
}

void BotSession::onInstantMessage(const server::InstantMessage& message)
{
    // Only a signed-on connection's messages are answered: a reply goes on
    // the connection its command came on.
    if (!supervisor_->isSignedOn())
        return;
    const CommandDesk::Outcome outcome
        = desk_->take(message, config_.rules.recipientKeys(), [this] { return commandFacts(); });
    switch (outcome.note) {
    case CommandDesk::Outcome::Note::None:
        break;
    case CommandDesk::Outcome::Note::StrangerIgnored:
        report(event::StrangerIgnored { message.sender });
        break;
    case CommandDesk::Outcome::Note::CommandsDropped:
        report(event::CommandsDropped { message.sender });
        break;
    }
    outbox_->reply(outcome.replies);
    sendErrands(outcome.ims, outcome.told);
    if (outcome.pause) {
        if (outcome.pause->untilMs)
            pauseUntil(*outcome.pause->untilMs, message.sender);
        else
            resume(message.sender);
    }
}

CommandFacts BotSession::commandFacts() const
{
    CommandFacts facts;
    facts.nowMs = timeline_.wallClockMs();
    // Each buddy once, in the online tree's order (a buddy shown under two
    // groups of one name is one buddy).
    QSet<NameKey> listed;
    for (const BuddyTree::Node* group : listSync_->lists().onlineList().topLevel()) {
        for (const BuddyTree::Node* buddy : group->children()) {
            const NameKey& key = buddy->key();
            if (listed.contains(key))
                continue;
            listed.insert(key);
            OnlineBuddy online { buddy->label(), group->label(), std::nullopt, false, 0, key };
            if (const auto shown = online_->shownPresence(key)) {
                if (shown->signOnTime > 0)
                    online.signOnMs = shown->signOnTime * 1000;
                online.away = shown->away;
                online.idleMinutes = shown->idleMinutes;
            }
            facts.online.append(online);
        }
    }
    facts.historyOn = history_ && history_->recorder.isOn();
    if (history_)
        facts.lastSeen
            = [this](const NameKey& buddy) { return history_->recorder.lastSeen(buddy); };
    facts.listedName = [this](const NameKey& name) -> std::optional<QString> {
        const BuddyTree::Node* buddy
            = listSync_->lists().storedList().findFirst(name, BuddyTree::Kind::Buddy);
        return buddy ? std::optional(buddy->label()) : std::nullopt;
    };
    facts.pausedUntilMs = config_.rules.pausedUntil();
    facts.quietUntilMs = config_.rules.quietUntil(facts.nowMs);
    facts.botName = supervisor_->screenName();
    facts.signedOnMs = signedOnAtMs_;
    facts.messagesSent = messagesSent_;
    facts.version = QStringLiteral(BrindleVersion);
    return facts;
}

void BotSession::pause(int minutes, const QString& by)
{
    // The cast comes before the multiplication because an int would overflow above 35791 minutes.
    // 90 minutes give 5400000 ms.
    pauseUntil(timeline_.wallClockMs() + qint64(minutes) * 60'000, by);
}

void BotSession::pauseUntil(qint64 untilMs, const QString& by)
{
    const qint64 now = timeline_.wallClockMs();
    if (untilMs <= now)
        return;
    // A longer pause already running holds: said, never cut short.
    const qint64 end = PauseEnd(config_.rules.pausedUntil(), now, untilMs);
    if (end == untilMs) {
        config_.rules.setPausedUntil(untilMs);
        pauseAlarm_->start(untilMs - now);
    }
    // Nothing is kept for later: what waits to be sent is dropped, and
    // resume sends none of it.
    const int dropped = outbox_->dropWaiting();
    report(event::NotificationsPaused { end, by, now, end != untilMs, dropped });
}

void BotSession::resume(const QString& by)
{
    if (!config_.rules.pausedUntil())
        return;
    pauseAlarm_->stop();
    config_.rules.setPausedUntil(std::nullopt);
    report(event::NotificationsResumed { by });
}

void BotSession::openHistory(HistoryOpening how)
{
    if (!history_)
        return;
    if (how == HistoryOpening::Wait) {
        history_->writer.open();
        // What quiet hours held before a restart.
        restoreHeldLines();
        sendDueSummaries();
    } else {
        // Read at the sign-on: waiting for the file here would hold the
        // window's first frame after all.
        history_->writer.reopen();
    }
}

HistoryWriter* BotSession::historyWriter()
{
    return history_ ? &history_->writer : nullptr;
}

void BotSession::applyHistory(const HistoryOptions& was)
{
    const HistoryOptions& now = config_.history;
    if (!now.kept) {
        if (history_) {
            held_.forgetStore();
            history_.reset();
            errands_->setStore(waitingItems());
        }
        return;
    }
    if (!history_ || !was.kept || was.file != now.file) {
        // The lines held in the file that goes are held in memory alone.
        if (history_)
            held_.forgetStore();
        history_.reset();
        history_ = std::make_unique<History>(now.file, *this);
        // The watches and messages of that file, read at their next use.
        errands_->setStore(waitingItems());
        // A history that cannot be written is said once; the bot goes on.
        connect(&history_->writer, &HistoryWriter::unavailable, this,
            [this](const QString& reason) { report(event::HistoryUnavailable { reason }); });
        connect(
            &history_->writer, &HistoryWriter::reopenedAtPath, this, [this](const QString& text) {
                // What waits is what the file now at the path holds.
                errands_->reload();
                report(event::HistoryReopened { text });
            });
    }
    history_->writer.setKeepDays(now.keepDays.value_or(HistoryWriter::DefaultKeepDays));
}

void BotSession::configure(const BotConfig& config)
{
    const std::optional<qint64> paused = config_.rules.pausedUntil();
    const HistoryOptions history = config_.history;
    config_ = config;
    config_.rules.setPausedUntil(paused);
    desk_->setEnabled(config_.commands);
    client_->setProfile(config_.profile);
    applyHistory(history);
}

void BotSession::reconfigure(const std::function<void(BotConfig&)>& change)
{
    BotConfig config = config_;
    change(config);
    configure(config);
}

EditResult BotSession::addGroup()
{
    return listSync_->addGroup();
}

EditResult BotSession::addBuddy()
{
    return listSync_->addBuddy();
}

void BotSession::deleteSelected()
{
    listSync_->deleteSelected();
}

std::optional<Deletion> BotSession::undoableDeletion() const
{
    return listSync_->undoableDeletion();
}

void BotSession::undoDeletion()
{
    listSync_->undoDeletion();
}

BuddyLists& BotSession::lists()
{
    return listSync_->lists();
}

void SetContinuationRunner(BotSession& session, BotSession::ContinuationRunner run)
{
    session.runContinuation_ = std::move(run);
}

void BotSession::onOversize(qsizetype size)
{
    report(event::CommandTooLarge { size, MaxFlapPayload });
}

} // namespace brindle
