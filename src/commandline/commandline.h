// The program's command line, defined once for the window and the headless
// front end.
#pragma once

#include "history/historycommand.h"

#include <optional>

#include <QString>
#include <QStringList>

class QCommandLineParser;

namespace brindle {

class CommandLine {
public:
    // What the command line asks for, in the order the parser decides it: a
    // usage error first, then the version, the help, the presence history
    // (--history, --last-seen), the headless mode, and otherwise the window.
    enum class Request { Error, Version, Help, History, Headless, Window };
    // The program parsing: the window's ("brindle", which hands --headless
    // over) or the service's ("brindled").
    enum class Program { Window, Service };

    // Adds the program's options to parser and parses arguments (the program's
    // name first, as QCoreApplication::arguments() gives them). Needs no
    // application object; parser.showHelp() and showVersion() do. The window
    // takes --login, --settings and --server; --password-file and --verbose
    // belong to the service, and given to the window without --headless they
    // are a usage error that names them.
    static CommandLine parse(
        QCommandLineParser& parser, const QStringList& arguments, Program program);

    Request request() const { return request_; }
    // The words for a usage error; empty otherwise.
    QString errorText() const { return errorText_; }
    // Whether the usage error is one of the parser's, answered with a pointer
    // to --help; an option given to the wrong program is said in one line.
    bool pointsToHelp() const { return pointsToHelp_; }

    bool login() const { return login_; }
    bool verbose() const { return verbose_; }
    // Empty when not given.
    QString settingsFile() const { return settingsFile_; }
    QString server() const { return server_; }
    QString passwordFile() const { return passwordFile_; }
    // The presence history's file (--history-file); empty when not given.
    QString historyFile() const { return historyFile_; }
    // What --history or --last-seen asks for, with the request History.
    std::optional<HistoryCommand> historyCommand() const { return history_; }

private:
    Request request_ = Request::Window;
    QString errorText_;
    bool pointsToHelp_ = false;
    bool login_ = false;
    bool verbose_ = false;
    QString settingsFile_;
    QString server_;
    QString passwordFile_;
    QString historyFile_;
    std::optional<HistoryCommand> history_;
};

// Answers what ends the program at once: the version and the help (printed
// by the parser, which exits), a usage error (its words on stderr, in the
// form command-line tools use; exit status 2) and the presence history
// (printed; 0, or 1 when it cannot be read). Nothing for a
// request that runs the program (the window or the headless mode).
std::optional<int> AnswerAtOnce(
    QCommandLineParser& parser, const CommandLine& line, const QStringList& arguments);

// Whether the request is served by a QCoreApplication. Help, version, the
// history and the headless mode need no display. A QApplication without a display aborts, so
// a usage error is reported there as well unless a display is configured; with
// one, the window's application takes Qt's own options (-platform, -style...)
// out of the arguments first and the remaining ones are parsed again.
bool UsesCoreApplication(CommandLine::Request request, bool displayConfigured);

// Whether a QApplication could reach a display: DISPLAY, WAYLAND_DISPLAY or
// QT_QPA_PLATFORM is set, or the arguments name a platform.
bool DisplayConfigured(const QStringList& arguments);

// The arguments as QCoreApplication::arguments() gives them, before any
// application object exists.
QStringList ArgumentList(int argc, const char* const* argv);

} // namespace brindle
