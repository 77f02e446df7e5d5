// The general settings as both programs use them, checked once: the
// notification choices, the history's start and what is wrong, each problem
// worded with its key.
#pragma once

#include "notify/notification.h"
#include "settings/botsettings.h"

#include <optional>

#include <QString>
#include <QStringList>

namespace brindle {

struct CheckedSettings {
    NotifyChoice notify;
    Recipients recipients;
    // Whether the presence history is kept (History is not "0").
    bool historyKept = true;
    // The days events are kept, 0 for ever; nothing for the history's own
    // default. A bad HistoryDays gives 0: events are recorded and none is
    // removed until the value is put right.
    std::optional<int> historyDays;
    // What is wrong with HistoryDays (also in errors); empty when nothing.
    QString historyDaysError;
    // What cannot be used as written, one sentence a key; empty when all is
    // well. A program that cannot ask the user (the service) does not start
    // with any.
    QStringList errors;
};

CheckedSettings CheckSettings(const BotSettings& settings);

} // namespace brindle
