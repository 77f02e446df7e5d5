// The event loop's timeline: its alarms against its own clock.
#include "session/timeline.h"

#include <memory>
#include <vector>

#include <QTest>

using namespace brindle;

class TestTimeline : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void alarmsNeverGoOffEarly();
};

void TestTimeline::alarmsNeverGoOffEarly()
{
    // Delays whose ends fall at every point between the event loop's
    // rounding boundaries (13 ms apart, 25 ms boundaries): a timer allowed to
    // move its end to a nearby boundary goes off early for about half of
    // them. However loaded the machine, none may go off before its delay.
    const std::unique_ptr<Timeline> timeline = MakeEventLoopTimeline();
    constexpr int Count = 24;
    std::vector<std::unique_ptr<Alarm>> alarms;
    std::vector<qint64> startedAt(Count, 0);
    std::vector<qint64> firedAt(Count, -1);
    int fired = 0;
    for (int i = 0; i < Count; ++i) {
        alarms.push_back(timeline->alarm([&, i] {
            firedAt[size_t(i)] = timeline->now();
            ++fired;
        }));
    }
    const auto delay = [](int i) { return qint64(300 + 13 * i); };
    for (int i = 0; i < Count; ++i) {
        startedAt[size_t(i)] = timeline->now();
        alarms[size_t(i)]->start(delay(i));
    }
    QTRY_COMPARE_WITH_TIMEOUT(fired, Count, 30000);
    for (int i = 0; i < Count; ++i) {
        const qint64 after = firedAt[size_t(i)] - startedAt[size_t(i)];
        QVERIFY2(after >= delay(i),
            qPrintable(
                QStringLiteral("set for %1 ms, went off after %2 ms").arg(delay(i)).arg(after)));
        QVERIFY(!alarms[size_t(i)]->isActive());
    }
}

QTEST_GUILESS_MAIN(TestTimeline)
#include "tst_timeline.moc"
