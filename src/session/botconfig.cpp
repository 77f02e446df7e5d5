#include "session/botconfig.h"

#include "history/historycommand.h"
#include "runner/commandwords.h"
#include "session/initialtexts.h"

namespace brindle {

namespace {

QString SectionName(const RuleSettings& rule)
{
    return QLatin1Char('[')
        + (rule.scope == RuleSettings::Scope::Group ? QStringLiteral("Group ")
                                                    : QStringLiteral("Buddy "))
        + rule.name + QLatin1Char(']');
}

// A Run whose program would be looked for from the working folder; where
// says which section.
void CheckRun(const std::optional<QString>& run, const QString& where, QStringList& errors)
{
    const CommandWords words = ParseCommandLine(run.value_or(QString()));
    if (words.words.isEmpty())
        return;
    if (const QString error = RelativeProgramError(words.words.first()); !error.isEmpty())
        errors.append(QStringLiteral("Run") + where + QStringLiteral(": ") + error);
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
    CheckRun(section.run, where, errors);
    rule.run = section.run;
    if (section.quietHours) {
        if (const QString error = ParseQuietHours(*section.quietHours).error; !error.isEmpty())
            errors.append(error + where);
        else
            rule.quietHours = section.quietHours->trimmed();
    }
    const DigestChoice digest = ParseDigest(section.digest);
    if (!digest.error.isEmpty())
        errors.append(digest.error + where);
    rule.digest = digest.seconds;
    return checked;
}

} // namespace

void BotConfig::setNotify(const QString& text)
{
    const NotifyChoice choice = ParseNotify(text);
    rules.setEvents(choice.events);
    notifyError = NotifyError(choice);
}

void BotConfig::setRun(const QString& command)
{
    run.written = command;
    rules.setRun(command);
}

void BotConfig::setQuietHours(const QString& text)
{
    quietHours = text;
    const QuietHoursChoice choice = ParseQuietHours(text);
    rules.setQuietHours(choice.hours);
    quietHoursError = choice.error;
}

QString BotConfig::recipientsNote() const
{
    const QString& error = rules.recipientsError();
    if (error.isEmpty())
        return {};
    return error
        + (rules.recipients().isEmpty() ? QStringLiteral("; no message is sent")
                                        : QStringLiteral("; the first 10 get the messages"));
}

QStringList BotConfig::notes() const
{
    QStringList notes;
    if (const QString recipients = recipientsNote(); !recipients.isEmpty())
        notes.append(recipients);
    if (!notifyError.isEmpty())
        notes.append(notifyError);
    if (!historyDaysError.isEmpty())
        notes.append(historyDaysError + QStringLiteral("; no event is removed"));
    if (!run.refused.isEmpty())
        notes.append(run.refused);
    if (!quietHoursError.isEmpty())
        notes.append(quietHoursError + QStringLiteral("; there are no quiet hours"));
    if (!commandsError.isEmpty())
        notes.append(commandsError + QStringLiteral("; no command is answered"));
    return notes;
}

BotConfig CheckSettings(const BotSettings& settings, const QString& historyFile)
{
    BotConfig config;
    NotifyRules& rules = config.rules;
    config.setNotify(settings.notify.value_or(QString()));
    if (!config.notifyError.isEmpty())
        config.errors.append(config.notifyError);
    rules.setRecipients(settings.recipient);
    if (!rules.recipientsError().isEmpty())
        config.errors.append(rules.recipientsError());
    rules.setMessage(settings.message.isEmpty() ? InitialMessage() : settings.message);
    rules.setSending(IsOn(settings.sendOnSignOn));
    rules.setSound(IsOn(settings.playSound));
    rules.setPopup(IsOn(settings.popup));
    const DigestChoice digest = ParseDigest(settings.digest);
    if (!digest.error.isEmpty())
        config.errors.append(digest.error);
    rules.setDigest(digest.seconds.value_or(0));
    config.profile = InitialProfile();

    config.run.written = settings.run.value_or(QString());
    QString run = config.run.written.trimmed();
    CheckRun(settings.run, QString(), config.errors);
    QList<SectionRule> sections;
    for (const RuleSettings& section : settings.rules)
        sections.append(CheckSection(section, config.errors));

    bool anyRun = !run.isEmpty();
    for (const SectionRule& section : sections)
        anyRun = anyRun || (section.rule.run && !section.rule.run->trimmed().isEmpty());
    if (anyRun && !settings.othersCanChange.isEmpty()) {
        config.run.refused = QStringLiteral("Run is refused: the settings file is not yours "
                                            "alone (")
            + settings.othersCanChange + QStringLiteral("), and a program named there runs as you");
        config.errors.append(config.run.refused);
        run.clear();
        for (SectionRule& section : sections)
            section.rule.run.reset();
    }
    rules.setRun(run);
    rules.setSectionRules(sections);

    config.setQuietHours(settings.quietHours.value_or(QString()));
    if (!config.quietHoursError.isEmpty())
        config.errors.append(config.quietHoursError);

    const CommandsChoice commands = ParseCommands(settings);
    config.commands = commands.on;
    config.commandsError = commands.error;
    if (!commands.error.isEmpty())
        config.errors.append(commands.error);

    config.history.file = historyFile.isEmpty() ? DefaultHistoryFile() : historyFile;
    config.history.kept = HistoryKept(settings);
    if (config.history.kept) {
        const HistoryDaysChoice days = ParseHistoryDays(settings);
        if (days.error.isEmpty()) {
            config.history.keepDays = days.days;
        } else {
            config.history.keepDays = 0;
            config.historyDaysError = days.error;
            config.errors.append(days.error);
        }
    }
    return config;
}

QList<RuleSettings> SectionSettings(const QList<SectionRule>& sections)
{
    QList<RuleSettings> written;
    written.reserve(sections.size());
    for (const SectionRule& section : sections) {
        RuleSettings settings;
        settings.scope = section.scope == SectionRule::Scope::Group ? RuleSettings::Scope::Group
                                                                    : RuleSettings::Scope::Buddy;
        settings.name = section.name;
        const NotifyRule& rule = section.rule;
        if (rule.events) {
            NotifyChoice choice;
            choice.events = *rule.events;
            settings.notify = choice.text();
        }
        settings.recipient = rule.recipients;
        settings.message = rule.message;
        if (rule.popup)
            settings.popup = *rule.popup ? QStringLiteral("1") : QStringLiteral("0");
        settings.run = rule.run;
        settings.quietHours = rule.quietHours;
        written.append(settings);
    }
    return written;
}

} // namespace brindle
