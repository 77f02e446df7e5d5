// The window's boxes kept between runs in the settings file, through the
// settings value of botsettings.h.
#pragma once

#include "settings/botsettings.h"
#include "settings/secretstore.h"
#include "settings/settingscontrols.h"
#include "settings/settingslocation.h"

namespace brindle {

// Fills the controls from section "General" when its "Set" key turns "Save
// Settings" on. Empty or unusable values leave their control as it is; a
// password that does not open leaves the password box as it is, and so does
// one kept in the desktop's keyring (the caller reads that: see the returned
// value's passwordKeyring). Never throws.
// Returns what the file holds, whatever "Set" says (the keys without a box,
// such as the presence history's, are read from it); nothing when there is
// no file to read.
std::optional<BotSettings> LoadSettings(SettingsControls& controls,
    const SettingsLocation& location = SettingsLocation(),
    const SecretStore& secrets = SecretStore());

// The settings a front end runs with once LoadSettings filled its controls
// from file: what the controls hold, and the keys of the file that no
// control shows (the presence history's, who could change the file). With
// "Save Settings" on, also the file's rule sections, and its Notify, Popup,
// Run and Commands as written: a control keeps only what it can use of them,
// and what it left out is still to be said.
BotSettings SettingsInUse(const SettingsControls& controls, const BotSettings& file);

// When "Save Settings" is on, writes the boxes into the settings file (see
// WriteBotSettings: the keys in their order, Notify and Popup only when they
// differ from their defaults or are there already, Run when set, the rule
// sections the controls changed, every other line kept, one atomic write; PW
// as the controls' passwordKeeping says: the old line, the keyring entry's
// name, or the box sealed). The first save into the
// user's config folder starts from the file found beside the program. Returns false when the
// settings could not all be stored (the old file then stays as it was, or keeps its old password
// line when only the password could not be sealed). Never throws.
bool SaveSettings(SettingsControls& controls, const SettingsLocation& location = SettingsLocation(),
    const SecretStore& secrets = SecretStore());

} // namespace brindle
