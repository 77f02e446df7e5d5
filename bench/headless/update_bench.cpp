// What one presence update costs the headless bot when updates come one by
// one (a trickle, not a storm): the bot signed on with a 200-buddy list gets
// 20 updates a second, each in a write of its own, and the CPU time and the
// wake-ups of all its threads are read before and after; before them, a
// spell with nothing arriving gives the idle wake-ups. The same for
// a bare program holding one socket (it only reads), in the same run.
//
//   update_bench --brindled PATH --bare PATH [--reps 3] [--updates 200]
//                [--rate 20] [--idle-seconds 10] [--no-history]
//
// The figures come from the kernel's own counts for each thread of the
// process (/proc/PID/task/TID): schedstat's first field, the time the
// thread ran, in nanoseconds; status's voluntary_ctxt_switches, how often
// the thread gave up the CPU to wait, which is how often it was woken. A
// thread that ended meanwhile is not counted; the bot's threads are all
// there once it has signed on.
#include "common/benchutil.h"
#include "support/testserver.h"

#include <cstdio>
#include <vector>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace brindle;

namespace {

QByteArray BuddyName(int i)
{
    return "buddy" + QByteArray::number(i);
}

QByteArray Config(int buddies)
{
    QByteArray text = "{m 1\n";
    for (int i = 0; i < buddies; ++i) {
        if (i % 50 == 0)
            text += "g Group" + QByteArray::number(i / 50) + '\n';
        text += "b " + BuddyName(i) + '\n';
    }
    return text + '}';
}

// The counts of one process, summed over its threads; main: its first
// thread's alone (the event loop).
struct Counts {
    qint64 cpuNs = 0;
    qint64 wakeUps = 0;
    qint64 mainCpuNs = 0;
    qint64 mainWakeUps = 0;
    int threads = 0;
};

qint64 StatusField(const QByteArray& status, const QByteArray& key)
{
    const QByteArray field = key + QByteArray(":");
    const qsizetype at = status.indexOf(field);
    if (at < 0)
        return 0;
    const qsizetype end = status.indexOf('\n', at);
    return status.mid(at + key.size() + 1, end - at - key.size() - 1).trimmed().toLongLong();
}

Counts Read(qint64 pid)
{
    Counts counts;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks + QLatin1Char('/') + tid + QStringLiteral("/schedstat"));
        QFile status(tasks + QLatin1Char('/') + tid + QStringLiteral("/status"));
        if (!schedstat.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly))
            continue;
        const qint64 cpu = schedstat.readAll().split(' ').value(0).toLongLong();
        const qint64 wakeUps = StatusField(status.readAll(), "voluntary_ctxt_switches");
        counts.cpuNs += cpu;
        counts.wakeUps += wakeUps;
        ++counts.threads;
        if (tid.toLongLong() == pid) {
            counts.mainCpuNs = cpu;
            counts.mainWakeUps = wakeUps;
        }
    }
    return counts;
}

Counts Minus(const Counts& after, const Counts& before)
{
    return { after.cpuNs - before.cpuNs, after.wakeUps - before.wakeUps,
        after.mainCpuNs - before.mainCpuNs, after.mainWakeUps - before.mainWakeUps, after.threads };
}

// The update the i-th one is: each buddy in turn signs on, goes away, comes
// back and signs off, so a quarter of the updates are sign-ons, each
// answered by one message.
QByteArray Update(const TestTocServer& server, int i, int buddies)
{
    const int step = i % 4;
    const QByteArray name = BuddyName((i / 4) % buddies);
    if (step == 3)
        return TestTocServer::departure(name);
    return server.arrival(name, step == 1);
}

struct Run {
    Counts updates;
    Counts idle;
    int sent = 0;
    qint64 idleMs = 0;
};

// Sends count updates at rate a second, one write each, to the newest
// connection of server, timed by this loop's own timer.
void Trickle(TestTocServer& server, int count, int rate, int buddies)
{
    int sent = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1000 / rate);
    QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
        server.sendData(Update(server, sent, buddies));
        if (++sent == count)
            timer.stop();
    });
    timer.start();
    while (timer.isActive())
        QTest::qWait(20);
}

std::optional<Run> Measure(
    qint64 pid, TestTocServer& server, int updates, int rate, int idleSeconds, int buddies)
{
    Run run;
    // Idle first, once the sign-on's work is over: the keep-alive alone.
    const Counts quiet = Read(pid);
    QElapsedTimer idle;
    idle.start();
    QTest::qWait(idleSeconds * 1000);
    run.idleMs = idle.elapsed();
    const Counts before = Read(pid);
    run.idle = Minus(before, quiet);
    Trickle(server, updates, rate, buddies);
    // What the last updates started (a commit, a message) is over by then.
    QTest::qWait(500);
    run.updates = Minus(Read(pid), before);
    run.sent = updates;
    if (run.updates.threads == 0)
        return std::nullopt;
    return run;
}

void Print(const char* what, const std::vector<Run>& runs)
{
    std::vector<double> cpu;
    std::vector<double> wakeUps;
    std::vector<double> mainCpu;
    std::vector<double> mainWakeUps;
    qint64 idleWakeUps = 0;
    qint64 idleMs = 0;
    for (const Run& run : runs) {
        cpu.push_back(double(run.updates.cpuNs) / 1000.0 / run.sent);
        wakeUps.push_back(double(run.updates.wakeUps) / run.sent);
        mainCpu.push_back(double(run.updates.mainCpuNs) / 1000.0 / run.sent);
        mainWakeUps.push_back(double(run.updates.mainWakeUps) / run.sent);
        idleWakeUps += run.idle.wakeUps;
        idleMs += run.idleMs;
    }
    std::printf("UPDATE %-26s cpu_us=%.1f wakeups=%.2f (event loop: cpu_us=%.1f wakeups=%.2f) "
                "threads=%d idle_wakeups_per_min=%.1f\n",
        what, bench::Median(cpu), bench::Median(wakeUps), bench::Median(mainCpu),
        bench::Median(mainWakeUps), runs.empty() ? 0 : runs.back().updates.threads,
        idleMs > 0 ? double(idleWakeUps) * 60000.0 / double(idleMs) : 0.0);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption brindledOption(
        QStringLiteral("brindled"), QStringLiteral("the headless bot"), QStringLiteral("path"));
    const QCommandLineOption bareOption(
        QStringLiteral("bare"), QStringLiteral("the reference program"), QStringLiteral("path"));
    const QCommandLineOption repsOption(QStringLiteral("reps"), QStringLiteral("repetitions"),
        QStringLiteral("count"), QStringLiteral("3"));
    const QCommandLineOption updatesOption(QStringLiteral("updates"),
        QStringLiteral("updates per repetition"), QStringLiteral("count"), QStringLiteral("200"));
    const QCommandLineOption rateOption(QStringLiteral("rate"), QStringLiteral("updates a second"),
        QStringLiteral("count"), QStringLiteral("20"));
    const QCommandLineOption idleOption(QStringLiteral("idle-seconds"),
        QStringLiteral("idle time measured before the updates"), QStringLiteral("seconds"),
        QStringLiteral("10"));
    const QCommandLineOption noHistoryOption(
        QStringLiteral("no-history"), QStringLiteral("the bot keeps no history (History=0)"));
    parser.addOptions({ brindledOption, bareOption, repsOption, updatesOption, rateOption,
        idleOption, noHistoryOption });
    parser.process(app);
    const int buddies = 200;
    const int updates = parser.value(updatesOption).toInt();
    const int rate = std::max(1, parser.value(rateOption).toInt());
    const int idleSeconds = parser.value(idleOption).toInt();

    QTemporaryDir scratch;
    const QString settings = scratch.filePath(QStringLiteral("Config.ini"));
    std::vector<Run> bot;
    std::vector<Run> bare;
    for (int rep = 0; rep < parser.value(repsOption).toInt(); ++rep) {
        {
            TestTocServer server;
            server.setSignOnReply(Config(buddies));
            if (!server.listen())
                return 1;
            QFile file(settings);
            if (!file.open(QIODevice::WriteOnly))
                return 1;
            file.write("[General]\nbot=Bench Bot\nPW=bench password\nUser=someone\nstart=1\nServer="
                + server.address().toLatin1() + '\n'
                + (parser.isSet(noHistoryOption) ? "History=0\n" : ""));
            file.close();
            QFile::remove(scratch.filePath(QStringLiteral("history.sqlite")));

            QProcess headless;
            headless.setProcessChannelMode(QProcess::SeparateChannels);
            // The log goes to a file nobody reads, as a service's does.
            headless.setStandardErrorFile(scratch.filePath(QStringLiteral("brindled.log")));
            headless.start(parser.value(brindledOption),
                { QStringLiteral("--settings"), settings, QStringLiteral("--history-file"),
                    scratch.filePath(QStringLiteral("history.sqlite")) });
            if (!headless.waitForStarted() || !server.waitForFrame("toc_set_info", 10000))
                return 1;
            // Signed on, the list stored back a second later: then it is idle.
            QTest::qWait(2000);
            server.setRecording(false);
            const std::optional<Run> run
                = Measure(headless.processId(), server, updates, rate, idleSeconds, buddies);
            headless.terminate();
            headless.waitForFinished();
            if (!run)
                return 1;
            bot.push_back(*run);
        }
        {
            TestTocServer server;
            server.setRecording(false);
            if (!server.listen())
                return 1;
            QProcess reference;
            reference.start(parser.value(bareOption), { QString::number(server.port()) });
            if (!reference.waitForStarted() || !server.waitForGreetings(1, 10000))
                return 1;
            QTest::qWait(500);
            const std::optional<Run> run
                = Measure(reference.processId(), server, updates, rate, idleSeconds, buddies);
            reference.kill();
            reference.waitForFinished();
            if (!run)
                return 1;
            bare.push_back(*run);
        }
        std::printf("rep %d: bot %.1f us %.2f wake-ups a update, bare %.1f us %.2f\n", rep + 1,
            double(bot.back().updates.cpuNs) / 1000.0 / updates,
            double(bot.back().updates.wakeUps) / updates,
            double(bare.back().updates.cpuNs) / 1000.0 / updates,
            double(bare.back().updates.wakeUps) / updates);
    }
    std::printf("%d updates at %d a second, one write each, to the bot signed on with %d "
                "buddies (%s); medians of %d\n",
        updates, rate, buddies, parser.isSet(noHistoryOption) ? "History=0" : "history on",
        int(bot.size()));
    Print(parser.isSet(noHistoryOption) ? "bot, History=0" : "bot, history on", bot);
    Print("bare socket", bare);
    return 0;
}
