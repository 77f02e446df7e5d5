// The boxes kept in the settings file, by role, as the settings code sees
// them: the front end that owns the boxes implements this.
#pragma once

#include "settings/botsettings.h"

#include <QList>
#include <QString>

namespace brindle {

// Check-box values as the settings file keeps them: 0 off, 1 on, 2 grayed;
// only 1 counts as on.
inline constexpr int CheckOff = 0;
inline constexpr int CheckOn = 1;
inline constexpr int CheckGrayed = 2;

// Server: the server box's text as typed (host, or host:port). Notify: the
// presence changes that send the message, as the key holds them. Run: the
// program run on each event, as written (the front end decides whether it
// may run). QuietHours: the general quiet hours, as written.
enum class SettingsText {
    ScreenName,
    Password,
    Recipient,
    Message,
    Server,
    Notify,
    Run,
    QuietHours
};
// Popup: desktop pop-ups (the window's). Commands: the owner's commands
// answered.
enum class SettingsCheck { SendOnSignOn, PlaySound, SaveSettings, Popup, Commands };

// Where a save keeps the password box's text.
struct PasswordKeeping {
    // The box does not hold the file's password (its keyring entry is still
    // being read, or could not be) and nothing was typed there: the file's PW
    // line stays as it is.
    bool keepFileLine = false;
    // The keyring entry that holds the box's text: PW names it. Nothing: the
    // text is sealed into the file.
    std::optional<KeyringEntry> keyring;
};

class SettingsControls {
public:
    virtual ~SettingsControls() = default;
    virtual QString text(SettingsText box) const = 0;
    virtual void setText(SettingsText box, const QString& text) = 0;
    virtual int checkValue(SettingsCheck box) const = 0;
    virtual void setCheckValue(SettingsCheck box, int value) = 0;
    // The rule sections the user changed since they were read, each as it is
    // to be written (a section holding no key is removed); none by default.
    virtual QList<RuleSettings> changedRules() const { return {}; }
    // Where the password box's text is kept; sealed into the file by default.
    virtual PasswordKeeping passwordKeeping() const { return {}; }
};

} // namespace brindle
