#include "headless/headlessbot.h"

#include "headless/logging.h"
#include "protocol/servermessage.h"
#include "session/botsession.h"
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
    // Blocking and watching share this set: a signal that is watched but not blocked would still
    // end the process by its default action.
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
    // Bound before start() can log in, so the events of the log-in are logged too.
    bindLog();
}

HeadlessBot::~HeadlessBot() = default;

void HeadlessBot::bindLog()
{
    BotSession& bot = *session_;
    connect(&bot, &BotSession::eventOccurred, this, &HeadlessBot::logEvent);
    connect(&bot, &BotSession::signedOn, this, [this] {
        qCInfo(lcConnection, "Signed on; %d buddies listed",
            BuddiesListed(session_->lists().storedList()));
    });
    connect(&bot, &BotSession::messagesSentChanged, this,
        [](int count) { qCDebug(lcPresence, "%d messages sent since start", count); });
}

void HeadlessBot::logEvent(const SessionEvent& event)
{
    if (const auto* presence = std::get_if<event::Presence>(&event)) {
        logPresence(*presence);
        return;
    }
    // The sign-on gets its own line, with the size of the list.
    if (std::holds_alternative<event::SignedOn>(event)) {
        if (const std::optional<Notice> notice = NoticeOf(event))
            qCDebug(lcConnection).noquote() << notice->text;
        return;
    }
    // A problem met in the buddy list is a warning, as the window's box.
    if (const std::optional<Notice> notice = NoticeOf(event);
        notice && notice->kind == Notice::Kind::Error) {
        qCWarning(lcSettings).noquote() << notice->text;
        return;
    }
    // The history says in its own log what becomes of it.
    if (KindOf(event) == EventKind::History)
        return;
    // A refused password is one line: the server's error that says it is
    // left to the refusal that follows it.
    if (const auto* error = std::get_if<event::ServerError>(&event);
        error && error->code == int(server::ErrorCode::BadLogin))
        return;
    if (std::holds_alternative<event::SignOnRefused>(event)) {
        const QString line = StatusLine(event);
        qCCritical(lcServer).noquote()
            << (line.isEmpty() ? QStringLiteral("Wrong screen name or password") : line);
        session_->shutDown();
        if (!finished_) {
            finished_ = true;
            Q_EMIT finished(ExitRefused);
        }
        return;
    }
    if (const QString line = StatusLine(event); !line.isEmpty()) {
        if (KindOf(event) == EventKind::Server)
            qCWarning(lcServer).noquote() << line;
        else if (KindOf(event) == EventKind::Run)
            qCWarning(lcRun).noquote() << line;
        else if (KindOf(event) == EventKind::Commands)
            qCInfo(lcCommands).noquote() << line;
        else if (KindOf(event) == EventKind::Presence)
            qCInfo(lcPresence).noquote() << line;
        else
            qCInfo(lcConnection).noquote() << line;
    }
}

void HeadlessBot::logPresence(const event::Presence& presence)
{
    const PresenceChange& change = presence.change;
    const NotifyPlan& plan = presence.plan;
    if (!lcPresence().isInfoEnabled())
        return;
    // Every change, chosen or not, in the same words. The line carries the
    // change's own time, the one of its message and of the history. "Bob
    // Smith signed on", "Bob Smith went away".
    const QString said = change.buddy + QLatin1Char(' ') + PresenceText(change.kind);
    // The recipients as written: this buddy's rule's, its group's or the
    // general ones.
    const QString& recipients = plan.recipientsText;
    if (!plan.chosen()) {
        LogInfoAt(lcPresence(), said + QStringLiteral(" (no notification)"), change.atMs);
    } else if (plan.paused) {
        LogInfoAt(lcPresence(), said + QStringLiteral(" (notifications paused)"), change.atMs);
    } else if (plan.quietHours) {
        const QString hours
            = QStringLiteral(" (quiet hours ") + plan.quietHours->text() + QLatin1Char(')');
        const QString held = plan.held.isEmpty() ? QString()
                                                 : QStringLiteral("; message to ") + recipients
                + QStringLiteral(" held for the summary");
        LogInfoAt(lcPresence(), said + held + hours, change.atMs);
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
    const SettingsLocation location = SettingsLocation::forProgram(
        options_.settingsFile, options_.programFolder, options_.configFolder);
    const QString path = location.readPath();
    if (path.isEmpty() && !options_.settingsFile.isEmpty()) {
        qCCritical(lcSettings).noquote()
            << QStringLiteral("No settings file at") << options_.settingsFile;
        return ExitUsage;
    }
    if (path.isEmpty()) {
        qCCritical(lcSettings).noquote()
            << QStringLiteral("No settings file: looked for Config.ini in")
            << location.folders().join(QStringLiteral(" and "));
        return ExitUsage;
    }
    const std::optional<BotSettings> stored = ReadBotSettings(path);
    if (!stored) {
        qCCritical(lcSettings).noquote() << QStringLiteral("Cannot read the settings file") << path;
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
            << QStringLiteral("Missing in [General] of") << path << QStringLiteral("->")
            << missing.join(QStringLiteral(", "));
        return ExitUsage;
    }
    if (!BotSession::isServer(server)) {
        qCCritical(lcSettings).noquote() << LoginRefusalText(LoginRefusal::NotAServer, server);
        return ExitUsage;
    }

    const BotConfig config = CheckSettings(*stored, options_.historyFile);
    if (!config.errors.isEmpty()) {
        for (const QString& error : config.errors)
            qCCritical(lcSettings).noquote() << error << QStringLiteral("in") << path;
        return ExitUsage;
    }

    BotSession& bot = *session_;
    bot.configure(config);
    // The presence history: a file that cannot be written leaves the bot at
    // its job (it is said once, and the next sign-on tries again).
    bot.openHistory(BotSession::HistoryOpening::Wait);
    qCInfo(lcSettings).noquote() << QStringLiteral("Settings read from") << path;
    if (!chosen.from.isEmpty())
        qCInfo(lcSettings).noquote() << QStringLiteral("Password read from") << chosen.from;
    if (!config.rules.sending()) {
        qCWarning(lcSettings, "Start is not 1: sign-ons are followed, but no message is sent");
    }
    if (!config.commands)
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
    qCInfo(lcConnection, "Stopping");
    session_->shutDown();
    Q_EMIT finished(ExitStopped);
}

bool BlockTerminationSignals()
{
    // Call this before any thread is started: new threads inherit the mask, and a thread with
    // these signals unblocked could receive one and end the process.
    const sigset_t set = TerminationSignals();
    return ::sigprocmask(SIG_BLOCK, &set, nullptr) == 0;
}

bool WatchTerminationSignals(QObject* context, std::function<void()> onSignal)
{
    const sigset_t set = TerminationSignals();
    // The -1 asks for a new descriptor. SFD_NONBLOCK is what lets the read loop below end; without
    // it the last read would wait and hold up the event loop.
    const int fd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd < 0)
        return false;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, context);
    QObject::connect(
        notifier, &QSocketNotifier::activated, context, [fd, onSignal = std::move(onSignal)] {
            signalfd_siginfo info;
            // Reads what is pending until nothing is left, or the notifier would fire again.
            // SIGTERM and SIGINT waiting together lead to one call of onSignal.
            while (::read(fd, &info, sizeof info) == ssize_t(sizeof info)) { }
            onSignal();
        });
    // The notifier is a child of context and dies with it, and the descriptor is closed after the
    // notifier has stopped watching it. No context is given to this connection: a QObject drops
    // its connections before it deletes its children, so the close would never run.
    QObject::connect(notifier, &QObject::destroyed, [fd] { ::close(fd); });
    return true;
}

} // namespace brindle
