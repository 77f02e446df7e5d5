// A bot's history writer alone, as a process of its own, for what a test
// cannot do to itself: be killed in the middle of writing, or run as
// another user.
//
//   history_helper storm FILE PER_TURN   records PER_TURN events a turn,
//       forever; prints "turn N" once turn N is committed.
//   history_helper record FILE           opens, records in two turns with a
//       reopen() between them; prints "unavailable: REASON" for each time
//       it was told, then "working: 0|1".
//   history_helper turns FILE PER_TURN TURNS BOT   records TURNS turns of
//       PER_TURN events as the bot BOT, one a turn of the event loop, and
//       ends cleanly.
#include "history/historywriter.h"

#include <cstdio>
#include <functional>

#include <QCoreApplication>
#include <QTimer>

using namespace brindle;

namespace {

HistoryEvent StormEvent(int turn, int index, const QString& bot = QStringLiteral("StormBot"))
{
    // The turn in the messages field, the place in it in idle: a test can
    // tell whole turns from torn ones.
    return HistoryEvent::forBuddy(PresenceEvent::SignOn, qint64(turn) * 1000 + index, bot,
        QStringLiteral("Buddy %1").arg(index), NameKey::of(QStringLiteral("Buddy %1").arg(index)),
        QStringLiteral("Storm"), 1700000000, index, QStringLiteral(" O"), turn);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) {
        std::fputs("usage: history_helper storm FILE PER_TURN | record FILE | turns FILE "
                   "PER_TURN TURNS BOT\n",
            stderr);
        return 2;
    }
    HistoryWriter writer(args.at(2));
    writer.setKeepDays(0);
    // A commit for every turn, as fast as the file takes them: the storms
    // below are about commits, not about how they are grouped.
    writer.setCommitInterval(0);
    QObject::connect(&writer, &HistoryWriter::unavailable, [](const QString& reason) {
        std::printf("unavailable: %s\n", qPrintable(reason));
        std::fflush(stdout);
    });

    if (args.at(1) == QLatin1StringView("storm")) {
        const int perTurn = args.value(3).toInt();
        int turn = 0;
        const auto nextTurn = [&writer, &turn, perTurn] {
            ++turn;
            for (int i = 0; i < perTurn; ++i) {
                writer.record(StormEvent(turn, i));
            }
        };
        QObject::connect(&writer, &HistoryWriter::written, [&turn, &nextTurn] {
            std::printf("turn %d\n", turn);
            std::fflush(stdout);
            QTimer::singleShot(0, nextTurn);
        });
        if (!writer.open()) {
            return 1;
        }
        nextTurn();
        return QCoreApplication::exec();
    }

    if (args.at(1) == QLatin1StringView("turns")) {
        const int perTurn = args.value(3).toInt();
        const int turns = args.value(4).toInt();
        const QString bot = args.value(5);
        if (!writer.open()) {
            return 1;
        }
        int turn = 0;
        std::function<void()> nextTurn = [&] {
            if (++turn > turns) {
                QCoreApplication::quit();
                return;
            }
            for (int i = 0; i < perTurn; ++i) {
                writer.record(StormEvent(turn, i, bot));
            }
            QTimer::singleShot(0, nextTurn);
        };
        nextTurn();
        return QCoreApplication::exec();
    }

    writer.open();
    writer.record(StormEvent(1, 0));
    QTimer::singleShot(0, [&writer] {
        writer.reopen();
        writer.record(StormEvent(2, 0));
        QTimer::singleShot(0, [&writer] {
            std::printf("working: %d\n", writer.isWorking() ? 1 : 0);
            QCoreApplication::quit();
        });
    });
    return QCoreApplication::exec();
}
