// A password kept in the desktop's secret store, as the settings file names
// it: PW=keyring:SERVICE/ACCOUNT.
#pragma once

#include <optional>

#include <QString>
#include <QStringView>

namespace brindle {

// The service the window files its entries under; the account is the bot's
// screen name.
inline constexpr QLatin1StringView KeyringService("Brindle");

// One entry of the secret store: its service and account, as the store
// files them (QtKeychain's "server" and "user").
struct KeyringEntry {
    QString service;
    QString account;
    bool operator==(const KeyringEntry&) const = default;

    // Both parts hold something and the service no '/'.
    bool isValid() const;
    // What PW holds for it: "keyring:SERVICE/ACCOUNT".
    QString reference() const;
    // "SERVICE/ACCOUNT", for a message.
    QString name() const;

    // Whether a PW value is a keyring reference: "keyring:" first.
    static bool isReference(QStringView stored);
    // The entry a reference names: the service up to the first '/', the
    // account after it. Nothing when stored is no reference; an entry that
    // is not valid when it names none ("keyring:x", "keyring:/x").
    static std::optional<KeyringEntry> fromReference(QStringView stored);
};

} // namespace brindle
