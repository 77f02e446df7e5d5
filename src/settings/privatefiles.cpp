#include "settings/privatefiles.h"

#include <cerrno>
#include <climits>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brindle {

bool WriteFileAtomically(const QString& path, const QByteArray& data)
{
    QSaveFile file(path);
    // Never fall back to writing the old file in place: that is what leaves a
    // half-written file behind after a crash or a full disk.
    file.setDirectWriteFallback(false);
    // Unbuffered, so a short write (a full disk, a file size limit) shows in
    // the count write() returns instead of vanishing in a later flush.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return false;
    }
    // The file holds the protected password: owner only, whatever the umask or
    // the old file's mode.
    if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
        file.cancelWriting();
        return false;
    }
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        return false;
    }
    // Make the rename itself last across a power cut.
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return true;
}

namespace {

bool OwnedByOthers(const struct stat& info)
{
    return info.st_uid != ::geteuid() && info.st_uid != 0;
}

bool WritableByOthers(const struct stat& info)
{
    return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// What is wrong with a folder on the way; empty when nothing.
QString FolderProblem(const QByteArray& folder, const struct stat& info)
{
    const QString named = QStringLiteral("the folder ") + QFile::decodeName(folder);
    if (OwnedByOthers(info))
        return named + QStringLiteral(" on the way to it belongs to another user");
    if (WritableByOthers(info) && (info.st_mode & S_ISVTX) == 0)
        return named
            + QStringLiteral(" on the way to it can be written by its group or others; chmod go-w ")
            + QFile::decodeName(folder) + QStringLiteral(" fixes it");
    return {};
}

QByteArray Parent(const QByteArray& folder)
{
    const qsizetype slash = folder.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : folder.left(slash);
}

QByteArray Join(const QByteArray& folder, const QByteArray& name)
{
    return folder.endsWith('/') ? QByteArray(folder + name) : QByteArray(folder + '/' + name);
}

} // namespace

QString OthersCanChange(int fd, const QString& path)
{
    const QString unchecked = QStringLiteral("the file cannot be checked");
    struct stat file { };
    if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode))
        return unchecked;
    if (OwnedByOthers(file))
        return QStringLiteral("the file belongs to another user");
    if (WritableByOthers(file))
        return QStringLiteral("the file can be written by its group or others; chmod 600 ") + path
            + QStringLiteral(" fixes it");

    // The path walked one name at a time from /, as the system resolves it:
    // folder is always a real folder already checked, and a symbolic link
    // puts its target's names in front of the rest.
    QByteArray whole = QFile::encodeName(path);
    if (!whole.startsWith('/'))
        whole = QFile::encodeName(QDir::currentPath()) + '/' + whole;
    QByteArrayList rest = whole.split('/');
    QByteArray folder("/");
    struct stat info { };
    if (::stat("/", &info) != 0)
        return unchecked;
    if (const QString problem = FolderProblem(folder, info); !problem.isEmpty())
        return problem;
    int links = 0;
    bool reached = false;
    while (!rest.isEmpty()) {
        const QByteArray name = rest.takeFirst();
        if (name.isEmpty() || name == ".")
            continue;
        if (reached)
            return unchecked;
        if (name == "..") {
            folder = Parent(folder);
            continue;
        }
        const QByteArray entry = Join(folder, name);
        if (::lstat(entry.constData(), &info) != 0)
            return unchecked;
        if (S_ISLNK(info.st_mode)) {
            if (OwnedByOthers(info)) {
                return QStringLiteral("the symbolic link ") + QFile::decodeName(entry)
                    + QStringLiteral(" on the way to it belongs to another user");
            }
            char target[PATH_MAX];
            const ssize_t size = ::readlink(entry.constData(), target, sizeof target);
            if (++links > 40 || size <= 0 || size_t(size) == sizeof target)
                return unchecked;
            if (target[0] == '/')
                folder = "/";
            rest = QByteArray(target, size).split('/') + rest;
        } else if (S_ISDIR(info.st_mode)) {
            if (const QString problem = FolderProblem(entry, info); !problem.isEmpty())
                return problem;
            folder = entry;
        } else {
            // The file read must be the one the checked folders lead to.
            if (info.st_dev != file.st_dev || info.st_ino != file.st_ino)
                return QStringLiteral("the file was replaced as it was opened");
            reached = true;
        }
    }
    return reached ? QString() : unchecked;
}

bool MakePrivateFolder(const QString& path)
{
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(absolute).isDir()) {
        return true;
    }
    const QString parent = QFileInfo(absolute).path();
    if (parent != absolute && !MakePrivateFolder(parent)) {
        return false;
    }
    if (::mkdir(QFile::encodeName(absolute).constData(), S_IRWXU) != 0 && errno != EEXIST) {
        return false;
    }
    return QFileInfo(absolute).isDir();
}

} // namespace brindle
