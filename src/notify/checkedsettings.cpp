#include "notify/checkedsettings.h"

#include "notify/plan.h"

namespace brindle {

CheckedSettings CheckSettings(const BotSettings& settings)
{
    CheckedSettings checked;
    checked.notify = ParseNotify(settings.notify.value_or(QString()));
    if (const QString error = NotifyError(checked.notify); !error.isEmpty())
        checked.errors.append(error);
    checked.recipients = ParseRecipients(settings.recipient);
    if (!checked.recipients.error.isEmpty())
        checked.errors.append(checked.recipients.error);
    checked.historyKept = HistoryKept(settings);
    if (checked.historyKept) {
        const HistoryDaysChoice days = ParseHistoryDays(settings);
        if (days.error.isEmpty()) {
            checked.historyDays = days.days;
        } else {
            checked.historyDays = 0;
            checked.historyDaysError = days.error;
            checked.errors.append(days.error);
        }
    }
    return checked;
}

} // namespace brindle
