// The presence changes of a listed buddy, one vocabulary for the whole bot:
// the client reports them, the rules choose among them, the history keeps
// them and the front ends show them, each in the words of one table.
#pragma once

#include <optional>

#include <QString>
#include <QStringView>

namespace brindle {

// In the order of the table the user reads (and of the Notify key as
// written back).
enum class PresenceEvent { SignOn, SignOff, Back, Unidle, Away, Idle };

inline constexpr PresenceEvent AllPresenceEvents[]
    = { PresenceEvent::SignOn, PresenceEvent::SignOff, PresenceEvent::Back, PresenceEvent::Unidle,
          PresenceEvent::Away, PresenceEvent::Idle };

// What the user reads ({event}, the pop-up, the log, the history's listing):
// "signed on", "signed off", "is back", "is no longer idle", "went away",
// "went idle".
const QString& PresenceText(PresenceEvent event);
// The word of the settings file's Notify key, of a program's BRINDLE_EVENT
// and of the history's --json: "signon", "signoff", "back", "unidle",
// "away", "idle".
const QString& PresenceWord(PresenceEvent event);
// The event a word names, as written (letter case counts); nothing for any
// other word.
std::optional<PresenceEvent> PresenceOfWord(QStringView word);
// The code the history file stores for the event: never renumbered.
int PresenceCode(PresenceEvent event);
// The event of a stored code; nothing for a code no presence event has.
std::optional<PresenceEvent> PresenceOfCode(int code);

} // namespace brindle
