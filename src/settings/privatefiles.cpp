#include "settings/privatefiles.h"

#include <cerrno>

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
