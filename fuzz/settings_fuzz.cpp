// libFuzzer target for the settings file: the profile-format reader and
// writer, the one-line value encoding, and opening a sealed password.
//
// Built and run by fuzz/run.sh (clang, libFuzzer, ASan + UBSan); see
// fuzz/README.md for a longer run.
//
// The first input byte picks what is fed the rest: a whole settings file, one
// value, or a stored password. Every check that fails aborts, so libFuzzer
// reports it as a crash.
#include "settings/inifile.h"
#include "settings/inivalue.h"
#include "settings/secretstore.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>

namespace {

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// A private folder for the fuzzer's own key, made once and removed at exit.
const QString& scratchFolder()
{
    static const QString folder = [] {
        std::string templ = QDir::tempPath().toStdString() + "/brindle-fuzz-XXXXXX";
        const char* dir = ::mkdtemp(templ.data());
        check(dir != nullptr);
        std::atexit([] { QDir(scratchFolder()).removeRecursively(); });
        return QString::fromLocal8Bit(dir);
    }();
    return folder;
}

// With no machine id file, the key rests on the fuzzer's secret alone.
const brindle::SecretStore& secrets()
{
    static const brindle::SecretStore store(scratchFolder() + QStringLiteral("/key"),
        { scratchFolder() + QStringLiteral("/no-machine-id") });
    return store;
}

void fuzzFile(const QByteArray& data)
{
    using brindle::IniFile;
    IniFile ini = IniFile::parse(data);
    // Lines are kept as they were: an untouched file comes back byte for byte.
    check(ini.toBytes() == data);

    const QString section = QStringLiteral("General");
    const QString before = ini.value(QStringLiteral("Other"), QStringLiteral("bot"));
    const QString message = ini.value(section, QStringLiteral("Msg"));
    const QString written = message + QStringLiteral("\r\n\"x\\");
    check(ini.setValue(section, QStringLiteral("bot"), written));

    const IniFile again = IniFile::parse(ini.toBytes());
    check(again.value(section, QStringLiteral("bot")) == written);
    check(again.value(section, QStringLiteral("Msg")) == message);
    check(again.value(QStringLiteral("Other"), QStringLiteral("bot")) == before);

    // The index kept through the changes answers as a fresh read does.
    const QStringList names = again.sectionNames();
    if (!names.isEmpty()) {
        ini.removeKey(names.first(), QStringLiteral("Msg"));
        ini.removeSection(names.last());
    }
    const IniFile reread = IniFile::parse(ini.toBytes());
    check(ini.sectionNames() == reread.sectionNames());
    for (qsizetype i = 0; i < names.size() && i < 64; ++i) {
        for (const QString& key : { QStringLiteral("bot"), QStringLiteral("Msg") }) {
            check(ini.contains(names[i], key) == reread.contains(names[i], key));
            check(ini.value(names[i], key) == reread.value(names[i], key));
        }
    }
}

void fuzzValue(const QByteArray& data)
{
    const QString text = QString::fromUtf8(data);
    // Any text survives the trip through one line of the file...
    const QString encoded = brindle::EncodeIniValue(text);
    check(!encoded.contains(QLatin1Char('\n')) && !encoded.contains(QLatin1Char('\r')));
    check(brindle::DecodeIniValue(encoded) == text);
    // ...and whatever stands in a file decodes to something that does too.
    const QString decoded = brindle::DecodeIniValue(text);
    check(brindle::DecodeIniValue(brindle::EncodeIniValue(decoded)) == decoded);
}

void fuzzPassword(const QByteArray& data)
{
    const QString stored = QString::fromUtf8(data);
    bool ok = false;
    const QString opened = secrets().unprotect(stored, &ok);
    if (!brindle::SecretStore::isProtected(stored)) {
        check(ok && opened == stored);
    }
    // Whatever was typed seals and opens again.
    const QString sealed = secrets().protect(stored, &ok);
    check(ok);
    check(secrets().unprotect(sealed, &ok) == stored && ok);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const QByteArray data(reinterpret_cast<const char*>(bytes) + 1, qsizetype(size - 1));
    switch (bytes[0] % 3) {
    case 0:
        fuzzFile(data);
        break;
    case 1:
        fuzzValue(data);
        break;
    default:
        fuzzPassword(data);
        break;
    }
    return 0;
}
