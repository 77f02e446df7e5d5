// Section "General" of the settings file as one value: what the window and the
// service keep between runs. The keys are known here alone; the window's boxes
// and the service's options are filled from this value and saved through it.
#pragma once

#include "facts/presenceevent.h"
#include "settings/keyringentry.h"
#include "settings/secretstore.h"

#include <optional>

#include <QString>
#include <QStringList>
#include <QStringView>

namespace brindle {

// The value of a check key as the file holds it: the text as a number rounded
// to the nearest whole number, a half going to the even neighbour. Only 0, 1
// and 2 are values; anything else gives nothing.
std::optional<int> ParseCheckValue(QStringView text);

// Whether a check key turns its setting on: 1 alone (0 is off; 2, grayed in
// the window, is not on either).
inline bool IsOn(std::optional<int> value)
{
    return value == 1;
}

// The values of Notify and Popup that are not written to a file without them,
// so the file of a user who changes nothing stays as it was.
inline const QString DefaultNotify = PresenceWord(PresenceEvent::SignOn);
inline constexpr int DefaultPopup = 0;
// Commands is written only when it is not this: on.
inline constexpr int DefaultCommands = 1;

// A section of rules for one group or one buddy ("[Group Friends]",
// "[Buddy Bob Smith]"): each key holds nothing when the section has no line
// for it, so the next rule out (the group's, then [General]) decides.
struct RuleSettings {
    enum class Scope { Group, Buddy };
    Scope scope = Scope::Buddy;
    // The name as the section's header writes it.
    QString name;
    std::optional<QString> notify; // Notify
    std::optional<QString> recipient; // User
    std::optional<QString> message; // Msg
    std::optional<QString> popup; // Popup, as written
    std::optional<QString> run; // Run, as the line holds it (see BotSettings::run)
    std::optional<QString> quietHours = std::nullopt; // QuietHours, as written
    std::optional<QString> digest = std::nullopt; // Digest, as written
    bool operator==(const RuleSettings&) const = default;
};

// Every key of section "General". Text keys that are missing or empty are
// empty here. A check key (start, Sound, Set, Popup) holds its value as
// ParseCheckValue reads it: nothing when the key is missing or unusable. The
// keys written only at times (Notify, Popup, History, HistoryDays, Run,
// Commands, QuietHours) hold nothing when the file has no line for them.
struct BotSettings {
    QString screenName; // bot
    QString password; // PW, opened
    bool passwordStored = false; // PW held something when read
    bool passwordOpened = false; // ...and it opened for this user on this machine
    // Read: PW names an entry of the desktop's secret store (keyring:...;
    // never opened here: passwordOpened stays false). Written: that entry
    // holds password, and PW names it rather than holding it sealed.
    std::optional<KeyringEntry> passwordKeyring;
    QString recipient; // User: one name, or several
    std::optional<int> sendOnSignOn; // start: a message when a buddy signs on
    std::optional<int> playSound; // Sound
    std::optional<int> saveSettings; // Set: the window saves and loads the rest
    QString message; // Msg
    QString server; // Server: host, or host:port, as typed
    std::optional<QString> notify; // Notify: the presence changes that send the message
    std::optional<int> popup; // Popup: desktop pop-ups
    std::optional<QString> history; // History: "0" keeps no presence history
    std::optional<QString> historyDays; // HistoryDays: how many days events are kept
    // Run: a program run on each planned event, as the line holds it (its
    // quotes and backslashes are the words', never a value's own).
    std::optional<QString> run;
    std::optional<QString> commands; // Commands: the owner's commands answered, as written
    // QuietHours: "HH:MM-HH:MM" in local time, during which the events send
    // nothing and are told in one summary at the end; as written.
    std::optional<QString> quietHours;
    // Digest: the seconds the events for a recipient are gathered into one
    // message, as written (read only: a file's line stays as it is).
    std::optional<QString> digest;
    // Read: whether anyone but the user and root could change the file, in
    // words that name the file or the folder (OthersCanChange, checked on
    // the open file before it was read); empty when no one can, or when
    // there is no file. Never written.
    QString othersCanChange;
    // The sections [Group NAME] and [Buddy NAME], in the order of the file.
    // Written, the sections to change (see WriteBotSettings); the file's
    // other sections stay as they are.
    QList<RuleSettings> rules;
};

// Reads section "General" of the settings file at path, whatever "Set" says.
// Nothing when the file cannot be read (a missing file reads as one without
// keys). Never creates the key of the sealed password, never throws.
std::optional<BotSettings> ReadBotSettings(
    const QString& path, const SecretStore& secrets = SecretStore());

// Writes the keys bot, PW (sealed, or the keyring entry's reference when
// passwordKeyring names a valid one), User, start, Sound, Set, Msg and Server
// into section "General", in that order when they are new, keeping every
// other line of the file; then Notify and Popup when they differ from their
// defaults or the file has them already, and History and HistoryDays when
// they hold something, and Run when set, and Commands when it is not 1 (or
// the file has it already), and QuietHours last when set (or there already). A check key that holds
// nothing leaves its line as it is.
//
// Then each section of settings.rules: its keys replace those of the file's
// section for that scope and name (the first one, the name matched without
// regard to letter case and blanks), a key holding nothing loses its line,
// and a section left without any key is removed; a section the file does
// not have is added at its end, after [General], when it holds something.
// Sections not named there, and their order, stay as they are. All of it in one atomic write to
// path; the other lines are those of keepLinesOf when given (a file found elsewhere that the first
// save starts from), else of path itself.
//
// A password that was read but did not open (passwordStored without
// passwordOpened) is not written over: the file's PW line stays. A password
// that cannot be sealed leaves the old PW line too, and makes the result
// false though the other keys are written; so does a Run (written as it is)
// that a line cannot hold, with a line break or blanks at either end, which
// leaves that line as it was. False as well when the file could
// not be read (it is then never replaced) or written (the old one stays as it
// was). Never throws.
bool WriteBotSettings(const QString& path, const BotSettings& settings,
    const SecretStore& secrets = SecretStore(), const QString& keepLinesOf = QString());

// The keys the service cannot start without that are missing, as they are
// named in its message: bot, PW (unless the password comes from a file), User
// and Server (unless the server comes from the command line). Empty when
// nothing is missing.
QStringList MissingForService(
    const BotSettings& settings, bool passwordFromFile, bool serverFromOption);

// Commands as the session takes it.
struct CommandsChoice {
    // Whether the owner's commands are answered: when Commands is missing or
    // empty, or reads as 1 as a check key reads (0 is off). Off for any other
    // value.
    bool on = true;
    // A value that is not 0 or 1 (a word such as "off", 2, 7): what is
    // wrong, naming the key.
    QString error;
};
CommandsChoice ParseCommands(const BotSettings& settings);

// Whether the presence history is kept: unless History is "0".
bool HistoryKept(const BotSettings& settings);
// HistoryDays as the history's removal takes it.
struct HistoryDaysChoice {
    // The days events are kept, 0 for ever; nothing when the key is missing
    // or empty (the history's own default applies) or its value is bad.
    std::optional<int> days;
    // A value that is not a whole number of days, 0 or more, that an int
    // holds: what is wrong, naming the key. Nothing may be removed then.
    QString error;
};
HistoryDaysChoice ParseHistoryDays(const BotSettings& settings);

// The most seconds Digest takes.
inline constexpr int MaxDigestSeconds = 3600;
// Digest ([General] or a rule section's) as the rules take it.
struct DigestChoice {
    // The seconds, 0 to MaxDigestSeconds; nothing when the key is missing
    // or empty (the next rule out decides; [General]'s default is 0) or its
    // value is bad.
    std::optional<int> seconds;
    // A value that is not a whole number of seconds in that range: what is
    // wrong, naming the key.
    QString error;
};
DigestChoice ParseDigest(const std::optional<QString>& text);

} // namespace brindle
