// Small helpers shared by the benchmark programs: a clock all processes on
// the machine agree on, memory figures of a process and medians. Frames on
// the wire come from the test support (support/flapframe.h).
#pragma once

#include <algorithm>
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

} // namespace brindle::bench
