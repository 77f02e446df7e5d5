/*
 * Carries settings between the front end's controls and the settings file. Loading reads the file
 * into a BotSettings value and copies it into the controls, as far as the Save Settings box
 * allows; saving gathers the controls into a new value with boxesOf and passes it to
 * WriteBotSettings. SettingsInUse combines the two, laying keys of the file over what the controls
 * hold. LoadSettings and SaveSettings wrap the workers and turn an exception into an ordinary
 * failure result.
 */
#include "settings/settings.h"

#include <QFileInfo>

namespace brindle {

namespace {

void applyText(SettingsControls& controls, SettingsText box, const QString& value)
{
    if (!value.isEmpty()) {
        controls.setText(box, value);
    }
}

void applyCheck(SettingsControls& controls, SettingsCheck box, std::optional<int> value)
{
    if (value) {
        controls.setCheckValue(box, *value);
    }
}

std::optional<BotSettings> ApplySettingsFile(
    SettingsControls& controls, const SettingsLocation& location, const SecretStore& secrets)
{
    const QString path = location.readPath();
    if (path.isEmpty()) {
        return std::nullopt;
    }
    const std::optional<BotSettings> settings = ReadBotSettings(path, secrets);
    if (!settings) {
        return std::nullopt;
    }
    // Goes first because the next test reads the control back, not the file: when the file has no
    // value for it, the box's present state decides. A grayed box (2) stops the filling just as 0
    // does, yet the file's values are still returned.
    applyCheck(controls, SettingsCheck::SaveSettings, settings->saveSettings);
    if (controls.checkValue(SettingsCheck::SaveSettings) != CheckOn) {
        return settings;
    }
    applyText(controls, SettingsText::ScreenName, settings->screenName);
    if (settings->passwordOpened) {
        applyText(controls, SettingsText::Password, settings->password);
    }
    applyText(controls, SettingsText::Recipient, settings->recipient);
    applyCheck(controls, SettingsCheck::SendOnSignOn, settings->sendOnSignOn);
    applyCheck(controls, SettingsCheck::PlaySound, settings->playSound);
    applyText(controls, SettingsText::Message, settings->message);
    applyText(controls, SettingsText::Server, settings->server);
    // A missing key becomes empty text, which applyText skips, so missing and empty both leave the
    // box alone.
    applyText(controls, SettingsText::Notify, settings->notify.value_or(QString()));
    applyCheck(controls, SettingsCheck::Popup, settings->popup);
    applyText(controls, SettingsText::Run, settings->run.value_or(QString()));
    applyText(controls, SettingsText::QuietHours, settings->quietHours.value_or(QString()));
    // A value that is not 0 or 1 turns the commands off (the front end
    // says why).
    if (settings->commands)
        controls.setCheckValue(
            SettingsCheck::Commands, ParseCommands(*settings).on ? CheckOn : CheckOff);
    return settings;
}

// The boxes as the settings value, with the rule sections changed; the
// history keys have no box and stay as the file has them.
BotSettings boxesOf(const SettingsControls& controls)
{
    BotSettings settings;
    settings.screenName = controls.text(SettingsText::ScreenName);
    settings.password = controls.text(SettingsText::Password);
    // A line kept counts as a password stored and not opened.
    const PasswordKeeping keeping = controls.passwordKeeping();
    settings.passwordStored = keeping.keepFileLine;
    settings.passwordKeyring = keeping.keyring;
    settings.recipient = controls.text(SettingsText::Recipient);
    settings.sendOnSignOn = controls.checkValue(SettingsCheck::SendOnSignOn);
    settings.playSound = controls.checkValue(SettingsCheck::PlaySound);
    settings.saveSettings = controls.checkValue(SettingsCheck::SaveSettings);
    settings.message = controls.text(SettingsText::Message);
    settings.server = controls.text(SettingsText::Server);
    settings.notify = controls.text(SettingsText::Notify);
    settings.popup = controls.checkValue(SettingsCheck::Popup);
    settings.run = controls.text(SettingsText::Run);
    // Kept as text such as "1", the form ParseCommands reads when the file is loaded.
    settings.commands = QString::number(controls.checkValue(SettingsCheck::Commands));
    settings.quietHours = controls.text(SettingsText::QuietHours);
    settings.rules = controls.changedRules();
    return settings;
}

bool WriteSettingsFile(
    SettingsControls& controls, const SettingsLocation& location, const SecretStore& secrets)
{
    // Having nothing to save counts as success. The file is not touched at all, so turning the box
    // off is not itself recorded here.
    if (controls.checkValue(SettingsCheck::SaveSettings) != CheckOn) {
        return true;
    }
    // Asked for only once saving is known to be on, because writePath may create the config
    // folder.
    const QString path = location.writePath();
    if (path.isEmpty()) {
        return false;
    }
    // The first save into the user's config folder starts from the file found
    // beside the program, so its other lines are not lost.
    QString base;
    // It also works the other way round: when the program folder is writable but has no file yet,
    // readPath goes on to the config folder's file, and that becomes the base. Once the target
    // exists, base stays empty.
    if (!QFileInfo::exists(path)) {
        base = location.readPath();
    }
    return WriteBotSettings(path, boxesOf(controls), secrets, base);
}

} // namespace

BotSettings SettingsInUse(const SettingsControls& controls, const BotSettings& file)
{
    BotSettings settings = boxesOf(controls);
    // boxesOf puts in only the sections changed since the read, which is not the full set. They
    // are dropped, so no rules remain unless the file's are copied below.
    settings.rules.clear();
    settings.history = file.history;
    settings.historyDays = file.historyDays;
    settings.othersCanChange = file.othersCanChange;
    // With saving off, loading left these boxes unfilled, so the file's values must not come in
    // here either.
    if (controls.checkValue(SettingsCheck::SaveSettings) == CheckOn) {
        settings.notify = file.notify;
        settings.popup = file.popup;
        settings.run = file.run;
        settings.commands = file.commands;
        settings.quietHours = file.quietHours;
        settings.rules = file.rules;
    }
    return settings;
}

std::optional<BotSettings> LoadSettings(
    SettingsControls& controls, const SettingsLocation& location, const SecretStore& secrets)
{
    try {
        return ApplySettingsFile(controls, location, secrets);
    } catch (...) {
        // The window loads with whatever was filled in so far.
        return std::nullopt;
    }
}

bool SaveSettings(
    SettingsControls& controls, const SettingsLocation& location, const SecretStore& secrets)
{
    try {
        return WriteSettingsFile(controls, location, secrets);
    } catch (...) {
        return false;
    }
}

} // namespace brindle
