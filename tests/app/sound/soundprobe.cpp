// Plays wave files through SoundPlayer for playback.sh, which records what
// reaches the sound server.
//   soundprobe FILE                 plays FILE to its end
//   soundprobe FIRST DELAY SECOND   plays FIRST, and SECOND DELAY ms later
//   soundprobe --end FILE DELAY     plays FILE and ends the program DELAY ms
//                                   later, the sound still playing
// Prints "silent" when nothing starts, "offset MS" with the measured delay
// between the two starts, "finished" when the last sound has ended and
// "ended" when the program ends a sound cut off.
#include "app/soundplayer.h"

#include <cstdio>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

using brindle::SoundPlayer;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2 && args.size() != 4) {
        std::fprintf(
            stderr, "usage: soundprobe FILE | FIRST DELAY_MS SECOND | --end FILE DELAY_MS\n");
        return 64;
    }
    const bool endEarly = args.at(1) == QStringLiteral("--end");

    SoundPlayer player;
    QObject::connect(&player, &SoundPlayer::finished, &app, [] {
        std::printf("finished\n");
        QCoreApplication::exit(0);
    });
    // A sound that never ends is a failure of its own.
    QTimer::singleShot(15000, &app, [] {
        std::printf("timeout\n");
        QCoreApplication::exit(1);
    });

    QElapsedTimer clock;
    clock.start();
    player.play(args.at(endEarly ? 2 : 1));
    if (!player.isPlaying()) {
        std::printf("silent\n");
        return 0;
    }
    if (endEarly) {
        // The player goes with main's scope, the sound still playing, and
        // the program ends right after.
        QTimer::singleShot(args.at(3).toInt(), &app, [] {
            std::printf("ended\n");
            QCoreApplication::exit(0);
        });
    } else if (args.size() == 4) {
        QTimer::singleShot(args.at(2).toInt(), &app, [&] {
            const qint64 offset = clock.elapsed();
            player.play(args.at(3));
            std::printf("offset %lld\n", static_cast<long long>(offset));
            std::fflush(stdout);
        });
    }
    return app.exec();
}
