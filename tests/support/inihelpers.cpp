/*
 * Loads the file anew on each call, so a read shows what is on disk and a write saves the whole
 * file with one value changed.
 */
#include "support/inihelpers.h"

#include "settings/inifile.h"

namespace brindle::test {

QString ReadIni(const QString& section, const QString& key, const QString& path)
{
    const std::optional<IniFile> ini = IniFile::load(path);
    return ini ? ini->value(section, key) : QString();
}

bool WriteIni(const QString& section, const QString& key, const QString& value, const QString& path)
{
    std::optional<IniFile> ini = IniFile::load(path);
    if (!ini || !ini->setValue(section, key, value)) {
        return false;
    }
    return ini->save(path);
}

} // namespace brindle::test
