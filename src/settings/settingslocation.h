// Where the settings file lives.
#pragma once

#include <functional>

#include <QString>
#include <QStringView>

namespace brindle {

// The settings file sits beside the program, looked up without regard to the
// letter case of its name and created as "Config.ini". A program installed
// into a folder its user cannot write keeps the file in the user's config
// folder instead ($XDG_CONFIG_HOME/brindle, by default ~/.config/brindle).
//
// Reading prefers the file of the folder that saves go to: beside the program
// when that folder can be written, else the user's config folder; when that
// place has no file yet, the file in the other one is read, so a file shipped
// beside an installed program still fills the boxes at the first start.
class SettingsLocation {
public:
    using FolderCheck = std::function<bool(const QString& folder)>;

    // The program's folder, the user's config folder, and a check that
    // creates and removes a file in the folder.
    SettingsLocation();
    SettingsLocation(QString programFolder, QString configFolder, FolderCheck canWrite = {});

    static QString defaultConfigFolder();
    // Whether a new file can be created in the folder, found by trying it
    // (permission bits alone say nothing for root or a read-only mount).
    static bool folderAcceptsFiles(const QString& folder);
    // The file in folder whose name matches name without regard to case; the
    // exact spelling wins when several match. Empty when there is none.
    static QString findFile(const QString& folder, QStringView name);

    QString programFolder() const { return m_programFolder; }
    QString configFolder() const { return m_configFolder; }
    bool programFolderWritable() const;

    // The file to read, empty when there is none.
    QString readPath() const;
    // The file to write; creates the user's config folder (mode 0700) when it
    // is needed. Empty when no place can take the file.
    QString writePath() const;

private:
    QString m_programFolder;
    QString m_configFolder;
    FolderCheck m_canWrite;
};

} // namespace brindle
