// Small file helpers of the tests that work on real files.
#pragma once

#include <csignal>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// ./test.sh asks for every test to run: a test that cannot run here fails
// there, and is skipped when run by hand.
#define SKIP_UNLESS_REQUIRED(reason)                                                               \
    do {                                                                                           \
        if (qEnvironmentVariableIntValue("BRINDLE_REQUIRE_ALL_TESTS") == 1)                        \
            QFAIL(reason);                                                                         \
        QSKIP(reason);                                                                             \
    } while (false)

namespace brindle::test {

// The whole file, or nothing when it cannot be read.
inline QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline bool WriteFileBytes(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// The permission bits of a file, 0 when it is missing.
inline mode_t ModeOf(const QString& path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// A cap on the size of files this process may write, standing in for a full
// disk; it holds for root as well. SIGXFSZ is ignored while it is active so a
// write that passes the cap fails instead of ending the test.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = old_;
        limit.rlim_cur = bytes;
        active_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool active() const { return active_; }

private:
    struct rlimit old_ { };
    void (*oldHandler_)(int) = nullptr;
    bool active_ = false;
};

// Every file made or written in the folders watched, however briefly it
// lived: the kernel queues the event as it happens, so a file made and removed
// again within one call is seen, and so is an unnamed one (O_TMPFILE, which
// QTemporaryFile uses) through its closing after being opened for writing
// (named "#" and its inode number). Files opened only to be read are not seen.
class CreationWatch {
public:
    CreationWatch()
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
    }
    ~CreationWatch()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    CreationWatch(const CreationWatch&) = delete;
    CreationWatch& operator=(const CreationWatch&) = delete;

    bool watch(const QString& folder)
    {
        return fd_ >= 0
            && ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(),
                   IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE)
            >= 0;
    }
    // The names made or written since the last call, once per event.
    QStringList created()
    {
        QStringList names;
        alignas(struct inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0)
                return names;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
                names << (event->len > 0 ? QFile::decodeName(event->name) : QString());
                at += ssize_t(sizeof(struct inotify_event) + event->len);
            }
        }
    }

private:
    int fd_ = -1;
};

} // namespace brindle::test
