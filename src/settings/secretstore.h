// Protection of the stored password: only the same user on the same machine can
// open it again.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace brindle {

// The password is sealed with libsodium's secretbox (XSalsa20-Poly1305) under a
// key derived from a random secret of the user's own (a file readable by the
// user alone) and the machine id. Each sealing draws a fresh nonce, so the same
// password never gives the same text twice. The sealed form is one line:
// "sodium1:" followed by base64 of nonce and ciphertext.
class SecretStore {
public:
    // The user's config folder ($XDG_CONFIG_HOME or ~/.config) + /brindle/key,
    // and /etc/machine-id with /var/lib/dbus/machine-id as the fallback.
    SecretStore();
    SecretStore(QString keyFilePath, QStringList machineIdPaths);

    static QString defaultKeyFilePath();
    static QStringList defaultMachineIdPaths();

    QString keyFilePath() const { return keyFilePath_; }
    QStringList machineIdPaths() const { return machineIdPaths_; }

    // Whether a stored value is in the sealed form (otherwise it is a plain
    // password written by hand).
    static bool isProtected(QStringView stored);

    // The sealed form; creates the user's secret on first use. Empty text seals
    // to empty text. On failure returns an empty string and sets *ok false.
    QString protect(QStringView password, bool* ok = nullptr) const;
    // The password back from a sealed form, or a plain value as it stands.
    // Anything that does not open (another user, another machine, damaged)
    // gives an empty string and *ok false. Never creates the secret.
    QString unprotect(QStringView stored, bool* ok = nullptr) const;

private:
    bool deriveKey(unsigned char* key, bool create) const;
    bool readSecret(unsigned char* secret) const;
    bool createSecret() const;
    QByteArray machineId() const;

    QString keyFilePath_;
    QStringList machineIdPaths_;
};

} // namespace brindle
