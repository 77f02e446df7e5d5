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
    const QString found = SettingsLocation::findFile(folder, name);
    return found.isEmpty() ? QDir(folder).filePath(name) : found;
}

} // namespace

SettingsLocation::SettingsLocation()
    : SettingsLocation(QCoreApplication::applicationDirPath(), defaultConfigFolder())
{
}

SettingsLocation::SettingsLocation(
    QString programFolder, QString configFolder, FolderCheck canWrite)
    : m_programFolder(std::move(programFolder))
    , m_configFolder(std::move(configFolder))
    , m_canWrite(canWrite ? std::move(canWrite) : FolderCheck(&folderAcceptsFiles))
{
}

SettingsLocation SettingsLocation::namedFile(QString file)
{
    SettingsLocation location({}, {}, [](const QString&) { return false; });
    location.m_namedFile = std::move(file);
    return location;
}

QString SettingsLocation::defaultConfigFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QLatin1StringView("/brindle");
}

bool SettingsLocation::folderAcceptsFiles(const QString& folder)
{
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
    return m_namedFile.isEmpty() && !m_programFolder.isEmpty()
        && !isInstalledFolder(m_programFolder);
}

bool SettingsLocation::programFolderWritable() const
{
    return programFolderUsed() && m_canWrite(m_programFolder);
}

QStringList SettingsLocation::folders() const
{
    if (!m_namedFile.isEmpty()) {
        return {};
    }
    QStringList result;
    if (!m_configFolder.isEmpty()) {
        result << m_configFolder;
    }
    if (programFolderUsed()) {
        if (programFolderWritable()) {
            result.prepend(m_programFolder);
        } else {
            result.append(m_programFolder);
        }
    }
    return result;
}

QString SettingsLocation::readPath() const
{
    if (!m_namedFile.isEmpty()) {
        return QFileInfo(m_namedFile).isFile() ? m_namedFile : QString();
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
    if (!m_namedFile.isEmpty()) {
        return m_namedFile;
    }
    if (programFolderWritable()) {
        return fileIn(m_programFolder, FileName);
    }
    if (m_configFolder.isEmpty() || !MakePrivateFolder(m_configFolder)) {
        return {};
    }
    return fileIn(m_configFolder, FileName);
}

} // namespace brindle
