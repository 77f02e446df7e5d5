/*
 * Picks the service's password from the first source that is present: a credential file, then a
 * named password file, then the settings value the caller has already read. A file that is there
 * but gives no password ends the search with an error instead of falling through, so a broken
 * credential is not hidden by an older password elsewhere. Both files are read through FirstLine.
 */
#include "settings/servicepassword.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace brindle {

namespace {

// The first line of a file, without its line end; nothing when it cannot be
// read (why in *error).
std::optional<QString> FirstLine(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    // The limit bounds what is read; a longer first line is cut there without an error.
    QByteArray line = file.readLine(4096);
    // An empty file and a failed read both give an empty line, so only error() tells them apart.
    if (file.error() != QFile::NoError) {
        *error = file.errorString();
        return std::nullopt;
    }
    // Takes off every trailing CR and LF, so "secret\r\n" gives "secret"; spaces are kept as part
    // of the password.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

} // namespace

ServicePassword ChooseServicePassword(const QString& credentialsDirectory,
    const QString& passwordFile, const BotSettings& stored, const QString& settingsPath)
{
    ServicePassword chosen;
    if (!credentialsDirectory.isEmpty()) {
        const QString path = QDir(credentialsDirectory).filePath(PasswordCredential);
        const QFileInfo credential(path);
        // exists() follows links and is false for a dangling one. Testing isSymLink() too sends
        // such a link to the read, which reports it, instead of treating the credential as absent.
        if (credential.exists() || credential.isSymLink()) {
            QString why;
            const std::optional<QString> line = FirstLine(path, &why);
            if (!line)
                chosen.error = QStringLiteral("Cannot read the credential %1 (%2)").arg(path, why);
            else if (line->isEmpty())
                chosen.error = QStringLiteral("No password in the credential %1").arg(path);
            else {
                chosen.password = *line;
                chosen.from = QStringLiteral("the credential ") + path;
            }
            return chosen;
        }
    }
    if (!passwordFile.isEmpty()) {
        QString why;
        const std::optional<QString> line = FirstLine(passwordFile, &why);
        if (!line || line->isEmpty())
            chosen.error = QStringLiteral("No password in the password file ") + passwordFile;
        else {
            chosen.password = *line;
            chosen.from = QStringLiteral("the password file ") + passwordFile;
        }
        return chosen;
    }
    // Tested before the sealed case, so a keyring reference gets its own message whatever the
    // other two flags say.
    if (stored.passwordKeyring) {
        chosen.error = QStringLiteral("The password (PW) in %1 is kept in the desktop's keyring "
                                      "(%2), which the service does not read; put the password "
                                      "in ~/.config/brindle/password (the unit's credential) or "
                                      "use --password-file")
                           .arg(settingsPath, stored.passwordKeyring->reference());
    } else if (stored.passwordStored && !stored.passwordOpened) {
        chosen.error = QStringLiteral("The password (PW) in %1 cannot be opened by this user on "
                                      "this machine; save it again with the window here, or use "
                                      "--password-file")
                           .arg(settingsPath);
    } else {
        chosen.password = stored.password;
    }
    return chosen;
}

} // namespace brindle
