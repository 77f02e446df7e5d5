// Where the service's password comes from: systemd's credential, the password
// file, or the settings file's PW, in that order.
#pragma once

#include "settings/botsettings.h"

#include <QString>

namespace brindle {

// The credential the service's units load (LoadCredential=password:...):
// a file of this name in $CREDENTIALS_DIRECTORY.
inline constexpr QLatin1StringView PasswordCredential("password");

struct ServicePassword {
    QString password;
    // Where it came from, for the log ("the credential PATH", "the password
    // file PATH"); empty when it is PW's (or there is none).
    QString from;
    // Why the service cannot start, naming the file to fix; empty when it
    // can.
    QString error;
};

// credentialsDirectory is $CREDENTIALS_DIRECTORY, empty when systemd passed
// no credential. A credential "password" there is the password; else the
// password file (--password-file) when one is named; else PW of stored, read
// from settingsPath. Of a credential or a password file only the first line
// counts, without its line end; one that is there but cannot be read, or
// holds no password, is an error (a directory without the credential is no
// error: the unit may pass others). So is a PW this user cannot open here,
// and a PW kept in the desktop's keyring, which the service never asks.
// An empty or missing PW is no error here (MissingForService names it).
ServicePassword ChooseServicePassword(const QString& credentialsDirectory,
    const QString& passwordFile, const BotSettings& stored, const QString& settingsPath);

} // namespace brindle
