/*
 * Decides which settings file is read and which is written, choosing among a file named outright,
 * the program's folder and the user's config folder. A named file overrides both folders.
 * Otherwise readPath searches in the order folders() gives, while writePath takes the program
 * folder if it is writable and the config folder if not, so the two paths can differ until a first
 * save. Writability is tested again on each call, not remembered.
 */
#include "settings/settingslocation.h"

#include "settings/privatefiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

namespace brindle {

namespace {

const QString FileName = QStringLiteral("Config.ini");

// The file named name in folder: the one there in any letter case, else a
// new one spelt name.
QString fileIn(const QString& folder, const QString& name)
{
    // Reusing the spelling found keeps a save from making a second file beside, say, "config.ini".
    const QString found = SettingsLocation::findFile(folder, name);
    return found.isEmpty() ? QDir(folder).filePath(name) : found;
}

} // namespace

SettingsLocation::SettingsLocation()
    : SettingsLocation(QCoreApplication::applicationDirPath(), defaultConfigFolder())
{
}

// An empty check is replaced by folderAcceptsFiles, so programFolderWritable can call canWrite_
// without testing it.
SettingsLocation::SettingsLocation(
    QString programFolder, QString configFolder, FolderCheck canWrite)
    : programFolder_(std::move(programFolder))
    , configFolder_(std::move(configFolder))
    , canWrite_(canWrite ? std::move(canWrite) : FolderCheck(&folderAcceptsFiles))
{
}

SettingsLocation SettingsLocation::namedFile(QString file)
{
    // Both folders stay empty, so an empty file name here would leave nowhere to read or write;
    // forProgram tests for that first.
    SettingsLocation location({}, {}, [](const QString&) { return false; });
    location.namedFile_ = std::move(file);
    return location;
}

SettingsLocation SettingsLocation::forProgram(
    const QString& namedFile, const QString& programFolder, const QString& configFolder)
{
    if (!namedFile.isEmpty())
        return SettingsLocation::namedFile(namedFile);
    return SettingsLocation(
        programFolder, configFolder.isEmpty() ? defaultConfigFolder() : configFolder);
}

QString SettingsLocation::defaultConfigFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QLatin1StringView("/brindle");
}

bool SettingsLocation::folderAcceptsFiles(const QString& folder)
{
    // A plain file can also grant write and execute permission, so the folder test has to come
    // before the access check.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        return false;
    }
    // Search and write permission on the folder, for the effective user.
    return ::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK | X_OK, AT_EACCESS)
        == 0;
}

bool SettingsLocation::isInstalledFolder(const QString& folder)
{
    if (folder.isEmpty()) {
        return false;
    }
    // A folder that exists is judged where its links lead (/bin is /usr/bin
    // on a merged system); one that does not, by its cleaned absolute name.
    QString path = QFileInfo(folder).canonicalFilePath();
    if (path.isEmpty()) {
        path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    }
    // The slash in "/usr/" keeps a sibling such as "/usrdata" from matching, while
    // "/usr/local/bin" does.
    return path == QLatin1StringView("/usr") || path.startsWith(QLatin1StringView("/usr/"));
}

QString SettingsLocation::findFile(const QString& folder, QStringView name)
{
    if (folder.isEmpty()) {
        return {};
    }
    const QDir dir(folder);
    QString found;
    const QStringList entries
        = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    // An exact match wins even after a looser one: for "Config.ini", an earlier "CONFIG.INI" is
    // only remembered, and "Config.ini" is returned when reached. Without an exact match, the
    // first in name order is used.
    for (const QString& entry : entries) {
        if (entry == name) {
            return dir.filePath(entry);
        }
        if (found.isEmpty() && entry.compare(name, Qt::CaseInsensitive) == 0) {
            found = dir.filePath(entry);
        }
    }
    return found;
}

bool SettingsLocation::programFolderUsed() const
{
    return namedFile_.isEmpty() && !programFolder_.isEmpty() && !isInstalledFolder(programFolder_);
}

bool SettingsLocation::programFolderWritable() const
{
    return programFolderUsed() && canWrite_(programFolder_);
}

QStringList SettingsLocation::folders() const
{
    if (!namedFile_.isEmpty()) {
        return {};
    }
    QStringList result;
    if (!configFolder_.isEmpty()) {
        result << configFolder_;
    }
    if (programFolderUsed()) {
        // The folder that saves go to is searched first. Were a read-only program folder put
        // ahead, its old file would hide what was saved in the config folder.
        if (programFolderWritable()) {
            result.prepend(programFolder_);
        } else {
            result.append(programFolder_);
        }
    }
    return result;
}

QString SettingsLocation::readPath() const
{
    if (!namedFile_.isEmpty()) {
        // A named file that does not exist yet gives no read path, but writePath still returns it,
        // so a save can create it.
        return QFileInfo(namedFile_).isFile() ? namedFile_ : QString();
    }
    for (const QString& folder : folders()) {
        const QString found = findFile(folder, FileName);
        if (!found.isEmpty()) {
            return found;
        }
    }
    return {};
}

QString SettingsLocation::writePath() const
{
    if (!namedFile_.isEmpty()) {
        return namedFile_;
    }
    if (programFolderWritable()) {
        return fileIn(programFolder_, FileName);
    }
    // Asking for the write path can therefore create the folder on disk; readPath creates nothing.
    if (configFolder_.isEmpty() || !MakePrivateFolder(configFolder_)) {
        return {};
    }
    return fileIn(configFolder_, FileName);
}

} // namespace brindle
