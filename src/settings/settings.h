// The boxes of the window kept between runs in the settings file.
#pragma once

#include "settings/secretstore.h"
#include "settings/settingscontrols.h"
#include "settings/settingslocation.h"

#include <optional>

#include <QString>
#include <QStringView>

namespace brindle {

// The value of a check box as the file holds it: the text as a number rounded
// to the nearest whole number, a half going to the even neighbour. Only 0, 1
// and 2 are box values; anything else gives nothing.
std::optional<int> ParseCheckValue(QStringView text);

// Fills the controls from section "General" when its "Set" key turns "Save
// Settings" on. Empty or unusable values leave their control as it is; a
// password that does not open leaves the password box as it is. Never throws.
void LoadSettings(SettingsControls& controls, const SettingsLocation& location = SettingsLocation(),
    const SecretStore& secrets = SecretStore());

// When "Save Settings" is on, writes the keys bot, PW (sealed), User, start,
// Sound, Set, Msg and Server into section "General" (then Notify and Popup,
// when they differ from their defaults or are there already), keeping every other line of the
// file, in one atomic write. Returns false when the settings could not all be
// stored (the old file then stays as it was, or keeps its old password line
// when only the password could not be sealed). Never throws.
bool SaveSettings(SettingsControls& controls, const SettingsLocation& location = SettingsLocation(),
    const SecretStore& secrets = SecretStore());

// Section "General" as a service reads it: whatever "Set" says, nothing
// written back. A key that is missing or empty is empty here.
struct StoredSettings {
    QString path; // the file read
    QString screenName; // bot
    QString password; // PW, opened
    bool passwordStored = false; // PW holds something
    bool passwordOpened = false; // ...and it opened on this machine
    QString recipient; // User
    std::optional<int> sendOnSignOn; // start
    QString message; // Msg
    QString server; // Server
    QString notify; // Notify
    QString history; // History: "0" keeps no presence history
    QString historyDays; // HistoryDays: how long events are kept
};

// Reads the settings file at path. Nothing when the file cannot be read (a
// missing file reads as one without keys).
std::optional<StoredSettings> ReadStoredSettings(
    const QString& path, const SecretStore& secrets = SecretStore());

} // namespace brindle
