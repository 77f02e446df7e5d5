// Starts the window harness and the bare Qt program in turn, several times,
// and prints medians: time from process start to the window shown and idle,
// where that time goes, peak memory; then the memory with a 32,767-node list
// loaded against the same program with an empty list. Runs on whatever
// display the environment names (bench/run.sh starts an Xvfb).
//
//   startup_bench --bin DIR [--reps 7] [--memory-reps 3] [--nodes 32767]

#include "common/benchutil.h"

#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

using namespace brindle::bench;

namespace {

// The figures of one finished child, keyed by the field names it printed, and the parent's own
// reading of the clock from just before the start.
struct Run {
    std::map<QString, qint64> values;
    qint64 spawnNs = 0;
    // A field the child did not print reads as 0, and so does a mistyped key. The keys must match
    // the names in the STARTUP line exactly.
    qint64 get(const char* key) const
    {
        const auto it = values.find(QString::fromLatin1(key));
        return it == values.end() ? 0 : it->second;
    }
};

// Runs one program to its end and parses its STARTUP line. Gives nothing when the program fails,
// runs out of time or prints no such field, so callers leave that run out of their series.
std::optional<Run> Launch(const QString& program, const QStringList& args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    Run run;
    // Taken before start, so that creating the process counts as start-up. It can be subtracted
    // from the child's figures because both read the same monotonic clock.
    run.spawnNs = MonotonicNs();
    process.start(program, args);
    // The limit is ten minutes. The wait also fails when the program could not be started.
    if (!process.waitForFinished(600'000) || process.exitCode() != 0) {
        std::fprintf(stderr, "  %s failed: %s\n", qPrintable(program),
            process.readAllStandardError().constData());
        // After a timeout the child is still running; it is ended and waited for here, before its
        // QProcess goes away. For a child that has already ended this changes nothing.
        process.kill();
        process.waitForFinished(5000);
        return std::nullopt;
    }
    const QString out = QString::fromLatin1(process.readAllStandardOutput());
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1StringView("STARTUP ")))
            continue;
        // Skips the 8 characters of "STARTUP " and splits the rest at spaces: "idle_ns=123" stores
        // 123 under "idle_ns". A field without a name before the equals sign is ignored.
        for (const QString& field : line.mid(8).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const qsizetype eq = field.indexOf(QLatin1Char('='));
            if (eq > 0)
                run.values[field.left(eq)] = field.mid(eq + 1).toLongLong();
        }
    }
    // A child that ended normally but printed no figures counts as failed too.
    if (run.values.empty())
        return std::nullopt;
    return run;
}

double Ms(qint64 ns)
{
    return ns / 1e6;
}

double MiB(qint64 kib)
{
    return kib / 1024.0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption binOption(QStringLiteral("bin"), QStringLiteral("program folder"),
        QStringLiteral("dir"), QStringLiteral("."));
    const QCommandLineOption repsOption(QStringLiteral("reps"), QStringLiteral("start-up runs"),
        QStringLiteral("count"), QStringLiteral("7"));
    const QCommandLineOption memOption(QStringLiteral("memory-reps"),
        QStringLiteral("runs with a loaded list"), QStringLiteral("count"), QStringLiteral("3"));
    const QCommandLineOption nodesOption(QStringLiteral("nodes"), QStringLiteral("list size"),
        QStringLiteral("count"), QStringLiteral("32767"));
    parser.addOptions({ binOption, repsOption, memOption, nodesOption });
    parser.process(app);
    const QString bin = parser.value(binOption);
    const int reps = parser.value(repsOption).toInt();
    const int memReps = parser.value(memOption).toInt();
    // Kept as text, since it is only handed on to the child and printed.
    const QString nodes = parser.value(nodesOption);
    const QString appProgram = bin + QStringLiteral("/startup_app");
    const QString bareProgram = bin + QStringLiteral("/startup_bare");

    // One untimed start of each first, so both find the libraries in the
    // page cache.
    Launch(bareProgram, {});
    Launch(appProgram, {});

    // One list per figure, with one entry for each successful run.
    struct Series {
        std::vector<qint64> total, load, app, window, show, rss, appRss, windowRss;
        void add(const Run& r)
        {
            // The next four figures are the parts of this one: spawn to main, to application, to
            // window, to idle. They add up within a run, but each median is taken by itself, so
            // the printed parts need not add up to the printed total.
            total.push_back(r.get("idle_ns") - r.spawnNs);
            load.push_back(r.get("main_ns") - r.spawnNs);
            app.push_back(r.get("app_ns") - r.get("main_ns"));
            window.push_back(r.get("window_ns") - r.get("app_ns"));
            show.push_back(r.get("idle_ns") - r.get("window_ns"));
            // The peak over the child's whole life, while the two below are the memory held at
            // that moment.
            rss.push_back(r.get("peak_rss_kib"));
            appRss.push_back(r.get("app_rss_kib"));
            windowRss.push_back(r.get("window_rss_kib"));
        }
    } bare, brindle;
    for (int i = 0; i < reps; ++i) {
        std::fprintf(stderr, "  start-up %d/%d\n", i + 1, reps);
        // Alternate the order against drifts of the machine's load.
        const bool bareFirst = i % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            // In round 0 the bare program goes first (k = 0 gives true, k = 1 false); in round 1
            // the comparison turns round and it goes second.
            const bool isBare = (k == 0) == bareFirst;
            if (const auto r = Launch(isBare ? bareProgram : appProgram, {}))
                (isBare ? bare : brindle).add(*r);
        }
    }

    std::printf("\nStart-up under Xvfb: process start to the window shown and idle "
                "(median of %d runs)\n",
        reps);
    std::printf("%-22s %10s %10s %8s\n", "", "bare Qt", "brindle", "ratio");
    // b is the bare program and c the measured one. A series without runs has a median of 0, and
    // the ratio then prints as 0 instead of dividing by it.
    const auto row = [](const char* name, double b, double c, bool ratio) {
        if (ratio)
            std::printf("%-22s %10.1f %10.1f %7.2fx\n", name, b, c, b > 0 ? c / b : 0.0);
        else
            std::printf("%-22s %10.1f %10.1f\n", name, b, c);
    };
    row("total ms (goal 1.3x)", Ms(Median(bare.total)), Ms(Median(brindle.total)), true);
    row("  exec+libraries ms", Ms(Median(bare.load)), Ms(Median(brindle.load)), false);
    row("  QApplication ms", Ms(Median(bare.app)), Ms(Median(brindle.app)), false);
    row("  window built ms", Ms(Median(bare.window)), Ms(Median(brindle.window)), false);
    row("  show to idle ms", Ms(Median(bare.show)), Ms(Median(brindle.show)), false);
    row("peak RSS MiB (goal 1.4x)", MiB(Median(bare.rss)), MiB(Median(brindle.rss)), true);
    row("  RSS after QApplication", MiB(Median(bare.appRss)), MiB(Median(brindle.appRss)), false);
    row("  RSS after window built", MiB(Median(bare.windowRss)), MiB(Median(brindle.windowRss)),
        false);
    // Shows the first table before the slow memory runs begin, also when the output goes to a file
    // or pipe.
    std::fflush(stdout);

    std::vector<qint64> emptyRss, fullRss, loadNs, listed;
    for (int i = 0; i < memReps; ++i) {
        std::fprintf(stderr, "  memory %d/%d\n", i + 1, memReps);
        // The empty list goes through the same loading code, so subtracting this peak leaves
        // mainly what the nodes themselves cost.
        if (const auto r = Launch(appProgram, { QStringLiteral("--nodes"), QStringLiteral("0") }))
            emptyRss.push_back(r->get("peak_rss_kib"));
        if (const auto r = Launch(appProgram, { QStringLiteral("--nodes"), nodes })) {
            fullRss.push_back(r->get("peak_rss_kib"));
            loadNs.push_back(r->get("load_ns"));
            // The number of nodes the window really holds, as the child counted them, and not the
            // number asked for.
            listed.push_back(r->get("nodes"));
        }
    }
    const qint64 e = Median(emptyRss), f = Median(fullRss);
    std::printf("\nMemory with a %s-node list loaded through CONFIG (median of %d runs)\n",
        qPrintable(nodes), memReps);
    // Bytes per node turns KiB into bytes and divides by the nodes held: a difference of 16,384
    // KiB over 32,767 nodes is about 512 bytes. Without a loaded run it prints 0.
    std::printf("  peak RSS, empty list: %.1f MiB; %lld nodes loaded: %.1f MiB; difference "
                "%.1f MiB (%.0f bytes per node)\n",
        MiB(e), Median(listed), MiB(f), MiB(f - e),
        Median(listed) > 0 ? (f - e) * 1024.0 / Median(listed) : 0.0);
    // Covers only the call that handles the CONFIG text; the painting that follows is not in it.
    std::printf("  time to load the list into the shown window: %.0f ms\n", Ms(Median(loadNs)));
    std::fflush(stdout);
    return 0;
}
