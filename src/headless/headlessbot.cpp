#include "headless/headlessbot.h"

#include "headless/logging.h"
#include "history/historycommand.h"
#include "history/historywriter.h"
#include "notify/checkedsettings.h"
#include "session/botsession.h"
#include "session/historyrecorder.h"
#include "session/initialtexts.h"
#include "settings/botsettings.h"
#include "settings/servicepassword.h"
#include "settings/settingslocation.h"

#include <csignal>

#include <QFileInfo>
#include <QSocketNotifier>
#include <QStringList>

#include <sys/signalfd.h>
#include <unistd.h>

namespace brindle {

namespace {

int BuddiesListed(const BuddyTree& tree)
{
    int buddies = 0;
    for (const BuddyTree::Node* group : tree.topLevel())
        buddies += static_cast<int>(group->children().size());
    return buddies;
}

sigset_t TerminationSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

} // namespace

HeadlessBot::HeadlessBot(HeadlessOptions options, SocketFactory socket, QObject* parent)
    : QObject(parent)
    , options_(std::move(options))
    , session_(std::make_unique<BotSession>(std::move(socket)))
{
    bindLog();
}

HeadlessBot::~HeadlessBot() = default;

void HeadlessBot::bindLog()
{
    BotSession& bot = *session_;
    connect(&bot, &BotSession::eventOccurred, this, &HeadlessBot::logEvent);
    connect(&bot, &BotSession::signedOn, this, [this] {
        qCInfo(lcConnection, "signed on; %d buddies listed", BuddiesListed(session_->storedList()));
    });
    connect(&bot, &BotSession::messagesSentChanged, this,
        [](int count) { qCDebug(lcPresence, "%d messages sent since start", count); });
    connect(&bot, &BotSession::notice, this,
        [](const QString&, const QString& text) { qCDebug(lcConnection).noquote() << text; });
    connect(&bot, &BotSession::errorRaised, this,
        [](const QString& text) { qCWarning(lcSettings).noquote() << text; });
}

void HeadlessBot::logEvent(const SessionEvent& event)
{
    if (const auto* presence = std::get_if<event::Presence>(&event)) {
        logPresence(*presence);
        return;
    }
    // The sign-on gets its own line, with the size of the list.
    if (std::holds_alternative<event::SignedOn>(event))
        return;
    if (const QString line = StatusLine(event); !line.isEmpty()) {
        if (KindOf(event) == EventKind::Server)
            qCWarning(lcServer).noquote() << line;
        else if (KindOf(event) == EventKind::Run)
            qCWarning(lcRun).noquote() << line;
        else if (KindOf(event) == EventKind::Commands)
            qCInfo(lcCommands).noquote() << line;
        else
            qCInfo(lcConnection).noquote() << line;
    }
    if (std::holds_alternative<event::SignOnRefused>(event)) {
        qCCritical(lcServer, "the server refused the screen name or password; not trying again");
        session_->shutDown();
        if (!finished_) {
            finished_ = true;
            Q_EMIT finished(ExitRefused);
        }
    }
}

void HeadlessBot::logPresence(const event::Presence& presence)
{
    const PresenceChange& change = presence.change;
    const NotifyPlan& plan = presence.plan;
    if (!lcPresence().isInfoEnabled())
        return;
    if (change.kind != PresenceEvent::SignOn) {
        // The other changes the user chose to hear of, with what they sent.
        if (!plan.chosen())
            return;
        LogInfoAt(lcPresence(),
            change.buddy + QLatin1Char(' ') + PresenceText(*plan.event) + QStringLiteral("; ")
                + (plan.paused ? QStringLiteral("nothing done (notifications paused)")
                        : !plan.messages.isEmpty()
                        ? QString::number(plan.messages.size()) + QStringLiteral(" messages queued")
                        : QStringLiteral("no message (sending is off)")),
            change.atMs);
        return;
    }
    // The line carries the change's own time, the one of its message and of
    // the history. "Bob Smith signed on".
    const QString said = change.buddy + QLatin1Char(' ') + PresenceText(change.kind);
    // The recipients of this buddy's rule, of its group's or the general ones.
    const QString& recipients
        = session_->rules().recipientsTextFor(change.buddyKey, change.groupKey);
    if (!plan.chosen()) {
        LogInfoAt(lcPresence(), said + QStringLiteral(" (no notification)"), change.atMs);
    } else if (plan.paused) {
        LogInfoAt(lcPresence(), said + QStringLiteral(" (notifications paused)"), change.atMs);
    } else if (plan.messages.isEmpty()) {
        LogInfoAt(lcPresence(), said + QStringLiteral(" (sending is off)"), change.atMs);
    } else if (const int waiting = session_->queuedMessages(); waiting > 0) {
        LogInfoAt(lcPresence(),
            said + QStringLiteral("; message to ") + recipients + QStringLiteral(" queued, ")
                + QString::number(waiting) + QStringLiteral(" waiting"),
            change.atMs);
    } else {
        LogInfoAt(
            lcPresence(), said + QStringLiteral("; message sent to ") + recipients, change.atMs);
    }
}

std::optional<int> HeadlessBot::start()
{
    QString path = options_.settingsFile;
    if (!path.isEmpty() && !QFileInfo(path).isFile()) {
        qCCritical(lcSettings).noquote() << QStringLiteral("no settings file at") << path;
        return ExitUsage;
    }
    if (path.isEmpty()) {
        const SettingsLocation location(options_.programFolder,
            options_.configFolder.isEmpty() ? SettingsLocation::defaultConfigFolder()
                                            : options_.configFolder);
        path = location.readPath();
        if (path.isEmpty()) {
            qCCritical(lcSettings).noquote()
                << QStringLiteral("no settings file: looked for Config.ini in")
                << location.folders().join(QStringLiteral(" and "));
            return ExitUsage;
        }
    }
    const std::optional<BotSettings> stored = ReadBotSettings(path);
    if (!stored) {
        qCCritical(lcSettings).noquote() << QStringLiteral("cannot read the settings file") << path;
        return ExitUsage;
    }

    // systemd's credential, the password file, or PW (never the keyring).
    const ServicePassword chosen = ChooseServicePassword(
        options_.credentialsDirectory, options_.passwordFile, *stored, path);
    if (!chosen.error.isEmpty()) {
        qCCritical(lcSettings).noquote() << chosen.error;
        return ExitUsage;
    }
    const QString& password = chosen.password;
    const QString server = options_.server.isEmpty() ? stored->server : options_.server;
    const QStringList missing
        = MissingForService(*stored, !chosen.from.isEmpty(), !options_.server.isEmpty());
    if (!missing.isEmpty()) {
        qCCritical(lcSettings).noquote()
            << QStringLiteral("missing in [General] of") << path << QStringLiteral("->")
            << missing.join(QStringLiteral(", "));
        return ExitUsage;
    }
    if (!BotSession::isServer(server)) {
        qCCritical(lcSettings).noquote() << LoginRefusalText(LoginRefusal::NotAServer, server);
        return ExitUsage;
    }

    const CheckedSettings checked = CheckSettings(*stored);
    if (!checked.errors.isEmpty()) {
        for (const QString& error : checked.errors)
            qCCritical(lcSettings).noquote() << error << QStringLiteral("in") << path;
        return ExitUsage;
    }

    if (checked.historyKept) {
        // The presence history: a file that cannot be written leaves the bot
        // at its job (the writer says so once, and the next sign-on tries
        // again).
        history_ = std::make_unique<HistoryWriter>(
            options_.historyFile.isEmpty() ? DefaultHistoryFile() : options_.historyFile);
        history_->setKeepDays(checked.historyDays.value_or(HistoryWriter::DefaultKeepDays));
        history_->open();
        recorder_ = std::make_unique<HistoryRecorder>(*session_, *history_);
    }

    BotSession& bot = *session_;
    bot.setNotify(checked.notify.events);
    bot.setSectionRules(checked.sections);
    bot.setRun(checked.run);
    bot.setRecipient(stored->recipient);
    bot.setMessage(stored->message.isEmpty() ? InitialMessage() : stored->message);
    bot.setProfile(InitialProfile());
    bot.setSendOnSignOn(IsOn(stored->sendOnSignOn));
    bot.setPlaySound(false);
    bot.setCommands(checked.commandsOn);
    qCInfo(lcSettings).noquote() << QStringLiteral("settings read from") << path;
    if (!chosen.from.isEmpty())
        qCInfo(lcSettings).noquote() << QStringLiteral("password read from") << chosen.from;
    if (!bot.rules().sending()) {
        qCWarning(lcSettings, "start is not 1: sign-ons are followed, but no message is sent");
    }
    if (!bot.commands())
        qCInfo(lcSettings, "Commands is not 1: no incoming message is answered");
    if (!bot.login(stored->screenName, password, server)) {
        // The status line said why (a name or password the wire cannot carry).
        return ExitUsage;
    }
    return std::nullopt;
}

void HeadlessBot::stop()
{
    if (finished_)
        return;
    finished_ = true;
    qCInfo(lcConnection, "stopping");
    session_->shutDown();
    Q_EMIT finished(ExitStopped);
}

bool BlockTerminationSignals()
{
    const sigset_t set = TerminationSignals();
    return ::sigprocmask(SIG_BLOCK, &set, nullptr) == 0;
}

bool WatchTerminationSignals(QObject* context, std::function<void()> onSignal)
{
    const sigset_t set = TerminationSignals();
    const int fd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd < 0)
        return false;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, context);
    QObject::connect(
        notifier, &QSocketNotifier::activated, context, [fd, onSignal = std::move(onSignal)] {
            signalfd_siginfo info;
            while (::read(fd, &info, sizeof info) == ssize_t(sizeof info)) { }
            onSignal();
        });
    QObject::connect(notifier, &QObject::destroyed, [fd] { ::close(fd); });
    return true;
}

} // namespace brindle
