// The texts the window's status line shows for what the server reports.
#pragma once

#include <QString>
#include <QStringList>

namespace brindle {

// The protocol's text for an error code with "$1" replaced by the first
// argument; a generic text for a code the protocol table does not hold.
QString ServerErrorText(int code, const QStringList& args);

// Text for the status line and its tooltip: trailing NULs (some servers end
// their payloads with one) are dropped, and every other control character
// (C0, DEL, C1) is shown as "\xNN", so nothing is drawn as an empty box.
QString VisibleText(const QString& text);

} // namespace brindle
