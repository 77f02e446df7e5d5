/*
 * Turns the settings into checked values and gathers everything wrong with them as texts in one
 * list, going on after each error. CheckSettings takes the general keys first, then each rule
 * section through CheckSection, which adds to the same list. Whether Run is allowed at all is
 * decided only after that, because it depends on the general Run and those of the sections
 * together.
 */
#include "notify/checkedsettings.h"

#include "runner/commandwords.h"

namespace brindle {

namespace {

// A group rule named Friends gives [Group Friends], a buddy rule of that name [Buddy Friends].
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
    // A Run without words names no program, which is no error.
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
    // Begins with a space because it is joined straight onto other text: after an error, or inside
    // CheckRun's, as in "Run in [Buddy Sam]: " and the reason.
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
        // An empty optional equals neither number, so text that yields no value ends in the error
        // just as 2 does.
        if (value == 0 || value == 1)
            rule.popup = value == 1;
        else
            errors.append(
                QStringLiteral("Popup is \"%1\", not 0 or 1").arg(*section.popup) + where);
    }
    CheckRun(section.run, where, errors);
    rule.run = section.run;
    return checked;
}

} // namespace

CheckedSettings CheckSettings(const BotSettings& settings)
{
    CheckedSettings checked;
    checked.notify = ParseNotify(settings.notify.value_or(QString()));
    if (const QString error = NotifyError(checked.notify); !error.isEmpty())
        checked.errors.append(error);
    checked.recipients = ParseRecipients(settings.recipient);
    if (!checked.recipients.error.isEmpty())
        checked.errors.append(checked.recipients.error);
    checked.run = settings.run.value_or(QString()).trimmed();
    CheckRun(settings.run, QString(), checked.errors);
    for (const RuleSettings& section : settings.rules)
        checked.sections.append(CheckSection(section, checked.errors));

    // A Run of blanks counts as none: the general one is trimmed already, those of the sections
    // are stored as written and trimmed here.
    bool anyRun = !checked.run.isEmpty();
    for (const SectionRule& section : checked.sections)
        anyRun = anyRun || (section.rule.run && !section.rule.run->trimmed().isEmpty());
    // One refusal drops the general Run and that of every section, while the other checked values
    // stay in force. A section's run is reset, not emptied, as if the key had not been given.
    if (anyRun && !settings.othersCanChange.isEmpty()) {
        checked.runRefused = QStringLiteral("Run is refused: the settings file is not yours "
                                            "alone (")
            + settings.othersCanChange + QStringLiteral("), and a program named there runs as you");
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
    // The days are read only while a history is kept, so a wrong number adds no error when it is
    // off.
    if (checked.historyKept) {
        const HistoryDaysChoice days = ParseHistoryDays(settings);
        if (days.error.isEmpty()) {
            checked.historyDays = days.days;
        } else {
            // HistoryWriter takes 0 days as keeping everything, whereas its own default removes
            // events after 400.
            checked.historyDays = 0;
            checked.historyDaysError = days.error;
            checked.errors.append(days.error);
        }
    }
    return checked;
}

} // namespace brindle
