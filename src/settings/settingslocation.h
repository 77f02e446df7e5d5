// Where the settings file lives.
#pragma once

#include <functional>

#include <QString>
#include <QStringList>
#include <QStringView>

namespace brindle {

// The settings file sits beside the program, looked up without regard to the
// letter case of its name and created as "Config.ini". A program installed
// into a folder its user cannot write keeps the file in the user's config
// folder instead ($XDG_CONFIG_HOME/brindle, by default ~/.config/brindle).
// An installed program (its folder is /usr or below, /usr/local included)
// never uses its own folder, for reading or writing, whoever runs it: root
// could write there, but a file beside /usr/bin/brindle is no one's settings.
//
// Reading prefers the file of the folder that saves go to: beside the program
// when that folder can be written, else the user's config folder; when that
// place has no file yet, the file in the other one is read, so a file shipped
// beside a program its user cannot write still fills the boxes at the first
// start.
//
// Finding where the file is creates nothing: no file, no folder. Only
// writePath() makes the user's config folder, for a save.
class SettingsLocation {
public:
    using FolderCheck = std::function<bool(const QString& folder)>;

    // The program's folder, the user's config folder, and a check whether
    // the program's folder can take a file (folderAcceptsFiles by default).
    SettingsLocation();
    SettingsLocation(QString programFolder, QString configFolder, FolderCheck canWrite = {});
    // One file, named by the user (--settings): read when it exists, saved
    // to as it is named. No other place is looked at.
    static SettingsLocation namedFile(QString file);
    // Where a program finds its settings: the file named (--settings) alone
    // when there is one, else the usual places from the program's folder and
    // the user's config folder (defaultConfigFolder() when empty).
    static SettingsLocation forProgram(
        const QString& namedFile, const QString& programFolder, const QString& configFolder);

    static QString defaultConfigFolder();
    // Whether this process may create a file in the folder, asked of the
    // kernel for the effective user without creating anything (access(2)
    // answers for root, read-only mounts, ACLs and immutable folders too).
    static bool folderAcceptsFiles(const QString& folder);
    // Whether folder is the folder of an installed program: /usr or below
    // (/usr/local included), after symbolic links are followed.
    static bool isInstalledFolder(const QString& folder);
    // The file in folder whose name matches name without regard to case; the
    // exact spelling wins when several match. Empty when there is none.
    static QString findFile(const QString& folder, QStringView name);

    QString programFolder() const { return programFolder_; }
    QString configFolder() const { return configFolder_; }
    // The named file; empty for the usual places.
    QString namedFilePath() const { return namedFile_; }
    // Whether the program's folder is looked at at all (not an installed one).
    bool programFolderUsed() const;
    bool programFolderWritable() const;
    // The folders a settings file is looked for in, the one saves go to
    // first; none for a named file.
    QStringList folders() const;

    // The file to read, empty when there is none.
    QString readPath() const;
    // The file to write; creates the user's config folder (mode 0700) when it
    // is needed. Empty when no place can take the file.
    QString writePath() const;

private:
    QString programFolder_;
    QString configFolder_;
    QString namedFile_;
    FolderCheck canWrite_;
};

} // namespace brindle
