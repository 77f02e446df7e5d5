// The presence history's figures: a file of a million events built through
// the store, its bytes per event, "--history NAME --json" on it as the
// programs answer it (whole runs, start-up included), and the writer's cost
// per event and its longest flush at several events per turn.
//
//   history_bench --brindle PATH --brindled PATH [--events N] [--buddies B]
//                 [--reps R] [--dir FOLDER]
#include "common/benchutil.h"
#include "history/historyformat.h"
#include "history/historystore.h"
#include "history/historywriter.h"

#include <cstdio>
#include <vector>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

using namespace brindle;
using brindle::bench::Median;
using brindle::bench::MonotonicNs;

namespace {

// The number is padded to four digits, so 500 gives "Buddy 0500"; from 10000 on the names simply
// grow longer. The reading part below rebuilds a name this way to ask for it.
QString BuddyName(int i)
{
    return QStringLiteral("Buddy %1").arg(i, 4, 10, QLatin1Char('0'));
}

// A listed buddy's day: signed on, away, back, idle, no longer idle,
// signed off, over and over; the bot's connection ends and starts again
// now and then.
HistoryEvent NthEvent(qint64 n, int buddies, qint64 startMs, qint64 stepMs)
{
    // The event depends on the arguments alone, and times rise with n, so a run can be repeated in
    // the same order without storing the events first.
    const qint64 timeMs = startMs + n * stepMs;
    const QString bot = QStringLiteral("MyBot");
    // The last two places in a block of 5000 go to the bot: a lost connection, then a sign-on. A
    // million events hold 400 of them. The buddies due at those places simply miss that step of
    // their cycle.
    if (n % 5000 == 4998) {
        return HistoryEvent::forBot(BotEvent::Lost, timeMs, bot);
    }
    if (n % 5000 == 4999) {
        return HistoryEvent::forBot(BotEvent::SignOn, timeMs, bot);
    }
    static const PresenceEvent cycle[] = { PresenceEvent::SignOn, PresenceEvent::Away,
        PresenceEvent::Back, PresenceEvent::Idle, PresenceEvent::Unidle, PresenceEvent::SignOff };
    // The whole roster takes one step of the cycle before the next step begins. With 1000 buddies,
    // event 2500 belongs to buddy 500 and is step 2, Back; the cycle starts over after 6000
    // events. The number of buddies must not be zero.
    const int buddy = int(n % buddies);
    const PresenceEvent kind = cycle[(n / buddies) % 6];
    const QString name = BuddyName(buddy);
    // The time is in milliseconds, while the value derived from it is in seconds and lies one hour
    // earlier. The group follows from the buddy's number, so a buddy stays in one group
    // throughout.
    return HistoryEvent::forBuddy(kind, timeMs, bot, name, NameKey::of(name),
        QStringLiteral("Group %1").arg(buddy % 10), timeMs / 1000 - 3600,
        kind == PresenceEvent::Idle ? 12 : 0,
        kind == PresenceEvent::Away ? QStringLiteral(" OU") : QStringLiteral(" O"), int(n % 3));
}

// Runs a program to its end and returns the wall-clock time in milliseconds, process creation
// included. The number of newlines it printed goes to *lines, which must not be null.
double RunMs(const QString& program, const QStringList& arguments, qint64* lines)
{
    QProcess process;
    // Keeping the error output apart stops messages from being counted as result lines, and lets a
    // failure be printed with its own text.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    const qint64 start = MonotonicNs();
    process.start(program, arguments);
    // With -1 there is no time limit, so a slow run is measured in full instead of being cut off.
    // QProcess keeps taking in the program's output during the wait, so a long result does not
    // block on a full pipe.
    process.waitForFinished(-1);
    // The clock is read before the output is copied and counted, so that work stays out of the
    // result.
    const qint64 end = MonotonicNs();
    const QByteArray out = process.readAllStandardOutput();
    *lines = out.count('\n');
    if (process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program),
            process.readAllStandardError().constData());
    }
    return double(end - start) / 1e6;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption brindle(
        QStringLiteral("brindle"), QStringLiteral("brindle"), QStringLiteral("path"));
    const QCommandLineOption brindled(
        QStringLiteral("brindled"), QStringLiteral("brindled"), QStringLiteral("path"));
    const QCommandLineOption eventsOption(QStringLiteral("events"), QStringLiteral("events"),
        QStringLiteral("n"), QStringLiteral("1000000"));
    const QCommandLineOption buddiesOption(QStringLiteral("buddies"), QStringLiteral("buddies"),
        QStringLiteral("n"), QStringLiteral("1000"));
    const QCommandLineOption repsOption(QStringLiteral("reps"), QStringLiteral("repetitions"),
        QStringLiteral("n"), QStringLiteral("9"));
    const QCommandLineOption dirOption(
        QStringLiteral("dir"), QStringLiteral("scratch folder"), QStringLiteral("path"));
    parser.addOptions({ brindle, brindled, eventsOption, buddiesOption, repsOption, dirOption });
    parser.process(app);
    const qint64 events = parser.value(eventsOption).toLongLong();
    const int buddies = parser.value(buddiesOption).toInt();
    const int reps = parser.value(repsOption).toInt();
    // The folder is removed together with its databases when scratch is destroyed at the end of
    // main, so runs do not find each other's files.
    QTemporaryDir scratch(parser.isSet(dirOption)
            ? parser.value(dirOption) + QStringLiteral("/history-bench-XXXXXX")
            : QString());
    const QString file = scratch.path() + QStringLiteral("/history.sqlite");

    // 1. The file: events spread over the last 399 days, stored in
    // batches of 10,000.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The first factor is widened to 64 bits because the product, 34,473,600,000, does not fit in
    // an int.
    const qint64 span = qint64(399) * 24 * 3600 * 1000;
    // The division rounds down, so the last event never lies in the future. A million events come
    // out 34,473 ms apart. The number of events must not be zero.
    const qint64 step = span / events;
    {
        // The store lives only in this block, so that it is gone before the file's size is read
        // below; rows still in a -wal file would be missing from that size.
        HistoryStore store;
        if (!store.open(file, HistoryStore::Access::Write)) {
            std::fprintf(stderr, "%s\n", qPrintable(store.errorText()));
            return 1;
        }
        const qint64 start = MonotonicNs();
        QList<HistoryEvent> batch;
        for (qint64 n = 0; n < events; ++n) {
            batch.append(NthEvent(n, buddies, now - span, step));
            // The second condition stores the remainder: 25,000 events go in as 10,000, 10,000 and
            // 5,000.
            if (batch.size() == 10000 || n + 1 == events) {
                if (!store.append(batch)) {
                    std::fprintf(stderr, "%s\n", qPrintable(store.errorText()));
                    return 1;
                }
                batch.clear();
            }
        }
        // The time covers making the events as well as storing them, but not opening the store.
        const double seconds = double(MonotonicNs() - start) / 1e9;
        std::printf("file: %lld events of %d buddies stored in %.1f s (%.2f us per event in "
                    "batches of 10,000)\n",
            events, buddies, seconds, seconds * 1e6 / double(events));
    }
    const qint64 bytes = QFileInfo(file).size();
    std::printf("bytes on disk: %lld (%.1f per event; the -wal file checkpointed and removed)\n",
        bytes, double(bytes) / double(events));

    // 2. One buddy's events as JSON, whole program runs.
    const QString name = BuddyName(buddies / 2);
    // Either program may be left out on the command line; its figures are then skipped and the
    // rest still runs.
    for (const QCommandLineOption* program : { &brindle, &brindled }) {
        if (!parser.isSet(*program)) {
            continue;
        }
        std::vector<double> times;
        qint64 lines = 0;
        RunMs(parser.value(*program),
            { QStringLiteral("--history"), name, QStringLiteral("--json"),
                QStringLiteral("--history-file"), file },
            &lines); // warms the page cache
        for (int i = 0; i < reps; ++i) {
            times.push_back(RunMs(parser.value(*program),
                { QStringLiteral("--history"), name, QStringLiteral("--json"),
                    QStringLiteral("--history-file"), file },
                &lines));
        }
        std::vector<double> lastSeen;
        qint64 seenLines = 0;
        // A third of the repetitions is enough here, but at least one: 9 gives 3, and 2 would give
        // 0, leaving Median nothing to work on.
        for (int i = 0; i < std::max(1, reps / 3); ++i) {
            lastSeen.push_back(RunMs(parser.value(*program),
                { QStringLiteral("--last-seen"), QStringLiteral("--history-file"), file },
                &seenLines));
        }
        std::printf("%s --history \"%s\" --json: %lld lines, median %.1f ms of %d runs "
                    "(start-up included); --last-seen: %lld lines, median %.1f ms\n",
            qPrintable(QFileInfo(parser.value(*program)).fileName()), qPrintable(name), lines,
            Median(times), reps, seenLines, Median(lastSeen));
    }
    {
        // The same reading inside one process, without the program's start.
        std::vector<double> times;
        qint64 count = 0;
        for (int i = 0; i < reps; ++i) {
            // A new store in each repetition makes opening the file part of the measured time, as
            // it is for a program run.
            HistoryStore store;
            const qint64 start = MonotonicNs();
            store.open(file, HistoryStore::Access::Read);
            QByteArray out;
            // Reset in each repetition, so the figure printed is the events of one reading and not
            // the sum over them.
            count = 0;
            // Events are formatted as they are handed over, without a list of them in between.
            // With the default million events and 1000 buddies, the buddy asked for, number 500,
            // has 1000 events.
            store.readEvents(NameKey::of(name), std::numeric_limits<qint64>::min(),
                [&out, &count](const HistoryEvent& event) {
                    out += HistoryJsonLine(event).toUtf8();
                    out += '\n';
                    ++count;
                });
            times.push_back(double(MonotonicNs() - start) / 1e6);
        }
        std::printf("in process: open, read and format %lld events: median %.2f ms\n", count,
            Median(times));
    }

    // 3. The writer: events per turn, handed over as the event loop does; the
    // loop's turn (recording and handing over) is timed, and the whole run
    // until the writer's thread has committed everything.
    for (const int perTurn : { 1, 10, 100, 1000 }) {
        // A file of its own for each rate keeps rows from an earlier rate from affecting the next
        // one.
        const QString writerFile
            = scratch.path() + QStringLiteral("/writer-%1.sqlite").arg(perTurn);
        HistoryWriter writer(writerFile);
        if (!writer.open()) {
            std::fprintf(stderr, "%s\n", qPrintable(writer.problem()));
            return 1;
        }
        // Both totals must be multiples of the rates that use them: the loop then records exactly
        // total events, which is the number the wait below counts up to. The turns come to 20,000,
        // 2,000, 1,000 and 100.
        const int total = perTurn >= 100 ? 100000 : 20000;
        int committed = 0;
        QObject::connect(
            &writer, &HistoryWriter::written, [&committed](int count) { committed += count; });
        std::vector<double> turns;
        const qint64 begin = MonotonicNs();
        for (int n = 0; n < total; n += perTurn) {
            const qint64 start = MonotonicNs();
            for (int i = 0; i < perTurn; ++i) {
                // These events are 1 ms apart and start 1,000 seconds ago; even 100,000 of them
                // span only 100 seconds, so they stay in the past.
                writer.record(NthEvent(n + i, buddies, now - 1000000, 1));
            }
            // The turn's end: the writer's zero timer hands the events over.
            QCoreApplication::processEvents();
            turns.push_back(double(MonotonicNs() - start) / 1e6);
        }
        // Recording ends before the commits do, so the loop goes on until the reported counts add
        // up to total. It sleeps between events instead of spinning, which would take CPU time
        // from the writer.
        while (committed < total) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        const qint64 spent = MonotonicNs() - begin;
        // The indices used below pick percentiles only from sorted values. At 1000 events a turn
        // there are 100 turns, so the median is entry 50 and the 99th percentile is entry 99, the
        // same as the longest.
        std::sort(turns.begin(), turns.end());
        std::printf("writer, %4d events a turn: %.1f us per event until all committed; the "
                    "loop's turn median %.3f ms, 99th percentile %.3f ms, longest %.3f ms\n",
            perTurn, double(spent) / 1e3 / double(total), turns[turns.size() / 2],
            turns[turns.size() * 99 / 100], turns.back());
    }
    return 0;
}
