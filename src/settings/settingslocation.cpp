#include "settings/settingslocation.h"

#include "settings/privatefiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace brindle {

namespace {

const QString FileName = QStringLiteral("Config.ini");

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
    QTemporaryFile probe(folder + QLatin1StringView("/.brindle-probe-XXXXXX"));
    return probe.open();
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

bool SettingsLocation::programFolderWritable() const
{
    return !m_programFolder.isEmpty() && m_canWrite(m_programFolder);
}

QString SettingsLocation::readPath() const
{
    const QString program = findFile(m_programFolder, FileName);
    const QString config = findFile(m_configFolder, FileName);
    if (programFolderWritable()) {
        return program.isEmpty() ? config : program;
    }
    return config.isEmpty() ? program : config;
}

QString SettingsLocation::writePath() const
{
    if (programFolderWritable()) {
        const QString found = findFile(m_programFolder, FileName);
        return found.isEmpty() ? QDir(m_programFolder).filePath(FileName) : found;
    }
    if (m_configFolder.isEmpty() || !MakePrivateFolder(m_configFolder)) {
        return {};
    }
    const QString found = findFile(m_configFolder, FileName);
    return found.isEmpty() ? QDir(m_configFolder).filePath(FileName) : found;
}

} // namespace brindle
