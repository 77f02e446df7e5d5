// One-value reads and writes of a settings file, for setting up and checking
// files in tests.
#pragma once

#include <QString>

namespace brindle::test {

// One value of a settings file: empty when the file, the section or the key is
// missing. Values are read whole, of any length.
QString ReadIni(const QString& section, const QString& key, const QString& path);
// Writes one value, creating the file, the section or the key as needed.
// Returns false when nothing was written; the old file then stays as it was.
bool WriteIni(
    const QString& section, const QString& key, const QString& value, const QString& path);

} // namespace brindle::test
