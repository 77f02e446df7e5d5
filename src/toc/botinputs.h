// What the bot reads at the moment it needs it: the automatic message, its
// recipient, the profile and the two options. The session keeps them; the
// front end sets them.
#pragma once

#include "protocol/notification.h"

#include <QList>
#include <QString>

namespace brindle {

struct BotInputs {
    // Who the automatic messages go to ("Person To Msg"): screen names
    // separated by commas (ParseRecipients).
    QString recipient;
    // The automatic message, line ends as CR LF; a template (ExpandTemplate).
    QString message;
    // The presence changes that send the message.
    QList<NotifyEvent> notify { NotifyEvent::SignOn };
    // The profile published at every sign-on, line ends as CR LF.
    QString profile;
    // Send the message when a listed buddy signs on (or another chosen
    // presence change happens) ("Start Brindle").
    bool sendOnSignOn = false;
    // Ask for the sound once with every chosen presence change.
    bool playSound = false;
};

} // namespace brindle
