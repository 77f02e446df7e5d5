#include "settings/botsettings.h"

#include "settings/inifile.h"

#include <algorithm>
#include <cmath>

#include <QHash>

namespace brindle {

namespace {

const QString Section = QStringLiteral("General");
const QString KeyBot = QStringLiteral("bot");
const QString KeyPassword = QStringLiteral("PW");
const QString KeyUser = QStringLiteral("User");
const QString KeyStart = QStringLiteral("start");
const QString KeySound = QStringLiteral("Sound");
const QString KeySet = QStringLiteral("Set");
const QString KeyMessage = QStringLiteral("Msg");
// Not one of the seven keys of old: written after them, so their order stays.
const QString KeyServer = QStringLiteral("Server");
// Written after Server, and only at times, so the file of a user who changes
// nothing stays as it was.
const QString KeyNotify = QStringLiteral("Notify");
const QString KeyPopup = QStringLiteral("Popup");
// The presence history: on unless History=0; events kept HistoryDays days.
const QString KeyHistory = QStringLiteral("History");
const QString KeyHistoryDays = QStringLiteral("HistoryDays");
const QString KeyRun = QStringLiteral("Run");
const QString KeyDigest = QStringLiteral("Digest");
// After all the others, and only when not 1 (or there already).
const QString KeyCommands = QStringLiteral("Commands");
// Last, only when set (or there already).
const QString KeyQuietHours = QStringLiteral("QuietHours");

// The value of a key written only at times: nothing when the file has no line.
std::optional<QString> optionalValue(const IniFile& ini, const QString& key)
{
    if (!ini.contains(Section, key)) {
        return std::nullopt;
    }
    return ini.value(Section, key);
}

// Run is read and written as the line holds it: its quotes and backslashes
// are those of the program's words (see ParseCommandLine), which a value's
// own double quotes would take away. False for a value a line cannot hold.
bool setRun(IniFile& ini, const QString& section, const QString& run)
{
    return ini.setRawValue(section, KeyRun, run);
}

// A rule section's header, "Group NAME" or "Buddy NAME" (the word in any
// letter case, the name as written after it): its scope and name.
std::optional<RuleSettings> RuleHeader(const QString& section)
{
    const qsizetype blank = section.indexOf(QLatin1Char(' '));
    if (blank <= 0)
        return std::nullopt;
    const QStringView word = QStringView(section).left(blank);
    RuleSettings rule;
    if (word.compare(u"Group", Qt::CaseInsensitive) == 0)
        rule.scope = RuleSettings::Scope::Group;
    else if (word.compare(u"Buddy", Qt::CaseInsensitive) == 0)
        rule.scope = RuleSettings::Scope::Buddy;
    else
        return std::nullopt;
    rule.name = section.mid(blank + 1).trimmed();
    if (rule.name.isEmpty())
        return std::nullopt;
    return rule;
}

// The rule sections, in the order of the file.
QList<RuleSettings> readRules(const IniFile& ini)
{
    QList<RuleSettings> rules;
    for (const QString& section : ini.sectionNames()) {
        std::optional<RuleSettings> header = RuleHeader(section);
        if (!header)
            continue;
        RuleSettings& rule = *header;
        const auto key = [&](const QString& name) -> std::optional<QString> {
            if (!ini.contains(section, name))
                return std::nullopt;
            return ini.value(section, name);
        };
        rule.notify = key(KeyNotify);
        rule.recipient = key(KeyUser);
        rule.message = key(KeyMessage);
        rule.popup = key(KeyPopup);
        rule.run = ini.rawValue(section, KeyRun);
        rule.quietHours = key(KeyQuietHours);
        rule.digest = key(KeyDigest);
        rules.append(rule);
    }
    return rules;
}

std::optional<BotSettings> readBotSettings(const QString& path, const SecretStore& secrets)
{
    BotSettings settings;
    const std::optional<IniFile> ini = IniFile::load(path, &settings.othersCanChange);
    if (!ini) {
        return std::nullopt;
    }
    settings.screenName = ini->value(Section, KeyBot);
    const QString sealed = ini->value(Section, KeyPassword);
    settings.passwordStored = !sealed.isEmpty();
    if (KeyringEntry::isReference(sealed)) {
        // Kept in the desktop's secret store, which only the window asks.
        settings.passwordKeyring = KeyringEntry::fromReference(sealed);
    } else if (settings.passwordStored) {
        settings.password = secrets.unprotect(sealed, &settings.passwordOpened);
    }
    settings.recipient = ini->value(Section, KeyUser);
    settings.sendOnSignOn = ParseCheckValue(ini->value(Section, KeyStart));
    settings.playSound = ParseCheckValue(ini->value(Section, KeySound));
    settings.saveSettings = ParseCheckValue(ini->value(Section, KeySet));
    settings.message = ini->value(Section, KeyMessage);
    settings.server = ini->value(Section, KeyServer);
    settings.notify = optionalValue(*ini, KeyNotify);
    settings.popup = ParseCheckValue(ini->value(Section, KeyPopup));
    settings.history = optionalValue(*ini, KeyHistory);
    settings.historyDays = optionalValue(*ini, KeyHistoryDays);
    settings.run = ini->rawValue(Section, KeyRun);
    settings.commands = optionalValue(*ini, KeyCommands);
    settings.quietHours = optionalValue(*ini, KeyQuietHours);
    settings.digest = optionalValue(*ini, KeyDigest);
    settings.rules = readRules(*ini);
    return settings;
}

// The key's line as it is; a file without one gets it empty, so the keys
// after it keep their order.
void keepLine(IniFile& ini, const QString& key)
{
    if (!ini.contains(Section, key)) {
        ini.setValue(Section, key, QString());
    }
}

void writeCheck(IniFile& ini, const QString& key, std::optional<int> value)
{
    if (value) {
        ini.setValue(Section, key, QString::number(*value));
    }
}

// A rule section's scope and name, the name without regard to letter case
// and blanks, as screen names are compared.
QString RuleKey(const RuleSettings& rule)
{
    QString name = rule.name;
    name.remove(QLatin1Char(' '));
    return (rule.scope == RuleSettings::Scope::Group ? QStringLiteral("g:") : QStringLiteral("b:"))
        + name.toLower();
}

// The file's rule sections by scope and name (RuleKey): the header of the
// first of each, found at once for all, kept as sections are added at the
// end, and found again after one went.
class RuleSections {
public:
    explicit RuleSections(const IniFile& ini)
        : ini_(ini)
    {
    }
    // The header of the file's section for the rule's scope and name; empty
    // when the file has none.
    QString headerOf(const QString& ruleKey)
    {
        if (stale_) {
            headers_.clear();
            for (const QString& section : ini_.sectionNames()) {
                const std::optional<RuleSettings> found = RuleHeader(section);
                if (found && !headers_.contains(RuleKey(*found)))
                    headers_.insert(RuleKey(*found), section);
            }
            stale_ = false;
        }
        return headers_.value(ruleKey);
    }
    // A section was added for header, after every other.
    void added(const QString& header)
    {
        const std::optional<RuleSettings> found = RuleHeader(header);
        if (!stale_ && found && !headers_.contains(RuleKey(*found)))
            headers_.insert(RuleKey(*found), header);
    }
    // A section went: the first of its name may be another one now.
    void removed() { stale_ = true; }

private:
    const IniFile& ini_;
    QHash<QString, QString> headers_;
    bool stale_ = true;
};

// Writes one rule section over the file's section of that name. False when
// its name cannot be written as a section's header.
bool writeRule(IniFile& ini, RuleSections& sections, const RuleSettings& rule)
{
    QString header = sections.headerOf(RuleKey(rule));
    const bool existed = !header.isEmpty();
    if (!existed) {
        header = (rule.scope == RuleSettings::Scope::Group ? QStringLiteral("Group ")
                                                           : QStringLiteral("Buddy "))
            + rule.name.trimmed();
    }
    const std::pair<const QString&, const std::optional<QString>&> keys[] = {
        { KeyNotify, rule.notify },
        { KeyUser, rule.recipient },
        { KeyMessage, rule.message },
        { KeyPopup, rule.popup },
        { KeyRun, rule.run },
        { KeyQuietHours, rule.quietHours },
    };
    bool written = true;
    for (const auto& [key, value] : keys) {
        if (!value)
            ini.removeKey(header, key);
        else if (key == KeyRun)
            written = setRun(ini, header, *value) && written;
        else
            written = ini.setValue(header, key, *value) && written;
    }
    if (!ini.hasKeys(header)) {
        if (ini.removeSection(header))
            sections.removed();
    } else if (!existed) {
        sections.added(header);
    }
    return written;
}

bool writeBotSettings(const QString& path, const BotSettings& settings, const SecretStore& secrets,
    const QString& keepLinesOf)
{
    if (path.isEmpty()) {
        return false;
    }
    std::optional<IniFile> ini = IniFile::load(keepLinesOf.isEmpty() ? path : keepLinesOf);
    if (!ini) {
        // Never replace a file that could not be read.
        return false;
    }
    bool sealed = true;
    QString password;
    const bool unopened = settings.passwordStored && !settings.passwordOpened;
    if (!unopened) {
        // The entry that holds the password is named; otherwise it is sealed.
        if (settings.passwordKeyring && settings.passwordKeyring->isValid())
            password = settings.passwordKeyring->reference();
        else
            password = secrets.protect(settings.password, &sealed);
    }

    ini->setValue(Section, KeyBot, settings.screenName);
    if (!unopened && sealed) {
        ini->setValue(Section, KeyPassword, password);
    } else {
        // The old value (sealed, or the keyring's reference), if any, stays.
        keepLine(*ini, KeyPassword);
    }
    ini->setValue(Section, KeyUser, settings.recipient);
    writeCheck(*ini, KeyStart, settings.sendOnSignOn);
    writeCheck(*ini, KeySound, settings.playSound);
    writeCheck(*ini, KeySet, settings.saveSettings);
    ini->setValue(Section, KeyMessage, settings.message);
    ini->setValue(Section, KeyServer, settings.server);
    if (settings.notify
        && (*settings.notify != DefaultNotify || ini->contains(Section, KeyNotify))) {
        ini->setValue(Section, KeyNotify, *settings.notify);
    }
    if (settings.popup && (*settings.popup != DefaultPopup || ini->contains(Section, KeyPopup))) {
        writeCheck(*ini, KeyPopup, settings.popup);
    }
    if (settings.history) {
        ini->setValue(Section, KeyHistory, *settings.history);
    }
    if (settings.historyDays) {
        ini->setValue(Section, KeyHistoryDays, *settings.historyDays);
    }
    // After the others, only when set (or already there, to be changed).
    bool runWritten = true;
    if (settings.run && (!settings.run->isEmpty() || ini->contains(Section, KeyRun))) {
        runWritten = setRun(*ini, Section, *settings.run);
    }
    if (settings.commands
        && (*settings.commands != QString::number(DefaultCommands)
            || ini->contains(Section, KeyCommands))) {
        ini->setValue(Section, KeyCommands, *settings.commands);
    }
    if (settings.quietHours
        && (!settings.quietHours->isEmpty() || ini->contains(Section, KeyQuietHours))) {
        ini->setValue(Section, KeyQuietHours, *settings.quietHours);
    }
    bool rulesWritten = true;
    RuleSections sections(*ini);
    for (const RuleSettings& rule : settings.rules)
        rulesWritten = writeRule(*ini, sections, rule) && rulesWritten;
    return ini->save(path) && sealed && rulesWritten && runWritten;
}

} // namespace

std::optional<int> ParseCheckValue(QStringView text)
{
    bool ok = false;
    const double x = text.toDouble(&ok);
    if (!ok || !std::isfinite(x)) {
        return std::nullopt;
    }
    // Nearest whole number, a half to the even neighbour, whatever the
    // floating-point rounding mode happens to be.
    const double below = std::floor(x);
    const double fraction = x - below;
    double rounded = below;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0.0)) {
        rounded = below + 1.0;
    }
    if (rounded < 0.0 || rounded > 2.0) {
        return std::nullopt;
    }
    return int(rounded);
}

std::optional<BotSettings> ReadBotSettings(const QString& path, const SecretStore& secrets)
{
    try {
        return readBotSettings(path, secrets);
    } catch (...) {
        return std::nullopt;
    }
}

bool WriteBotSettings(const QString& path, const BotSettings& settings, const SecretStore& secrets,
    const QString& keepLinesOf)
{
    try {
        return writeBotSettings(path, settings, secrets, keepLinesOf);
    } catch (...) {
        return false;
    }
}

QStringList MissingForService(
    const BotSettings& settings, bool passwordFromFile, bool serverFromOption)
{
    QStringList missing;
    if (settings.screenName.isEmpty()) {
        missing << QStringLiteral("bot");
    }
    if (!passwordFromFile && !settings.passwordStored) {
        missing << QStringLiteral("PW (or --password-file)");
    }
    if (settings.recipient.isEmpty()) {
        missing << QStringLiteral("User");
    }
    if (!serverFromOption && settings.server.isEmpty()) {
        missing << QStringLiteral("Server (or --server)");
    }
    return missing;
}

CommandsChoice ParseCommands(const BotSettings& settings)
{
    const QString text = settings.commands.value_or(QString()).trimmed();
    if (text.isEmpty())
        return {};
    const std::optional<int> value = ParseCheckValue(text);
    if (value == 0 || value == 1)
        return { value == 1, QString() };
    return { false, QStringLiteral("Commands is \"%1\", not 0 or 1").arg(text) };
}

bool HistoryKept(const BotSettings& settings)
{
    return settings.history != u"0";
}

HistoryDaysChoice ParseHistoryDays(const BotSettings& settings)
{
    const QString text = settings.historyDays.value_or(QString()).trimmed();
    if (text.isEmpty()) {
        return {};
    }
    // Digits alone: a sign, a fraction or an exponent is a value the user
    // did not mean as days, and a wrong guess removes events for good.
    const bool digits
        = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    bool ok = false;
    const int days = digits ? text.toInt(&ok) : 0;
    if (!ok) {
        return { std::nullopt,
            QStringLiteral("HistoryDays is \"%1\", not a whole number of days (0 keeps every "
                           "event)")
                .arg(text) };
    }
    return { days, QString() };
}

DigestChoice ParseDigest(const std::optional<QString>& value)
{
    const QString text = value.value_or(QString()).trimmed();
    if (text.isEmpty())
        return {};
    const bool digits
        = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    bool ok = false;
    const int seconds = digits && text.size() <= 4 ? text.toInt(&ok) : -1;
    if (!ok || seconds > MaxDigestSeconds) {
        return { std::nullopt,
            QStringLiteral("Digest is \"%1\", not a whole number of seconds from 0 to %2")
                .arg(text)
                .arg(MaxDigestSeconds) };
    }
    return { seconds, QString() };
}

} // namespace brindle
