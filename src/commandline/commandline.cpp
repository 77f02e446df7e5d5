/*
 * Turns the program's arguments into one request and answers the requests that end at once.
 * ArgumentList decodes argv and parse settles the request, both without an application object;
 * UsesCoreApplication, fed by DisplayConfigured, then says which kind of application to create for
 * it. AnswerAtOnce comes last, since the version and the help are printed through the parser and
 * need that application. The parser passed to it must be the one parse filled, as the options and
 * the description printed are held there. Problems found while parsing travel in the returned
 * CommandLine and are printed only by AnswerAtOnce.
 */
#include "commandline/commandline.h"

#include "facts/presenceevent.h"
#include "history/historyevent.h"

#include <cstdio>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

namespace brindle {

// Works in stages: registers the options, lets the parser split the arguments, refuses surplus
// names, picks the request, and copies the plain option values last. Each error returns before
// that last stage, so an Error result carries no settings file, server or other option value.
// QCommandLineParser refuses an option name it already holds, so parsing a second time wants a
// fresh parser.
CommandLine CommandLine::parse(
    QCommandLineParser& parser, const QStringList& arguments, Program program)
{
    const bool window = program == Program::Window;
    // The window's help says which options are the service's alone.
    const auto serviceOnly = [window](const char* text) {
        // For the window, "Logs debug messages as well." becomes "With --headless: logs debug
        // messages as well." The text must not be empty, because its first character is changed in
        // place.
        QString description = QString::fromLatin1(text);
        if (window) {
            description[0] = description[0].toLower();
            description.prepend(QStringLiteral("With --headless: "));
        }
        return description;
    };
    // The events as the one table words them.
    QString events;
    // Each event's word is padded to nine columns so that the {event} texts line up. A word of
    // nine letters or more would touch the text after it, as leftJustified neither cuts it nor
    // adds a space.
    for (const PresenceEvent event : AllPresenceEvents) {
        events += QStringLiteral("            ") + PresenceWord(event).leftJustified(9)
            + QStringLiteral("{event} reads \"") + PresenceText(event) + QStringLiteral("\"\n");
    }
    // What the program does, and the settings that shape it, so that --help
    // answers without the manual at hand.
    parser.setApplicationDescription(
        QStringLiteral(
            "Logs a bot in to a TOC server, follows the presence of the buddies on the list the\n"
            "server stores for it, and tells about them by instant message.\n"
            "\n"
            "What is told, and whom (keys of the settings file, Config.ini):\n"
            "  Notify  the events of a listed buddy, comma-separated (signon when absent,\n"
            "          none for none):\n")
        + events
        + QStringLiteral(
            "  Msg     the message: {buddy}, {group}, {event} and {time} (HH:MM) are\n"
            "          replaced, {{ and }} stand for braces. A message longer than the\n"
            "          server takes is cut to fit, ending with \"...\".\n"
            "  User    up to 10 recipients, comma-separated; {buddy} is the buddy.\n"
            "  start   1 sends the messages; without it the bot only follows presence.\n"
            "  Popup   1 also shows a desktop pop-up for each event (the window only).\n"
            "  Run     a program run on each event, its words split like a shell's.\n"
            "  Digest  seconds (0 to 3600, 0 when absent): the events for a recipient\n"
            "          within that much of the first go as one message.\n"
            "  Commands  0 answers none of the owner's commands over IM (1, the default).\n"
            "  QuietHours  HH:MM-HH:MM, local time (23:00-07:00 crosses midnight): nothing is\n"
            "          sent, shown, played or run then; at their end each recipient gets one\n"
            "          summary of the messages held.\n"
            "Sections [Group NAME] and [Buddy NAME] may hold Notify, User, Msg, Popup,\n"
            "Run, Digest and QuietHours for one group or buddy.\n"
            "\n"
            "Presence history: every presence change of a listed buddy and the bot's own\n"
            "connection events, in $XDG_STATE_HOME/brindle/history.sqlite (--history-file).\n"
            "History=0 keeps none; HistoryDays keeps that many days (400 when absent;\n"
            "0 keeps everything). --history and --last-seen print it.\n"
            "\n"
            "The settings file is found as 'man brindle' explains, or named by --settings."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    QCommandLineOption login(
        QStringLiteral("login"), QStringLiteral("Logs the bot in as soon as the window is shown."));
    QCommandLineOption headless(QStringLiteral("headless"),
        QStringLiteral("Runs without a window or display: logs in at once and runs until "
                       "stopped."));
    // The service takes them (the window hands over with its arguments),
    // but they mean nothing to it: its help leaves them out.
    if (!window) {
        // The flags are set before addOptions because the parser keeps its own copies; a change
        // made afterwards would not reach the help. Hidden options are still parsed as usual.
        login.setFlags(QCommandLineOption::HiddenFromHelp);
        headless.setFlags(QCommandLineOption::HiddenFromHelp);
    }
    const QCommandLineOption settings(QStringLiteral("settings"),
        window ? QStringLiteral("Reads the settings from <file>, and saves them there.")
               : QStringLiteral("Reads the settings from <file>."),
        QStringLiteral("file"));
    const QCommandLineOption server(QStringLiteral("server"),
        QStringLiteral("Connects to <host[:port]> instead of the server in the settings."),
        QStringLiteral("host[:port]"));
    const QCommandLineOption passwordFile(QStringLiteral("password-file"),
        serviceOnly("Reads the password from the first line of <file>."), QStringLiteral("file"));
    const QCommandLineOption verbose(
        QStringLiteral("verbose"), serviceOnly("Logs debug messages as well."));
    // Declared without a value name, so the option itself takes no value: in "--history ann" the
    // name arrives as a positional argument, and "--history" alone stays valid.
    const QCommandLineOption history(QStringLiteral("history"),
        QStringLiteral("Prints the presence history, oldest first: every buddy's, or only "
                       "[name]'s."));
    const QCommandLineOption since(QStringLiteral("since"),
        QStringLiteral("With --history: only the events from <date> (YYYY-MM-DD, local time) "
                       "on."),
        QStringLiteral("date"));
    const QCommandLineOption lastSeen(QStringLiteral("last-seen"),
        QStringLiteral("Prints, for every buddy recorded, online now or when last seen."));
    const QCommandLineOption json(QStringLiteral("json"),
        QStringLiteral("With --history or --last-seen: one JSON object per line."));
    const QCommandLineOption historyFile(QStringLiteral("history-file"),
        QStringLiteral("Keeps the presence history in <file>."), QStringLiteral("file"));
    parser.addOptions({ login, headless, settings, server, passwordFile, verbose, history, since,
        lastSeen, json, historyFile });
    parser.addPositionalArgument(QStringLiteral("name"),
        QStringLiteral("With --history: the buddy whose events are printed."),
        QStringLiteral("[name]"));

    // Starts out as Request::Window, which stands unless a branch below picks something else.
    CommandLine line;
    // parse() only reports failure, where process() would print the error and exit; that keeps
    // this function usable before an application object exists.
    if (!parser.parse(arguments)) {
        line.request_ = Request::Error;
        line.errorText_ = parser.errorText();
        line.pointsToHelp_ = true;
        return line;
    }
    // One name, and only for --history.
    const QStringList positional = parser.positionalArguments();
    // Doubles as the index of the first argument too many. With "--history ann bob" one name is
    // allowed and at(1) names "bob"; without --history none is, and at(0) names "ann". The check
    // comes before the version and the help, so "--help ann" is an error too.
    const qsizetype namesAllowed = parser.isSet(history) ? 1 : 0;
    if (positional.size() > namesAllowed) {
        line.request_ = Request::Error;
        line.errorText_
            = QStringLiteral("Unexpected argument '%1'.").arg(positional.at(namesAllowed));
        line.pointsToHelp_ = true;
        return line;
    }
    if (parser.isSet(version)) {
        // The order of these branches settles combinations: --version wins over --help, and either
        // wins over the history options, which in turn win over --headless. The help-all option is
        // looked up by name because addHelpOption registers it but returns only the help option.
        line.request_ = Request::Version;
    } else if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        line.request_ = Request::Help;
    } else if (parser.isSet(history) || parser.isSet(lastSeen) || parser.isSet(since)
        || parser.isSet(json)) {
        QString error;
        std::optional<QDate> sinceDate;
        if (parser.isSet(since)) {
            // Exactly YYYY-MM-DD: a date that would be read some other way
            // is refused rather than guessed.
            const QString text = parser.value(since);
            const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
            // The length check and the validity check each catch what the other lets by:
            // "2024-02-30" has ten characters but is no date. An invalid date is still stored in
            // sinceDate, but the error returns before it can reach a HistoryCommand.
            if (text.size() != 10 || !date.isValid()) {
                error = QStringLiteral("--since takes a date as YYYY-MM-DD, not '%1'").arg(text);
            }
            sinceDate = date;
        }
        // A wrong combination of options replaces a complaint about the date, so one error is
        // told. With --since and --json but neither --history nor --last-seen, the words are about
        // --since.
        if (parser.isSet(history) && parser.isSet(lastSeen)) {
            error = QStringLiteral("--history and --last-seen cannot be used together");
        } else if (!parser.isSet(history) && !parser.isSet(lastSeen)) {
            error = parser.isSet(since)
                ? QStringLiteral("--since goes with --history")
                : QStringLiteral("--json goes with --history or --last-seen");
        } else if (parser.isSet(lastSeen) && parser.isSet(since)) {
            // Reached only when exactly one of --history and --last-seen is given. A name can be
            // present only with --history, and it is refused when its key comes out empty, since
            // no buddy could be matched by it.
            error = QStringLiteral("--since goes with --history");
        } else if (!positional.isEmpty() && NameKey::of(positional.constFirst()).isEmpty()) {
            error = QStringLiteral("--history takes a buddy's name, not '%1'")
                        .arg(positional.constFirst());
        }
        if (!error.isEmpty()) {
            line.request_ = Request::Error;
            line.errorText_ = error;
            line.pointsToHelp_ = true;
            return line;
        }
        line.request_ = Request::History;
        // With no name given, value(0) yields an empty string instead of failing as at(0) would.
        line.history_ = HistoryCommand(
            parser.isSet(history) ? HistoryCommand::Kind::Events : HistoryCommand::Kind::LastSeen,
            positional.value(0), sinceDate, parser.isSet(json), parser.value(historyFile));
    } else if (parser.isSet(headless)) {
        line.request_ = Request::Headless;
    }
    // With --headless the request is already Headless, so the service's options pass through here
    // to be handed over. They also pass with the version, the help or the history, which do not
    // use them.
    if (window && line.request_ == Request::Window) {
        QStringList misplaced;
        for (const QCommandLineOption* option : { &passwordFile, &verbose }) {
            if (parser.isSet(*option)) {
                misplaced << QStringLiteral("--") + option->names().constFirst();
            }
        }
        if (!misplaced.isEmpty()) {
            line.request_ = Request::Error;
            // Given both options this reads "--password-file and --verbose are for the headless
            // service (brindled)"; given one, "--verbose is for ...". The names follow the order
            // of the loop, not that of the command line. pointsToHelp_ stays false, so no pointer
            // to --help is printed.
            line.errorText_
                = QStringLiteral("%1 %2 for the headless service (brindled)")
                      .arg(misplaced.join(QStringLiteral(" and ")),
                          misplaced.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"));
            return line;
        }
    }
    line.login_ = parser.isSet(login);
    line.verbose_ = parser.isSet(verbose);
    line.settingsFile_ = parser.value(settings);
    line.server_ = parser.value(server);
    line.passwordFile_ = parser.value(passwordFile);
    line.historyFile_ = parser.value(historyFile);
    return line;
}

bool UsesCoreApplication(CommandLine::Request request, bool displayConfigured)
{
    switch (request) {
    case CommandLine::Request::Version:
    case CommandLine::Request::Help:
    case CommandLine::Request::History:
    case CommandLine::Request::Headless:
        return true;
    case CommandLine::Request::Error:
        return !displayConfigured;
    case CommandLine::Request::Window:
        break;
    }
    return false;
}

bool DisplayConfigured(const QStringList& arguments)
{
    // A variable that is set but empty counts as not set. QT_QPA_PLATFORM counts on its own
    // because it may name a platform that needs no display server, such as offscreen.
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        return true;
    }
    return arguments.contains(QLatin1StringView("-platform"))
        || arguments.contains(QLatin1StringView("--platform"));
}

QStringList ArgumentList(int argc, const char* const* argv)
{
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i) {
        // The bytes are decoded by the locale, so file names outside ASCII keep their letters.
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    return arguments;
}

std::optional<int> AnswerAtOnce(
    QCommandLineParser& parser, const CommandLine& line, const QStringList& arguments)
{
    switch (line.request()) {
    case CommandLine::Request::Version:
        // Prints and exits without returning, so control does not run on into the help case.
        parser.showVersion();
    case CommandLine::Request::Help:
        // The parser's own handling prints the help (with Qt's options for
        // --help-all) and exits.
        parser.process(arguments);
        // showHelp never returns either, which keeps the help case from running on into the error
        // case.
        parser.showHelp(0);
    case CommandLine::Request::Error: {
        // Only the file name is shown: "/usr/bin/brindled" gives "brindled". The fallback serves
        // an empty argument list.
        const QString program = QFileInfo(arguments.value(0, QStringLiteral("brindle"))).fileName();
        std::fprintf(stderr, "%s: %s\n", qPrintable(program), qPrintable(line.errorText()));
        if (line.pointsToHelp()) {
            std::fprintf(stderr, "Try '%s --help' for more information.\n", qPrintable(program));
        }
        return 2;
    }
    case CommandLine::Request::History:
        // The command may be dereferenced unchecked because parse sets it together with
        // Request::History.
        return RunHistoryCommand(*line.historyCommand(),
            QFileInfo(arguments.value(0, QStringLiteral("brindle"))).fileName(), stdout, stderr);
    case CommandLine::Request::Headless:
    case CommandLine::Request::Window:
        break;
    }
    // No exit status means the caller goes on to run the window or the headless mode.
    return std::nullopt;
}

} // namespace brindle
