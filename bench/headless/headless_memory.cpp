// Resident memory of the headless bot once signed on with a 200-buddy list,
// against a bare QCoreApplication holding one connected QTcpSocket, measured
// in the same run.
//   headless_memory --brindled PATH --bare PATH [--reps 5] [--buddies 200]
//                   [--no-history]
// Prints one line per repetition and the medians with their ratio.
#include "common/benchutil.h"
#include "support/testserver.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace brindle;

namespace {

QByteArray Config(int buddies)
{
    QByteArray text = "{m 1\n";
    for (int i = 0; i < buddies; ++i) {
        if (i % 50 == 0)
            text += "g Group" + QByteArray::number(i / 50) + '\n';
        text += "b buddy" + QByteArray::number(i) + '\n';
    }
    return text + '}';
}

// Resident memory of a running process once it has settled: the highest of a
// few readings a tenth of a second apart.
long SettledRssKib(qint64 pid)
{
    long rss = 0;
    for (int i = 0; i < 5; ++i) {
        QTest::qWait(100);
        rss = std::max(rss, bench::ProcStatusKib(pid, "VmRSS"));
    }
    return rss;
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
        QStringLiteral("count"), QStringLiteral("5"));
    const QCommandLineOption buddiesOption(QStringLiteral("buddies"),
        QStringLiteral("listed buddies"), QStringLiteral("count"), QStringLiteral("200"));
    const QCommandLineOption noHistoryOption(
        QStringLiteral("no-history"), QStringLiteral("the bot keeps no history (History=0)"));
    parser.addOptions({ brindledOption, bareOption, repsOption, buddiesOption, noHistoryOption });
    parser.process(app);
    const int buddies = parser.value(buddiesOption).toInt();

    QTemporaryDir scratch;
    const QString settings = scratch.filePath(QStringLiteral("Config.ini"));
    std::vector<long> bot;
    std::vector<long> bare;
    for (int rep = 0; rep < parser.value(repsOption).toInt(); ++rep) {
        TestTocServer server;
        server.setSplitWrites(true);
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

        QProcess headless;
        headless.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        headless.start(parser.value(brindledOption), { QStringLiteral("--settings"), settings });
        if (!headless.waitForStarted() || !server.waitForFrame("toc_set_info", 10000))
            return 1;
        // The list is stored back a second after the sign-on; then it is idle.
        QTest::qWait(1500);
        bot.push_back(SettledRssKib(headless.processId()));
        headless.terminate();
        headless.waitForFinished();

        QProcess reference;
        reference.start(parser.value(bareOption), { QString::number(server.port()) });
        if (!reference.waitForStarted() || !server.waitForGreetings(2, 10000))
            return 1;
        QTest::qWait(500);
        bare.push_back(SettledRssKib(reference.processId()));
        reference.kill();
        reference.waitForFinished();
        std::printf("rep %d: headless bot %ld KiB, bare socket %ld KiB\n", rep + 1, bot.back(),
            bare.back());
    }
    const long botMedian = bench::Median(bot);
    const long bareMedian = bench::Median(bare);
    std::printf("HEADLESS buddies=%d bot_rss_kib=%ld bare_rss_kib=%ld ratio=%.2f\n", buddies,
        botMedian, bareMedian, bareMedian > 0 ? double(botMedian) / double(bareMedian) : 0.0);
    return 0;
}
