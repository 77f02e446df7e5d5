// The settings as both programs use them, checked once: the notification
// choices ([General] and the rule sections), the history's start and what
// is wrong, each problem worded with its key.
#pragma once

#include "notify/notification.h"
#include "notify/plan.h"
#include "settings/botsettings.h"

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

namespace brindle {

struct CheckedSettings {
    NotifyChoice notify;
    Recipients recipients;
    // Run of [General], as written; empty for none (or when refused).
    QString run;
    // The rule sections, read; a key that cannot be used is left out.
    QList<SectionRule> sections;
    // Whether the presence history is kept (History is not "0").
    bool historyKept = true;
    // The days events are kept, 0 for ever; nothing for the history's own
    // default. A bad HistoryDays gives 0: events are recorded and none is
    // removed until the value is put right.
    std::optional<int> historyDays;
    // What is wrong with HistoryDays (also in errors); empty when nothing.
    QString historyDaysError;
    // Why no Run key is used (also in errors); empty when nothing.
    QString runRefused;
    // Whether the owner's commands are answered; off when Commands holds a
    // value that is not 0 or 1, which commandsError (also in errors) says.
    bool commandsOn = true;
    QString commandsError;
    // What cannot be used as written, one sentence a key; empty when all is
    // well. A program that cannot ask the user (the service) does not start
    // with any.
    QStringList errors;
};

// Checks settings as read from their file. A file that someone other than
// the user (and root) could change (settings.othersCanChange) has every Run
// key refused: a program named there runs as the user. A Run whose program
// is a relative path is an error naming the key.
CheckedSettings CheckSettings(const BotSettings& settings);

} // namespace brindle
