// The automatic messages' queue under a steady stream of updates: the bot,
// signed on with 200 buddies and one recipient, gets 20 updates a second
// (every other one a sign-on, each followed by that buddy's sign-off) for
// ten minutes, on a manual clock (simulated time: the run takes seconds),
// then nothing until the queue is empty. Printed: the queue's peak (the
// messages waiting and the bytes held for them), the events told, the IMs
// written, the latest any event was told, and how late the last IM was.
//
//   queue_bench [--minutes 10] [--rate 20] [--buddies 200] [--digest 0]
//
// It uses only what the session offered before the queue had a bound, so
// the same file builds against an older tree; there, the bytes held are the
// messages waiting times the size of one.
#include "common/benchutil.h"
#include "protocol/toccommands.h"
#include "session/sessionparts.h"
#include "support/canned.h"
#include "support/manualtimeline.h"
#include "support/testbot.h"

#include <algorithm>
#include <cstdio>
#include <deque>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHash>

using namespace brindle;
using namespace brindle::test;

namespace {

// The bytes the pacer holds for its queue: its own count where it keeps
// one, else the messages waiting at the size of one.
template <typename Pacer> qint64 QueueBytes(const Pacer& pacer, qint64 imSize)
{
    if constexpr (requires { pacer.queuedBytes(); })
        return pacer.queuedBytes();
    else
        return qint64(pacer.queued()) * imSize;
}

// Digest where the rules have it (an older tree has none: 0).
template <typename Rules> bool SetDigest(Rules& rules, int seconds)
{
    if constexpr (requires { rules.setDigest(seconds); }) {
        rules.setDigest(seconds);
        return true;
    } else {
        return seconds == 0;
    }
}

QByteArray Name(int i)
{
    return "b" + QByteArray::number(i);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption minutesOption(
        QStringLiteral("minutes"), {}, QStringLiteral("n"), QStringLiteral("10"));
    const QCommandLineOption rateOption(
        QStringLiteral("rate"), {}, QStringLiteral("n"), QStringLiteral("20"));
    const QCommandLineOption buddiesOption(
        QStringLiteral("buddies"), {}, QStringLiteral("n"), QStringLiteral("200"));
    const QCommandLineOption digestOption(
        QStringLiteral("digest"), {}, QStringLiteral("seconds"), QStringLiteral("0"));
    parser.addOptions({ minutesOption, rateOption, buddiesOption, digestOption });
    parser.process(app);
    const int minutes = parser.value(minutesOption).toInt();
    const int rate = parser.value(rateOption).toInt();
    const int buddies = parser.value(buddiesOption).toInt();
    const int digest = parser.value(digestOption).toInt();

    ManualTimeline time;
    TestBot front { {}, &time };
    BotSession& bot = front.session();
    PartsOf(bot).supervisor.policy().setRandom([] { return 0.5; });
    bool digestSet = true;
    bot.reconfigure([&](BotConfig& c) {
        digestSet = SetDigest(c.rules, digest);
        c.rules.setSending(true);
        c.rules.setRecipients(QStringLiteral("alice"));
        c.rules.setMessage(QStringLiteral("{buddy} on"));
    });
    if (!digestSet) {
        std::fprintf(stderr, "queue_bench: this tree has no Digest\n");
        return 2;
    }
    if (!front.login())
        return 1;
    front.serverSignsOn(canned::ConfigWithBuddies(buddies));
    MessagePacer& pacer = PartsOf(bot).pacer;

    // When each buddy's sign-ons happened, oldest first; an IM's lines are
    // matched to them as it is written.
    QHash<QString, std::deque<qint64>> pending;
    qint64 latest = 0;
    qint64 lastLate = 0;
    qint64 lastAt = 0;
    int told = 0;
    int ims = 0;
    QObject::connect(&pacer, &MessagePacer::handedOver, [&](const QByteArray& payload) {
        const qsizetype open = payload.indexOf("<HTML>");
        const qsizetype close = payload.lastIndexOf("</HTML>");
        if (open < 0 || close < 0)
            return;
        ++ims;
        const QStringList lines = QString::fromLatin1(payload.mid(open + 6, close - open - 6))
                                      .split(QStringLiteral("<BR>"));
        for (const QString& line : lines) {
            auto found = pending.find(line.section(QLatin1Char(' '), 0, 0));
            if (found == pending.end() || found->empty())
                continue;
            const qint64 late = time.now() - found->front();
            found->pop_front();
            ++told;
            latest = std::max(latest, late);
            lastLate = late;
            lastAt = time.now();
        }
    });

    const qint64 imSize
        = TocCommand::SendIm(QStringLiteral("alice"), QStringLiteral("b100 on")).size();
    const qint64 stepMs = 1000 / rate;
    const qint64 updates = qint64(minutes) * 60 * rate;
    int peakWaiting = 0;
    qint64 peakBytes = 0;
    int events = 0;
    const qint64 start = time.now();
    for (qint64 k = 0; k < updates; ++k) {
        const int buddy = int((k / 2) % buddies) + 1;
        if (k % 2 == 0) {
            pending[QString::fromLatin1(Name(buddy))].push_back(time.now());
            ++events;
            front.serverSends(canned::UpdateOnline(Name(buddy)));
        } else {
            front.serverSends("UPDATE_BUDDY:" + Name(buddy) + ":F:0:0:0:   ");
        }
        peakWaiting = std::max(peakWaiting, bot.queuedMessages());
        peakBytes = std::max(peakBytes, QueueBytes(pacer, imSize));
        time.advance(stepMs);
    }
    const qint64 end = time.now();
    // Then nothing arrives: the queue drains, an hour at a time.
    for (int hour = 0; hour < 48 && pacer.queued() > 0; ++hour)
        time.advance(3'600'000);

    std::printf("updates: %lld over %d min (%d a second), %d sign-ons, Digest=%d\n",
        static_cast<long long>(updates), minutes, rate, events, digest);
    std::printf("queue peak: %d messages waiting, %lld bytes held\n", peakWaiting,
        static_cast<long long>(peakBytes));
    std::printf("told: %d events in %d IMs (%d sent)\n", told, ims, bot.messagesSent());
    std::printf("latest an event was told: %.1f s\n", double(latest) / 1000.0);
    std::printf("last IM: %.1f s after the last update, its last event %.1f s late\n",
        double(lastAt - end) / 1000.0, double(lastLate) / 1000.0);
    std::printf("simulated: %.1f min\n", double(time.now() - start) / 60'000.0);
    std::printf("peak RSS: %ld KiB\n", bench::PeakRssKib());
    return 0;
}
