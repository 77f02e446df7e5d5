// The texts the bot starts with: the automatic message and the profile it
// publishes, lines joined by CR LF.
#pragma once

#include <QString>

namespace brindle {

QString InitialMessage();
QString InitialProfile();

} // namespace brindle
