// How one value of the settings file is written on its line and read back.
#pragma once

#include <QString>
#include <QStringView>

namespace brindle {

// One value on one line. A value that reads as itself is written bare. A value
// that would not survive that (line breaks, tabs and other control characters,
// backslashes, double quotes, blanks at either end, or nothing but blanks) is
// written in double quotes, with a backslash before \ and ", and \n \r \t for
// those controls and \xHH for any other control character. On reading, the
// trimmed text between a pair of double quotes is unescaped; a value without
// the quotes is taken literally, so a hand-written value means what it says.
// Non-ASCII text is kept as UTF-8 as it is.
QString EncodeIniValue(QStringView value);
QString DecodeIniValue(QStringView text);

} // namespace brindle
