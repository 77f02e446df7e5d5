// What the bot reads at the moment it needs it: the automatic message, its
// recipient, the profile and the two options. The session keeps them; the
// front end sets them.
#pragma once

#include <QString>

namespace brindle {

struct BotInputs {
    // The screen name every automatic message goes to ("Person To Msg").
    QString recipient;
    // The automatic message, line ends as CR LF.
    QString message;
    // The profile published at every sign-on, line ends as CR LF.
    QString profile;
    // Send the message when a listed buddy signs on ("Start Brindle").
    bool sendOnSignOn = false;
    // Ask for the sound with every automatic message.
    bool playSound = false;
};

} // namespace brindle
