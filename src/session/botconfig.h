// What the bot runs with, as one value: the settings checked once (the
// notification rules of [General] and of the rule sections, the owner's
// commands, the Run policy, the presence history's options) with what is
// wrong, each problem worded with its key. Both programs make it the same way
// from the same settings (CheckSettings) and the session takes it whole
// (BotSession::configure); the window changes it as the user edits its boxes,
// its menus and the rules.
#pragma once

#include "notify/notification.h"
#include "notify/plan.h"
#include "settings/botsettings.h"

#include <optional>

#include <QString>
#include <QStringList>

namespace brindle {

// Where the presence history goes and what it keeps.
struct HistoryOptions {
    // Whether it is kept: never without settings; with them, unless History
    // is "0".
    bool kept = false;
    // Its file: the one named on the command line, else the state folder's.
    QString file;
    // The days events are kept, 0 for ever; nothing for the history's own
    // default. A bad HistoryDays gives 0: events are recorded and none is
    // removed until the value is put right.
    std::optional<int> keepDays;
    bool operator==(const HistoryOptions&) const = default;
};

// Whether the programs the settings file names may run.
struct RunPolicy {
    // Run of [General] as the file holds it: saved as it is, whether it runs
    // or not.
    QString written;
    // Why no Run key of the file runs (someone other than the user could
    // change the file); empty when they do. The rules then hold none of
    // them.
    QString refused;
};

struct BotConfig {
    // The choices every presence change is planned with: [General] and the
    // rule sections (a key that cannot be used left out).
    NotifyRules rules;
    // Whether messages from "Person To Msg" are read as the owner's commands.
    bool commands = true;
    // The profile published at every sign-on, line ends as CR LF.
    QString profile;
    RunPolicy run;
    // QuietHours of [General] as written: saved as it is, whether it could
    // be used or not.
    QString quietHours;
    HistoryOptions history;
    // What is wrong with Notify, HistoryDays, Commands and QuietHours (each
    // also in errors); empty when nothing.
    QString notifyError;
    QString historyDaysError;
    QString commandsError;
    QString quietHoursError;
    // What cannot be used as written, one sentence a key, in the order of the
    // keys; empty when all is well. A program that cannot ask the user (the
    // service) does not start with any.
    QStringList errors;

    // Notify as a value of the window: the events it names are chosen, the
    // words that name none are said in notifyError.
    void setNotify(const QString& text);
    // A general Run typed by the user: it runs, whatever the file's
    // permissions.
    void setRun(const QString& command);
    // The general QuietHours as written: the rules take them when they can
    // be used (none otherwise), and quietHoursError says why not.
    void setQuietHours(const QString& text);

    // What is wrong with "Person To Msg" and what the bot does about it
    // ("; no message is sent"); empty when it can be used as written.
    QString recipientsNote() const;
    // What a program that goes on with this configuration (the window) says
    // of it, one sentence each with what it does instead, the one to stay in
    // sight last: "Person To Msg", Notify, HistoryDays, a refused Run,
    // QuietHours, Commands.
    QStringList notes() const;
};

// Checks settings as read from their file (or as a window's controls hold
// them, SettingsInUse). A file that someone other than the user (and root)
// could change (settings.othersCanChange) has every Run key refused: a program
// named there runs as the user. A Run whose program is a relative path is an
// error naming the key. An empty Msg is the initial message. historyFile: the
// presence history's file named on the command line; the state folder's when
// empty.
BotConfig CheckSettings(const BotSettings& settings, const QString& historyFile = QString());

// Rule sections as the settings file writes them, the way back of
// CheckSettings: Notify as its words, Popup as 0 or 1, a key the rule does
// not hold left out (a section holding none is removed).
QList<RuleSettings> SectionSettings(const QList<SectionRule>& sections);

} // namespace brindle
