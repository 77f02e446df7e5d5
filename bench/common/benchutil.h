// Small helpers shared by the benchmark programs: a clock all processes on
// the machine agree on, memory figures of a process, frames on the wire and
// medians.
#pragma once

#include <algorithm>
#include <optional>
#include <time.h>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <sys/resource.h>

namespace brindle::bench {

// CLOCK_MONOTONIC in nanoseconds: the same clock in every process, so a
// parent can compare its own reading with one its child printed.
inline qint64 MonotonicNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The peak resident set size of this process so far, in KiB.
inline long PeakRssKib()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// One "Name: value kB" line of /proc/<pid>/status (VmRSS, VmHWM), in KiB;
// -1 when the process or the line is gone.
inline long ProcStatusKib(qint64 pid, const char* key)
{
    QFile file(QStringLiteral("/proc/") + (pid > 0 ? QString::number(pid) : QStringLiteral("self"))
        + QStringLiteral("/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith(prefix)) {
            const QByteArray value = line.mid(prefix.size()).trimmed();
            return value.left(value.indexOf(' ')).toLong();
        }
    }
    return -1;
}

template <typename T> T Median(std::vector<T> values)
{
    if (values.empty())
        return T {};
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    if (values.size() % 2 == 1)
        return values[mid];
    return (values[mid - 1] + values[mid]) / 2;
}

template <typename T> T Maximum(const std::vector<T>& values)
{
    return values.empty() ? T {} : *std::max_element(values.begin(), values.end());
}

// --- frames on the wire (for the server and the baseline client) ---

inline QByteArray FrameBytes(int type, quint16 seq, const QByteArray& payload)
{
    QByteArray frame;
    frame.reserve(6 + payload.size());
    frame.append('*');
    frame.append(char(type));
    frame.append(char(seq >> 8));
    frame.append(char(seq & 0xff));
    frame.append(char((payload.size() >> 8) & 0xff));
    frame.append(char(payload.size() & 0xff));
    frame.append(payload);
    return frame;
}

struct WireFrame {
    int type = 0;
    QByteArray payload;
};

// Cuts a byte stream into frames; an unfinished frame waits for more bytes.
class FrameCutter {
public:
    void append(const QByteArray& bytes) { buffer_.append(bytes); }
    std::optional<WireFrame> next()
    {
        if (buffer_.size() - pos_ < 6)
            return compact();
        const auto* head = reinterpret_cast<const uchar*>(buffer_.constData() + pos_);
        const int length = head[4] * 256 + head[5];
        if (buffer_.size() - pos_ < 6 + length)
            return compact();
        WireFrame frame { head[1], buffer_.mid(pos_ + 6, length) };
        pos_ += 6 + length;
        return frame;
    }
    // Takes raw bytes from the front (the greeting, before any frame).
    QByteArray take(qsizetype count)
    {
        const QByteArray bytes = buffer_.mid(pos_, count);
        pos_ += bytes.size();
        return bytes;
    }
    qsizetype available() const { return buffer_.size() - pos_; }

private:
    std::optional<WireFrame> compact()
    {
        if (pos_ > 0) {
            buffer_.remove(0, pos_);
            pos_ = 0;
        }
        return std::nullopt;
    }
    QByteArray buffer_;
    qsizetype pos_ = 0;
};

} // namespace brindle::bench
