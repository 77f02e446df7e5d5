#include "notify/checkedsettings.h"

#include <QFile>

#include <sys/stat.h>

namespace brindle {

namespace {

QString SectionName(const RuleSettings& rule)
{
    return QLatin1Char('[')
        + (rule.scope == RuleSettings::Scope::Group ? QStringLiteral("Group ")
                                                    : QStringLiteral("Buddy "))
        + rule.name + QLatin1Char(']');
}

// One section's keys as a rule; what cannot be used is said in errors and
// left out.
SectionRule CheckSection(const RuleSettings& section, QStringList& errors)
{
    SectionRule checked;
    checked.scope = section.scope == RuleSettings::Scope::Group ? SectionRule::Scope::Group
                                                                : SectionRule::Scope::Buddy;
    checked.name = section.name;
    const QString where = QStringLiteral(" in ") + SectionName(section);
    NotifyRule& rule = checked.rule;
    if (section.notify) {
        const NotifyChoice choice = ParseNotify(*section.notify);
        if (const QString error = NotifyError(choice); !error.isEmpty())
            errors.append(error + where);
        else
            rule.events = choice.events;
    }
    if (section.recipient) {
        if (const QString error = ParseRecipients(*section.recipient).error; !error.isEmpty())
            errors.append(error + where);
        rule.recipients = *section.recipient;
    }
    rule.message = section.message;
    if (section.popup) {
        const std::optional<int> value = ParseCheckValue(*section.popup);
        if (value == 0 || value == 1)
            rule.popup = value == 1;
        else
            errors.append(
                QStringLiteral("Popup is \"%1\", not 0 or 1").arg(*section.popup) + where);
    }
    rule.run = section.run;
    return checked;
}

} // namespace

bool WritableByOthers(const QString& path)
{
    struct stat info { };
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

CheckedSettings CheckSettings(const BotSettings& settings, const QString& path)
{
    CheckedSettings checked;
    checked.notify = ParseNotify(settings.notify.value_or(QString()));
    if (const QString error = NotifyError(checked.notify); !error.isEmpty())
        checked.errors.append(error);
    checked.recipients = ParseRecipients(settings.recipient);
    if (!checked.recipients.error.isEmpty())
        checked.errors.append(checked.recipients.error);
    checked.run = settings.run.value_or(QString()).trimmed();
    for (const RuleSettings& section : settings.rules)
        checked.sections.append(CheckSection(section, checked.errors));

    bool anyRun = !checked.run.isEmpty();
    for (const SectionRule& section : checked.sections)
        anyRun = anyRun || (section.rule.run && !section.rule.run->trimmed().isEmpty());
    if (anyRun && WritableByOthers(path)) {
        checked.runRefused = QStringLiteral("Run is refused: the settings file can be written "
                                            "by its group or others, and a program named there "
                                            "runs as you");
        checked.errors.append(checked.runRefused);
        checked.run.clear();
        for (SectionRule& section : checked.sections)
            section.rule.run.reset();
    }

    const CommandsChoice commands = ParseCommands(settings);
    checked.commandsOn = commands.on;
    checked.commandsError = commands.error;
    if (!commands.error.isEmpty())
        checked.errors.append(commands.error);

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
