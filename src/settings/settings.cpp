#include "settings/settings.h"

#include "settings/inifile.h"

#include <cmath>

#include <QFileInfo>

namespace brindle {

namespace {

const QString Section = QStringLiteral("General");
const QString KeyBot = QStringLiteral("bot");
const QString KeyPassword = QStringLiteral("PW");
const QString KeyUser = QStringLiteral("User");
const QString KeyStart = QStringLiteral("start");
const QString KeySound = QStringLiteral("Sound");
const QString KeySet = QStringLiteral("Set");
const QString KeyMessage = QStringLiteral("Msg");
// Not one of the seven keys of old: written after them, so their order stays.
const QString KeyServer = QStringLiteral("Server");
// Written after Server, and only when they differ from their defaults, so the
// file of a user who changes nothing stays as it was.
const QString KeyNotify = QStringLiteral("Notify");
const QString KeyPopup = QStringLiteral("Popup");
// The presence history: on unless History=0; events kept HistoryDays days.
const QString KeyHistory = QStringLiteral("History");
const QString KeyHistoryDays = QStringLiteral("HistoryDays");

constexpr SettingsText TextBot = SettingsText::ScreenName;
constexpr SettingsText TextPassword = SettingsText::Password;
constexpr SettingsText TextUser = SettingsText::Recipient;
constexpr SettingsText TextMessage = SettingsText::Message;
constexpr SettingsText TextServer = SettingsText::Server;
constexpr SettingsCheck CheckStart = SettingsCheck::SendOnSignOn;
constexpr SettingsCheck CheckSound = SettingsCheck::PlaySound;
constexpr SettingsCheck CheckSave = SettingsCheck::SaveSettings;
constexpr int On = CheckOn;

void applyText(SettingsControls& controls, SettingsText box, const QString& value)
{
    if (!value.isEmpty()) {
        controls.setText(box, value);
    }
}

void applyCheck(SettingsControls& controls, SettingsCheck box, const QString& value)
{
    if (const std::optional<int> v = ParseCheckValue(value)) {
        controls.setCheckValue(box, *v);
    }
}

void loadSettings(
    SettingsControls& controls, const SettingsLocation& location, const SecretStore& secrets)
{
    const QString path = location.readPath();
    if (path.isEmpty()) {
        return;
    }
    const std::optional<IniFile> ini = IniFile::load(path);
    if (!ini) {
        return;
    }
    applyCheck(controls, CheckSave, ini->value(Section, KeySet));
    if (controls.checkValue(CheckSave) != On) {
        return;
    }
    applyText(controls, TextBot, ini->value(Section, KeyBot));
    const QString stored = ini->value(Section, KeyPassword);
    if (!stored.isEmpty()) {
        bool opened = false;
        const QString password = secrets.unprotect(stored, &opened);
        if (opened) {
            applyText(controls, TextPassword, password);
        }
    }
    applyText(controls, TextUser, ini->value(Section, KeyUser));
    applyCheck(controls, CheckStart, ini->value(Section, KeyStart));
    applyCheck(controls, CheckSound, ini->value(Section, KeySound));
    applyText(controls, TextMessage, ini->value(Section, KeyMessage));
    applyText(controls, TextServer, ini->value(Section, KeyServer));
    applyText(controls, SettingsText::Notify, ini->value(Section, KeyNotify));
    applyCheck(controls, SettingsCheck::Popup, ini->value(Section, KeyPopup));
}

bool saveSettings(
    SettingsControls& controls, const SettingsLocation& location, const SecretStore& secrets)
{
    if (controls.checkValue(CheckSave) != On) {
        return true;
    }
    const QString path = location.writePath();
    if (path.isEmpty()) {
        return false;
    }
    // The first save into the user's config folder starts from the file found
    // beside the program, so its other lines are not lost.
    QString base = path;
    if (!QFileInfo::exists(path)) {
        const QString found = location.readPath();
        if (!found.isEmpty()) {
            base = found;
        }
    }
    std::optional<IniFile> ini = IniFile::load(base);
    if (!ini) {
        // Never replace a file that could not be read.
        return false;
    }
    bool sealed = false;
    const QString password = secrets.protect(controls.text(TextPassword), &sealed);
    const auto number
        = [&controls](SettingsCheck box) { return QString::number(controls.checkValue(box)); };

    ini->setValue(Section, KeyBot, controls.text(TextBot));
    if (sealed) {
        ini->setValue(Section, KeyPassword, password);
    } else if (!ini->contains(Section, KeyPassword)) {
        // Keep the order of the keys; the old sealed value, if any, stays.
        ini->setValue(Section, KeyPassword, QString());
    }
    ini->setValue(Section, KeyUser, controls.text(TextUser));
    ini->setValue(Section, KeyStart, number(CheckStart));
    ini->setValue(Section, KeySound, number(CheckSound));
    ini->setValue(Section, KeySet, number(CheckSave));
    ini->setValue(Section, KeyMessage, controls.text(TextMessage));
    ini->setValue(Section, KeyServer, controls.text(TextServer));
    const QString notify = controls.text(SettingsText::Notify);
    if (notify != DefaultNotify || ini->contains(Section, KeyNotify)) {
        ini->setValue(Section, KeyNotify, notify);
    }
    if (controls.checkValue(SettingsCheck::Popup) != DefaultPopup
        || ini->contains(Section, KeyPopup)) {
        ini->setValue(Section, KeyPopup, number(SettingsCheck::Popup));
    }
    return ini->save(path) && sealed;
}

} // namespace

std::optional<int> ParseCheckValue(QStringView text)
{
    bool ok = false;
    const double x = text.toDouble(&ok);
    if (!ok || !std::isfinite(x)) {
        return std::nullopt;
    }
    // Nearest whole number, a half to the even neighbour, whatever the
    // floating-point rounding mode happens to be.
    const double below = std::floor(x);
    const double fraction = x - below;
    double rounded = below;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0.0)) {
        rounded = below + 1.0;
    }
    if (rounded < 0.0 || rounded > 2.0) {
        return std::nullopt;
    }
    return int(rounded);
}

std::optional<StoredSettings> ReadStoredSettings(const QString& path, const SecretStore& secrets)
{
    const std::optional<IniFile> ini = IniFile::load(path);
    if (!ini) {
        return std::nullopt;
    }
    StoredSettings stored;
    stored.path = path;
    stored.screenName = ini->value(Section, KeyBot);
    const QString sealed = ini->value(Section, KeyPassword);
    stored.passwordStored = !sealed.isEmpty();
    if (stored.passwordStored) {
        stored.password = secrets.unprotect(sealed, &stored.passwordOpened);
    }
    stored.recipient = ini->value(Section, KeyUser);
    stored.sendOnSignOn = ParseCheckValue(ini->value(Section, KeyStart));
    stored.message = ini->value(Section, KeyMessage);
    stored.server = ini->value(Section, KeyServer);
    stored.notify = ini->value(Section, KeyNotify);
    stored.history = ini->value(Section, KeyHistory);
    stored.historyDays = ini->value(Section, KeyHistoryDays);
    return stored;
}

void LoadSettings(
    SettingsControls& controls, const SettingsLocation& location, const SecretStore& secrets)
{
    try {
        loadSettings(controls, location, secrets);
    } catch (...) {
        // The window loads with whatever was filled in so far.
    }
}

bool SaveSettings(
    SettingsControls& controls, const SettingsLocation& location, const SecretStore& secrets)
{
    try {
        return saveSettings(controls, location, secrets);
    } catch (...) {
        return false;
    }
}

} // namespace brindle
