// The history window: the timeline built from the events and painted, the
// dialog over a small known file, and the window's History menu.
#include "app/frmaim.h"
#include "app/historydialog.h"
#include "app/historytimeline.h"
#include "history/historystore.h"
#include "history/historywriter.h"
#include "session/botsession.h"
#include "support/canned.h"
#include "support/fakes.h"
#include "support/flapframe.h"
#include "transport/flap.h"

#include <ctime>

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QTreeWidget>

using namespace brindle;

using EventList = QList<HistoryEvent>;
using GapList = QList<QPair<qint64, qint64>>;
// Lets a data column hold a whole list of events, which QFETCH takes out again by this type.
Q_DECLARE_METATYPE(EventList)

namespace {

// The picture's start; times below are seconds after it.
constexpr qint64 Base = 1'800'000'000'000;
// The picture is 1000 seconds long, so At(0) is its left edge and At(1000) its right one. Events
// at -100 or 1100 lie outside it on purpose.
constexpr qint64 End = Base + 1000 * 1000;

// Negative seconds give a moment before the picture: At(-100) is 100,000 ms before Base.
qint64 At(qint64 seconds)
{
    return Base + seconds * 1000;
}

// The key is made from the name, so two spellings of one buddy end up in the same row. The class "
// O" and zero idle minutes describe a buddy who is present, which leaves any away or idle state to
// the kind of event.
HistoryEvent Buddy(
    PresenceEvent kind, qint64 seconds, const QString& name = QStringLiteral("Alice"))
{
    return HistoryEvent::forBuddy(kind, At(seconds), QStringLiteral("MyBot"), name,
        NameKey::of(name), QStringLiteral("Friends"), 0, 0, QStringLiteral(" O"), 0);
}

// A sign-on as the server reported it: its user class (" OU" away) and idle
// minutes.
HistoryEvent SignOnAs(qint64 seconds, const QString& userClass, int idleMinutes = 0)
{
    return HistoryEvent::forBuddy(PresenceEvent::SignOn, At(seconds), QStringLiteral("MyBot"),
        QStringLiteral("Alice"), NameKey::of(u"Alice"), QStringLiteral("Friends"), 0, idleMinutes,
        userClass, 0);
}

// Bot events carry no buddy. They open and close the times in which nothing is known of anyone.
HistoryEvent Bot(BotEvent kind, qint64 seconds)
{
    return HistoryEvent::forBot(kind, At(seconds), QStringLiteral("MyBot"));
}

// The pointer leads into data.rows, so it holds only while data lives unchanged. It is null when
// the buddy has no row.
const TimelineRow* RowOf(const TimelineData& data, const QString& normalized)
{
    for (const TimelineRow& row : data.rows) {
        if (row.normalized == normalized)
            return &row;
    }
    return nullptr;
}

// Writes each gap in whole seconds from Base, so a failed comparison can be read: Base + 150,000
// to Base + 300,000 becomes "150-300". Several gaps are parted by a space, and no gaps give an
// empty text.
QString Gaps(const GapList& gaps)
{
    QStringList texts;
    for (const auto& gap : gaps)
        texts << QStringLiteral("%1-%2")
                     .arg((gap.first - Base) / 1000)
                     .arg((gap.second - Base) / 1000);
    return texts.join(QLatin1Char(' '));
}

// The same notation as Gaps() with the state behind it: "a" for away, "i" for idle, both for both.
// A span from 160 to 170 with both flags set reads "160-170ai", one with neither "160-170".
QString Spans(const QList<TimelineSpan>& spans)
{
    QStringList texts;
    for (const TimelineSpan& span : spans)
        texts << QStringLiteral("%1-%2%3")
                     .arg((span.fromMs - Base) / 1000)
                     .arg((span.toMs - Base) / 1000)
                     .arg(QString(span.away ? QStringLiteral("a") : QString())
                         + (span.idle ? QStringLiteral("i") : QString()));
    return texts.join(QLatin1Char(' '));
}

// Takes the items from top to bottom and counts hidden ones too, so the filter tests pass only if
// the dialog takes items out of the list and does not merely hide them.
QStringList Column(const QTreeWidget* list, int column)
{
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(column);
    return texts;
}

// A window with its folders and history file in folder, and no tray.
WindowOptions OptionsIn(const QTemporaryDir& folder)
{
    // Only names the paths. The tests that build a window make the program folder themselves, and
    // the history file is left for the code under test to create.
    WindowOptions options;
    options.programFolder = folder.filePath(QStringLiteral("program"));
    options.configFolder = folder.filePath(QStringLiteral("config"));
    options.historyFile = folder.filePath(QStringLiteral("history.sqlite"));
    options.trayAvailable = [] { return false; };
    return options;
}

// Uses the local time zone, as the texts it is compared with do, so the expectations hold wherever
// the tests run.
QString Local(qint64 ms, const char* format)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QLatin1StringView(format));
}

} // namespace

class tst_HistoryView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void buildTimeline_data();
    void buildTimeline();
    void rowStates();
    void paintTimeline();
    void timelineScale_data();
    void timelineScale();
    void paintWeekLabels();
    void toolTips();
    void toolTipsAtPoints_data();
    void toolTipsAtPoints();
    void dialogLegend();
    void dialogListsAndFilters();
    void dialogFollowsWriter();
    void dialogReadsOnlyWhileShown();
    void dialogEmptyState_data();
    void dialogEmptyState();
    void dialogWithoutFile();
    void windowMenu();
    void windowHistoryDays_data();
    void windowHistoryDays();
    void windowOpensHistoryAfterFirstFrame_data();
    void windowOpensHistoryAfterFirstFrame();

private:
    // Stands in for the user's home for the whole run and is removed with the test object.
    QTemporaryDir home_;
    // TZ as the run had it, read once before any test changes it. Unset and set to nothing both
    // read as empty here, and cleanup() then unsets it.
    QByteArray zone_;
};

void tst_HistoryView::initTestCase()
{
    QVERIFY(home_.isValid());
    // These have to be set before the first window is built, so that paths taken from the
    // environment stay inside the temporary folder.
    qputenv("XDG_CONFIG_HOME", home_.filePath(QStringLiteral("xdg-config")).toUtf8());
    qputenv("XDG_STATE_HOME", home_.filePath(QStringLiteral("xdg-state")).toUtf8());
    qputenv("HOME", home_.path().toUtf8());
    zone_ = qgetenv("TZ");
}

// Runs after every data row, also after one that failed or was skipped. That is why the zone is
// put back here and not at the end of timelineScale(), which a failed check leaves early.
void tst_HistoryView::cleanup()
{
    // A test that chose a time zone leaves the one the run had.
    if (zone_.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone_);
    // The C library keeps its own reading of TZ and takes up a change only when told to.
    tzset();
}

void tst_HistoryView::buildTimeline_data()
{
    // Each row gives the events, then what Spans() should write for Alice's row and what Gaps()
    // should write for the bot's offline time. An end of 1000 means that the picture's edge cut
    // the span or gap off.
    QTest::addColumn<EventList>("events");
    QTest::addColumn<QString>("alice");
    QTest::addColumn<QString>("offline");

    QTest::newRow("signon then signoff")
        << EventList { Buddy(PresenceEvent::SignOn, 100), Buddy(PresenceEvent::SignOff, 200) }
        << "100-200"
        << "";
    QTest::newRow("online to the end")
        << EventList { Buddy(PresenceEvent::SignOn, 100) } << "100-1000"
        << "";
    QTest::newRow("away then back is dim")
        << EventList { Buddy(PresenceEvent::SignOn, 100), Buddy(PresenceEvent::Away, 150),
               Buddy(PresenceEvent::Back, 180), Buddy(PresenceEvent::SignOff, 200) }
        << "100-150 150-180a 180-200"
        << "";
    QTest::newRow("idle then unidle is dim") << EventList { Buddy(PresenceEvent::SignOn, 100),
        Buddy(PresenceEvent::Idle, 300), Buddy(PresenceEvent::Unidle, 400) }
                                             << "100-300 300-400i 400-1000"
                                             << "";
    // Every change of either state starts a new span. Away from 150 and idle from 160 overlap,
    // back at 170 leaves the idle state alone, and only unidle at 180 makes the buddy fully
    // present again for the last ten seconds.
    QTest::newRow("away and idle overlapping stay dim until both end")
        << EventList { Buddy(PresenceEvent::SignOn, 100), Buddy(PresenceEvent::Away, 150),
               Buddy(PresenceEvent::Idle, 160), Buddy(PresenceEvent::Back, 170),
               Buddy(PresenceEvent::Unidle, 180), Buddy(PresenceEvent::SignOff, 190) }
        << "100-150 150-160a 160-170ai 170-180i 180-190"
        << "";
    // Signing off also forgets the away state: the second sign-on at 300 starts a plain span,
    // without a back event in between.
    QTest::newRow("signoff while away ends the dim span")
        << EventList { Buddy(PresenceEvent::SignOn, 100), Buddy(PresenceEvent::Away, 150),
               Buddy(PresenceEvent::SignOff, 200), Buddy(PresenceEvent::SignOn, 300) }
        << "100-150 150-200a 300-1000"
        << "";
    // The server reports a buddy who signs on away or idle by the sign-on
    // alone: the class and the idle minutes say so.
    QTest::newRow("signs on away")
        << EventList { SignOnAs(100, QStringLiteral(" OU")), Buddy(PresenceEvent::Back, 300) }
        << "100-300a 300-1000"
        << "";
    // Twelve idle minutes reach back to before the sign-on, but the span still starts at 100, when
    // the buddy came online.
    QTest::newRow("signs on idle")
        << EventList { SignOnAs(100, QStringLiteral(" O "), 12), Buddy(PresenceEvent::Unidle, 300) }
        << "100-300i 300-1000"
        << "";
    // Back ends the away half only. The idle state that came with the sign-on lasts until the
    // sign-off at 400.
    QTest::newRow("signs on away and idle, then goes back")
        << EventList { SignOnAs(100, QStringLiteral(" OU"), 3), Buddy(PresenceEvent::Back, 200),
               Buddy(PresenceEvent::SignOff, 400) }
        << "100-200ai 200-400i"
        << "";
    // The class " O " of the second sign-on says present, and nothing of the earlier away may show
    // through after 300.
    QTest::newRow("signs on present after signing off away")
        << EventList { Buddy(PresenceEvent::SignOn, 100), Buddy(PresenceEvent::Away, 150),
               Buddy(PresenceEvent::SignOff, 200), SignOnAs(300, QStringLiteral(" O ")) }
        << "100-150 150-200a 300-1000"
        << "";
    // A class that cannot be read must not make the buddy away, so the span stays plain.
    QTest::newRow("a class that says nothing leaves the state")
        << EventList { SignOnAs(100, QStringLiteral("xyz")) } << "100-1000"
        << "";
    // The loss at 150 ends Alice's span, since nothing is known of her from then on. The bot's
    // return at 300 closes the gap but does not bring her back; her own sign-on at 310 does, which
    // leaves 300 to 310 empty.
    QTest::newRow("online at bot loss ends there") << EventList { Buddy(PresenceEvent::SignOn, 100),
        Bot(BotEvent::Lost, 150), Bot(BotEvent::SignOn, 300), Buddy(PresenceEvent::SignOn, 310) }
                                                   << "100-150 310-1000"
                                                   << "150-300";
    // A logout opens a gap just as a loss does. With no later sign-on of the bot the gap runs to
    // the picture's end.
    QTest::newRow("away at bot logout ends there") << EventList { Buddy(PresenceEvent::SignOn, 100),
        Buddy(PresenceEvent::Away, 120), Bot(BotEvent::Logout, 150) }
                                                   << "100-120 120-150a"
                                                   << "150-1000";
    // The logout at 200 falls into a gap that is already open, so it neither ends the gap nor
    // starts another. The gap keeps its first start, 100, until the sign-on at 400.
    QTest::newRow("two losses before one signon are one gap")
        << EventList { Bot(BotEvent::Lost, 100), Bot(BotEvent::Logout, 200),
               Bot(BotEvent::SignOn, 400), Bot(BotEvent::Lost, 900) }
        << ""
        << "100-400 900-1000";
    // Events before the picture still count for the state at its left edge. Only the drawn span is
    // cut, from -100 to 0.
    QTest::newRow("online before the picture starts at it")
        << EventList { Buddy(PresenceEvent::SignOn, -100), Buddy(PresenceEvent::SignOff, 60) }
        << "0-60"
        << "";
    // Both edges cut: the gap that began at -300 is drawn from 0, and the span that ends at 1100
    // is drawn to 1000.
    QTest::newRow("clipped to the picture")
        << EventList { Bot(BotEvent::Lost, -300), Bot(BotEvent::SignOn, 50),
               Buddy(PresenceEvent::SignOn, 55), Buddy(PresenceEvent::SignOff, 60),
               Buddy(PresenceEvent::SignOn, 990), Buddy(PresenceEvent::SignOff, 1100) }
        << "55-60 990-1000"
        << "0-50";
}

void tst_HistoryView::buildTimeline()
{
    QFETCH(EventList, events);
    QFETCH(QString, alice);
    QFETCH(QString, offline);
    const TimelineData data = BuildTimeline(events, Base, End);
    QCOMPARE(data.fromMs, Base);
    QCOMPARE(data.toMs, End);
    const TimelineRow* row = RowOf(data, QStringLiteral("alice"));
    // A missing row and a row without spans both compare as an empty text. The row of two losses
    // has no buddy event at all and relies on this.
    QCOMPARE(row ? Spans(row->spans) : QString(), alice);
    QCOMPARE(Gaps(data.offline), offline);
}

void tst_HistoryView::rowStates()
{
    const TimelineData data = BuildTimeline(
        { Buddy(PresenceEvent::SignOn, 100, QStringLiteral("Bob Smith")),
            Buddy(PresenceEvent::SignOn, 120), Buddy(PresenceEvent::SignOff, 200),
            Buddy(PresenceEvent::SignOn, 300, QStringLiteral("Carol")), Bot(BotEvent::Lost, 400),
            Bot(BotEvent::SignOn, 500), Buddy(PresenceEvent::SignOn, 510, QStringLiteral("Carol")),
            Buddy(PresenceEvent::Away, 520, QStringLiteral("BOB SMITH")) },
        Base, End);
    // Bob's event comes first in the list, yet Alice's row does: rows are ordered by normalized
    // name. "Bob Smith" and "BOB SMITH" both normalize to "bobsmith" and share one row, which
    // leaves three.
    QCOMPARE(data.rows.size(), 3);
    QCOMPARE(data.rows.at(0).normalized, QStringLiteral("alice"));
    QCOMPARE(data.rows.at(1).normalized, QStringLiteral("bobsmith"));
    QCOMPARE(data.rows.at(2).normalized, QStringLiteral("carol"));

    const TimelineRow& alice = data.rows.at(0);
    QVERIFY(!alice.onlineAtEnd);
    // Her own sign-off at 200 counts, not the bot's loss at 400, when she was already gone.
    QCOMPARE(alice.lastSeenMs, std::optional<qint64>(At(200)));
    QCOMPARE(alice.onlineSinceMs, std::nullopt);

    // Bob was not seen again after the loss: offline since it; the later
    // away says he is online again, under his latest spelling.
    const TimelineRow& bob = data.rows.at(1);
    QCOMPARE(bob.buddy, QStringLiteral("BOB SMITH"));
    // The loss at 400 closes the first span. The away event at 520 opens a second one with no
    // sign-on before it, and that span is dim from its first moment.
    QCOMPARE(Spans(bob.spans), QStringLiteral("100-400 520-1000a"));
    QVERIFY(bob.onlineAtEnd);
    QCOMPARE(bob.onlineSinceMs, std::optional<qint64>(At(520)));

    const TimelineRow& carol = data.rows.at(2);
    QVERIFY(carol.onlineAtEnd);
    QCOMPARE(carol.onlineSinceMs, std::optional<qint64>(At(510)));
    // Being online again does not clear the earlier sighting: it stays at 400, where the loss
    // ended her first span, beside the new start at 510.
    QCOMPARE(carol.lastSeenMs, std::optional<qint64>(At(400)));
}

void tst_HistoryView::paintTimeline()
{
    // 1000 pixels of bars for 1000 seconds: a second a pixel.
    const QRect rect(0, 0, TimelineNameWidth + 1000, TimelineHeaderHeight + 3 * TimelineRowHeight);
    const TimelineData data
        = BuildTimeline({ Buddy(PresenceEvent::SignOn, 100), Buddy(PresenceEvent::Away, 300),
                            Buddy(PresenceEvent::Back, 400), Buddy(PresenceEvent::SignOff, 500),
                            Bot(BotEvent::Lost, 600), Bot(BotEvent::SignOn, 800),
                            Buddy(PresenceEvent::SignOn, 850, QStringLiteral("Bob")) },
            Base, End);
    // The picture has room for three rows and only two are filled, so the third band shows what is
    // painted below the rows.
    QCOMPARE(data.rows.size(), 2);
    // 250 of 1000 seconds on 1000 pixels is 250 pixels to the right of the names.
    QCOMPARE(TimelineX(rect, data, At(250)), TimelineNameWidth + 250);

    QImage image(rect.size(), QImage::Format_RGB32);
    // A colour the finished picture should not show, so that a spot the painting leaves out gives
    // itself away in the checks below.
    image.fill(Qt::magenta);
    {
        // The block ends the painter before the image is read.
        QPainter painter(&image);
        PaintTimeline(painter, rect, data);
    }
    // Reads the pixel at half the height of a row, where the bar is. At a second a pixel, the
    // first argument is both the second and the distance from the names.
    const auto pixel = [&image](int second, int row) {
        return QColor(image.pixel(TimelineNameWidth + second,
            TimelineHeaderHeight + row * TimelineRowHeight + TimelineRowHeight / 2));
    };
    QCOMPARE(TimelineRowAt(rect, data, TimelineHeaderHeight + TimelineRowHeight / 2), 0);
    QCOMPARE(TimelineRowAt(rect, data, TimelineHeaderHeight + TimelineRowHeight * 3 / 2), 1);
    // Half of the third band is past the two rows and two pixels down is still the header; both
    // count as no row.
    QCOMPARE(TimelineRowAt(rect, data, TimelineHeaderHeight + TimelineRowHeight * 5 / 2), -1);
    QCOMPARE(TimelineRowAt(rect, data, 2), -1);

    // Alice's row: solid while online, lighter while away, nothing outside.
    QCOMPARE(pixel(200, 0), TimelineOnlineColor());
    QCOMPARE(pixel(450, 0), TimelineOnlineColor());
    QCOMPARE(pixel(350, 0), TimelineDimColor());
    // The checks above only compare with the named colours. This one holds them to their meaning:
    // away has to look lighter than online.
    QVERIFY(TimelineDimColor().lightness() > TimelineOnlineColor().lightness());
    QCOMPARE(pixel(50, 0), TimelineBackgroundColor());
    QCOMPARE(pixel(550, 0), TimelineBackgroundColor());
    // The bot's offline time is grey in every row.
    QCOMPARE(pixel(700, 0), TimelineOfflineColor());
    // Bob has no event before 850, but the bot's gap from 600 to 800 is shaded in his row as well.
    QCOMPARE(pixel(700, 1), TimelineOfflineColor());
    // 820 lies after the gap and before Bob's sign-on at 850, so neither the shading nor his bar
    // may reach it.
    QCOMPARE(pixel(820, 1), TimelineBackgroundColor());
    // Bob's row: online from 850 to the end.
    QCOMPARE(pixel(900, 1), TimelineOnlineColor());
    QCOMPARE(pixel(200, 1), TimelineBackgroundColor());
    // Below the rows there is nothing, not even the offline shading.
    QCOMPARE(pixel(700, 2), TimelineBackgroundColor());
    // The whole picture is painted.
    QCOMPARE(QColor(image.pixel(rect.width() - 1, rect.height() - 1)), TimelineBackgroundColor());
}

void tst_HistoryView::timelineScale_data()
{
    QTest::addColumn<int>("days");
    QTest::addColumn<int>("barsWidth");
    QTest::addColumn<QByteArray>("zone");
    // The widest step between hour labels that is accepted for the row. Wider would leave more
    // empty space than the width calls for.
    QTest::addColumn<int>("mostLabelHours");
    // 490 pixels for 24 hours are about 20 an hour, so a label every three hours has some 61
    // pixels of room.
    QTest::newRow("a day in 490 pixels") << 1 << 490 << QByteArray("UTC") << 3;
    // About 88 pixels a day leave 44 for each half of it, so a label at noon alone is still
    // accepted here.
    QTest::newRow("a week in 620 pixels") << 7 << 620 << QByteArray("UTC") << 12;
    // 200 pixels a day give a label every six hours 50 pixels, so the wider picture has to show
    // more hours than the one before.
    QTest::newRow("a week in 1400 pixels") << 7 << 1400 << QByteArray("UTC") << 6;
    QTest::newRow("a week over the change to summer time")
        << 7 << 900 << QByteArray("Europe/Berlin") << 12;
    QTest::newRow("a day over the end of summer time")
        << 1 << 600 << QByteArray("America/New_York") << 3;
}

// The labels along the top of a picture: every local midnight named where
// it falls, the hours between as far apart as their labels need, none of
// them on top of another.
void tst_HistoryView::timelineScale()
{
    // The scale is checked by its rules and not against fixed positions, because the step and the
    // places depend on the width of the font the run has.
    QFETCH(int, days);
    QFETCH(int, barsWidth);
    QFETCH(QByteArray, zone);
    QFETCH(int, mostLabelHours);
    if (zone != "UTC"
        && !QFile::exists(QStringLiteral("/usr/share/zoneinfo/") + QString::fromLatin1(zone)))
        QSKIP("the time zone is not installed (tzdata)");
    // Set only after the check for the zone's file, so a skipped row changes nothing. The dates
    // below are local times and have to be made after this.
    qputenv("TZ", zone);
    tzset();
    // Ends in the afternoon of a day after the clocks changed (Europe: the
    // last Sunday of March 2027; New York: the first Sunday of November).
    const QDate endDay = zone == "America/New_York" ? QDate(2027, 11, 7) : QDate(2027, 3, 31);
    TimelineData data;
    data.toMs = QDateTime(endDay, QTime(15, 20)).toMSecsSinceEpoch();
    // Counts elapsed time and not calendar days, so over a clock change the picture starts at
    // another time of day than it ends. In Berlin, seven days before 15:20 on 31 March is 14:20 on
    // 24 March.
    data.fromMs = data.toMs - days * 24 * 3600 * 1000LL;
    const QRect rect(0, 0, TimelineNameWidth + barsWidth, 100);
    const QFontMetrics metrics(QApplication::font());
    // The same metrics serve the scale and the checks below. With others the spacing could not be
    // compared.
    const TimelineScale scale = TimelineScaleFor(rect, data, metrics);

    // One label per midnight, at its place, "Tue 30"; the first day named
    // at the left as well.
    QList<TimelineLabel> midnights = scale.days;
    // The first element is read right below, which an empty list does not allow.
    QVERIFY(!midnights.isEmpty());
    const QString firstName
        = QDateTime::fromMSecsSinceEpoch(data.fromMs).toString(QStringLiteral("ddd d"));
    // The name at the left edge is optional, as it needs room before the first midnight. It is
    // checked and taken off, so that only true midnights remain for the count and the loop.
    if (midnights.constFirst().atMs == data.fromMs) {
        QCOMPARE(midnights.constFirst().x, TimelineNameWidth);
        QCOMPARE(midnights.constFirst().text, firstName);
        midnights.removeFirst();
    } else {
        // No room for it before the first midnight.
        QVERIFY(midnights.constFirst().x - TimelineNameWidth
            < metrics.horizontalAdvance(firstName) + 8);
    }
    // Each stretch of 24 hours here holds exactly one midnight, also over the clock changes: from
    // 24 March 14:20 to 31 March 15:20 they are those of the 25th to the 31st, seven in all.
    QCOMPARE(midnights.size(), days);
    for (const TimelineLabel& day : midnights) {
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(day.atMs);
        // Catches a scale that steps by 24 hours of elapsed time: 28 March 2027 has 23 hours in
        // Berlin, so such a step from its midnight would land at 01:00 on the 29th.
        QCOMPARE(when.time(), QTime(0, 0));
        QCOMPARE(day.x, TimelineX(rect, data, day.atMs));
        QCOMPARE(day.text, when.toString(QStringLiteral("ddd d")));
    }
    // Includes the name at the left edge, which is the one most likely to run into its neighbour.
    // Four pixels have to stay free behind each text.
    for (qsizetype i = 1; i < scale.days.size(); ++i)
        QVERIFY(scale.days.at(i).x
            >= scale.days.at(i - 1).x + metrics.horizontalAdvance(scale.days.at(i - 1).text) + 4);

    // The hours: on the hour, a whole number of label steps past midnight,
    // never midnight itself (its day says it), never on top of each other.
    QVERIFY(scale.labelHours >= 1);
    QVERIFY2(scale.labelHours <= mostLabelHours, qPrintable(QString::number(scale.labelHours)));
    // The step has to divide the day, so that the same hours are labelled on every day and the
    // count starts afresh at each midnight.
    QVERIFY(24 % scale.labelHours == 0);
    // A full day has one label fewer than it has steps, since midnight has none. A step of 3 gives
    // 24 / 3 - 1 = 7 for one day, and two fewer are accepted, so at least 5.
    QVERIFY(scale.hours.size() >= days * (24 / scale.labelHours - 1) - 2);
    for (qsizetype i = 0; i < scale.hours.size(); ++i) {
        const TimelineLabel& hour = scale.hours.at(i);
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(hour.atMs);
        QCOMPARE(when.time().minute(), 0);
        QVERIFY(when.time().hour() != 0);
        // Taken from the clock time and not from the time elapsed since midnight, so the labels
        // stay on the same hours on the day the clocks change.
        QCOMPARE(when.time().hour() % scale.labelHours, 0);
        QCOMPARE(hour.text, when.toString(QStringLiteral("HH")));
        QCOMPARE(hour.x, TimelineX(rect, data, hour.atMs));
        if (i > 0)
            QVERIFY(hour.x >= scale.hours.at(i - 1).x + metrics.horizontalAdvance(hour.text) + 4);
    }
    // The ticks: in order, none twice.
    QVERIFY(scale.ticks.size() >= scale.hours.size() + days);
    for (qsizetype i = 1; i < scale.ticks.size(); ++i)
        QVERIFY(scale.ticks.at(i) > scale.ticks.at(i - 1));
}

// The week's picture has its labels: each one's letters are drawn where the
// scale puts it, the days on the first line and the hours on the second.
void tst_HistoryView::paintWeekLabels()
{
    TimelineData data;
    data.toMs = QDateTime(QDate(2027, 1, 20), QTime(15, 20)).toMSecsSinceEpoch();
    data.fromMs = data.toMs - 7 * 24 * 3600 * 1000LL;
    // Only the rows are taken over, because the range was set by hand above. Base is 15 January
    // 2027, 08:00 UTC, which lies inside this week, so there is a bar as well.
    data.rows = BuildTimeline({ Buddy(PresenceEvent::SignOn, 0) }, data.fromMs, data.toMs).rows;
    const QRect rect(0, 0, TimelineNameWidth + 620, TimelineHeaderHeight + 2 * TimelineRowHeight);
    // Not filled beforehand: the test relies on PaintTimeline() covering the whole rectangle,
    // which paintTimeline() checks.
    QImage image(rect.size(), QImage::Format_RGB32);
    TimelineScale scale;
    {
        QPainter painter(&image);
        PaintTimeline(painter, rect, data);
        // Computed while the painter is active and from its own font metrics, so that the places
        // are those the labels were just painted at.
        scale = TimelineScaleFor(rect, data, painter.fontMetrics());
    }
    QVERIFY(scale.days.size() >= 7);
    QVERIFY(!scale.hours.isEmpty());
    const QFontMetrics metrics(QApplication::font());
    // One pixel darker than 160 is enough to count as lettering. The right side is cut at the
    // image's edge, because the last label may reach past it.
    const auto inked = [&image](const QRect& area) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right() && x < image.width(); ++x) {
                if (QColor(image.pixel(x, y)).lightness() < 160)
                    return true;
            }
        }
        return false;
    };
    // The header holds two lines of equal height, the days above and the hours below.
    const int half = TimelineHeaderHeight / 2;
    for (const TimelineLabel& day : scale.days) {
        // Looks from two pixels behind the label's place, over the width of its text and only in
        // the upper half, so an hour's digits cannot pass for a day's name.
        const QRect letters(day.x + 2, 0, metrics.horizontalAdvance(day.text), half);
        QVERIFY2(inked(letters), qPrintable(day.text));
    }
    for (const TimelineLabel& hour : scale.hours) {
        // The same for the lower half, without its last four pixels.
        const QRect letters(hour.x + 2, half, metrics.horizontalAdvance(hour.text), half - 4);
        QVERIFY2(inked(letters), qPrintable(hour.text));
    }
    // Between the labels the header stays blank.
    const TimelineLabel& first = scale.hours.constFirst();
    // The strip starts two pixels behind the end of the first hour's text and is two pixels wide.
    // Finding nothing there shows that the checks above found letters and not a header that is
    // dark throughout.
    const int after = first.x + 2 + metrics.horizontalAdvance(first.text) + 2;
    QVERIFY(!inked(QRect(after, half, 2, half - 4)));
}

void tst_HistoryView::toolTips()
{
    TimelineRow row;
    // An empty row, with neither a sighting nor an online state, is what a buddy from the stored
    // list gets who does not occur in the history.
    QCOMPARE(TimelineRowToolTip(row, End), QStringLiteral("Never seen"));
    row.lastSeenMs = At(100);
    QCOMPARE(
        TimelineRowToolTip(row, End), QStringLiteral("Last seen ") + Local(At(100), "ddd HH:mm"));
    // The earlier sighting stays set: being online has to win over it.
    row.onlineAtEnd = true;
    row.onlineSinceMs = At(0);
    // Two hours, 13 minutes and 59 seconds. The text says 13 minutes, so the seconds are dropped
    // and not rounded up.
    const qint64 now = At(0) + (2 * 60 + 13) * 60 * 1000 + 59 * 1000;
    QCOMPARE(TimelineRowToolTip(row, now),
        QStringLiteral("Online since %1 (2 h 13 min)").arg(Local(At(0), "HH:mm")));
    // Below one hour the hours are left out and not written as zero.
    QCOMPARE(TimelineRowToolTip(row, At(0) + 7 * 60 * 1000),
        QStringLiteral("Online since %1 (7 min)").arg(Local(At(0), "HH:mm")));
}

void tst_HistoryView::toolTipsAtPoints_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QString>("tip");
    // Alice's row and Bob's below it, a second a pixel.
    const auto bars = [](int second, int row) {
        // A point in the middle of a row's height. Row 2 gives a point below both rows.
        return QPoint(TimelineNameWidth + second,
            TimelineHeaderHeight + row * TimelineRowHeight + TimelineRowHeight / 2);
    };
    // The first line of the tip, for the moment under the pointer. A pixel covers a whole second,
    // and 500 ms is its middle. The row's summary follows on the next line.
    const auto moment = [](const char* buddy, int second, const char* state) {
        return QStringLiteral("%1 at %2: %3\n")
            .arg(QLatin1StringView(buddy), Local(At(second) + 500, "ddd HH:mm"),
                QLatin1StringView(state));
    };
    // Alice signed off at 400, before the loss at 500, so the loss does not change when she was
    // last seen.
    const QString alice = QStringLiteral("Last seen ") + Local(At(400), "ddd HH:mm");
    // Bob went offline with the bot's connection, and was back on at 610.
    const QString bob
        = QStringLiteral("Online since ") + Local(At(610), "HH:mm") + QStringLiteral(" (5 min)");
    QTest::newRow("online") << bars(150, 0) << moment("Alice", 150, "online") + alice;
    QTest::newRow("away") << bars(220, 0) << moment("Alice", 220, "away") + alice;
    // Away began at 200 and idle at 250, so both hold at 270.
    QTest::newRow("away and idle") << bars(270, 0) << moment("Alice", 270, "away and idle") + alice;
    // Back at 300 ended the away state; idle lasts until 350.
    QTest::newRow("idle") << bars(320, 0) << moment("Alice", 320, "idle") + alice;
    QTest::newRow("online again") << bars(370, 0) << moment("Alice", 370, "online") + alice;
    QTest::newRow("offline") << bars(450, 0) << moment("Alice", 450, "offline") + alice;
    // Alice had signed off long before 550, but while the bot is not signed on the tip claims
    // nothing, not even that she is still offline.
    QTest::newRow("the bot not signed on")
        << bars(550, 0) << moment("Alice", 550, "not known (the bot was not signed on)") + alice;
    // No gap is open before the first event, so the tip says offline and not unknown.
    QTest::newRow("before any event") << bars(50, 0) << moment("Alice", 50, "offline") + alice;
    QTest::newRow("signed on away") << bars(150, 1) << moment("Bob", 150, "away") + bob;
    QTest::newRow("signed on away, back") << bars(650, 1) << moment("Bob", 650, "online") + bob;
    QTest::newRow("signed on away, the bot not signed on")
        << bars(550, 1) << moment("Bob", 550, "not known (the bot was not signed on)") + bob;
    // Over the names there is no moment to speak of, so only the name and the summary appear.
    QTest::newRow("over a name") << QPoint(5, bars(0, 1).y()) << QStringLiteral("Bob: ") + bob;
    // Three pixels down is the header, which belongs to no buddy.
    QTest::newRow("over the hours") << QPoint(bars(150, 0).x(), 3) << QString();
    QTest::newRow("below the rows") << bars(150, 2) << QString();
}

void tst_HistoryView::toolTipsAtPoints()
{
    using K = PresenceEvent;
    QFETCH(QPoint, at);
    QFETCH(QString, tip);
    // SignOnAs() makes events for Alice only, so Bob's sign-on with the away class is put together
    // here.
    const HistoryEvent bobOnAway
        = HistoryEvent::forBuddy(K::SignOn, At(100), QStringLiteral("MyBot"), QStringLiteral("Bob"),
            NameKey::of(u"Bob"), QStringLiteral("Friends"), 0, 0, QStringLiteral(" OU"), 0);
    // Bob's second span starts with a back event at 610 and no sign-on after the loss: any
    // presence event but a sign-off shows that he is online.
    const TimelineData data = BuildTimeline(
        { Buddy(K::SignOn, 100), bobOnAway, Buddy(K::Away, 200), Buddy(K::Idle, 250),
            Buddy(K::Back, 300), Buddy(K::Unidle, 350), Buddy(K::SignOff, 400),
            Bot(BotEvent::Lost, 500), Bot(BotEvent::SignOn, 600),
            Buddy(K::Back, 610, QStringLiteral("Bob")) },
        Base, End);
    const QRect rect(0, 0, TimelineNameWidth + 1000, TimelineHeaderHeight + 2 * TimelineRowHeight);
    // The present is At(100) plus 14 minutes, which is At(940). Bob has then been online for 330
    // seconds since 610, which the summary gives as 5 min.
    QCOMPARE(TimelineToolTipAt(rect, data, at, At(100) + 14 * 60 * 1000), tip);
}

void tst_HistoryView::dialogLegend()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("history.sqlite"));
    {
        // The block lets go of the store before the dialog reads the same file.
        HistoryStore store;
        QVERIFY(store.open(path, HistoryStore::Access::Write));
        // With no event at all the dialog would show its empty message in place of the panes, so
        // one from a minute ago is stored.
        QVERIFY(store.append({ HistoryEvent::forBuddy(PresenceEvent::SignOn,
            QDateTime::currentMSecsSinceEpoch() - 60'000, QStringLiteral("MyBot"),
            QStringLiteral("Alice"), NameKey::of(u"Alice"), QStringLiteral("Friends"), 0, 0,
            QStringLiteral(" O"), 0) }));
    }
    HistoryDialog dialog(path, nullptr, {});
    QSignalSpy updated(&dialog, &HistoryDialog::updated);
    dialog.show();
    // wait() notices only signals sent after it was called, so the dialog has to report its first
    // read in a later turn of the loop and not from inside show().
    QVERIFY(updated.wait());
    QWidget* legend = dialog.legend();
    QVERIFY(legend);
    QVERIFY(legend->isVisible());
    // Under the picture.
    QVERIFY(legend->mapTo(&dialog, QPoint()).y()
        > dialog.timeline()->parentWidget()->mapTo(&dialog, QPoint()).y());
    // Each colour of the picture with its words, in the tool tips' words.
    QStringList texts;
    QList<QColor> colours;
    const QList<QLabel*> labels = legend->findChildren<QLabel*>();
    // The words and the swatches are both labels and are told apart by object name. findChildren()
    // gives them in the order the legend holds them, so the two lists below match by position.
    for (const QLabel* label : labels) {
        if (label->objectName() == QLatin1StringView("LegendText")) {
            texts << label->text();
        } else {
            // The middle of the swatch, away from any border it may have.
            const QImage swatch = label->pixmap().toImage();
            colours << QColor(swatch.pixel(swatch.width() / 2, swatch.height() / 2));
        }
    }
    QCOMPARE(texts,
        (QStringList { QStringLiteral("Online"), QStringLiteral("Away or idle"),
            QStringLiteral("Offline"), QStringLiteral("Bot not signed on") }));
    QCOMPARE(colours,
        (QList<QColor> { TimelineOnlineColor(), TimelineDimColor(), TimelineBackgroundColor(),
            TimelineOfflineColor() }));
}

void tst_HistoryView::dialogListsAndFilters()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("history.sqlite"));
    // One moment for the ages of the events and for the dialog's clock. Durations such as "3 h 0
    // min" then come out the same however slow the run is.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    constexpr qint64 Minute = 60 * 1000;
    const auto buddy = [now](PresenceEvent kind, qint64 minutesAgo, const QString& name) {
        return HistoryEvent::forBuddy(kind, now - minutesAgo * Minute, QStringLiteral("MyBot"),
            name, NameKey::of(name), QStringLiteral("Friends"), 0, 0, QStringLiteral(" O"), 0);
    };
    {
        HistoryStore store;
        QVERIFY2(store.open(path, HistoryStore::Access::Write), qPrintable(store.errorText()));
        // Carol's two events are 4320 and 4310 minutes old, outside the 1440 minutes of the
        // 24-hour range. The other five are between 200 and 30 minutes old and inside it.
        QVERIFY(store.append({ buddy(PresenceEvent::SignOn, 3 * 24 * 60, QStringLiteral("Carol")),
            buddy(PresenceEvent::SignOff, 3 * 24 * 60 - 10, QStringLiteral("Carol")),
            HistoryEvent::forBot(BotEvent::SignOn, now - 200 * Minute, QStringLiteral("MyBot")),
            buddy(PresenceEvent::SignOn, 180, QStringLiteral("Alice")),
            buddy(PresenceEvent::SignOn, 120, QStringLiteral("Bob")),
            buddy(PresenceEvent::Away, 60, QStringLiteral("Alice")),
            buddy(PresenceEvent::SignOff, 30, QStringLiteral("Bob")) }));
    }

    // The third argument supplies the names of the stored list. Alice is in the history too and
    // must not appear twice; Dave is only in the list.
    HistoryDialog dialog(
        path, nullptr,
        [] {
            return QStringList { QStringLiteral("Alice"), QStringLiteral("Dave") };
        },
        [now] { return now; });
    QSignalSpy updated(&dialog, &HistoryDialog::updated);
    dialog.show();
    QVERIFY(updated.wait());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Brindle history"));
    QCOMPARE(dialog.emptyText(), QString());
    QCOMPARE(dialog.problem(), QString());
    QCOMPARE(dialog.rangeBox()->currentText(), QStringLiteral("24 hours"));

    // Newest first, the last day only, the bot's own events included.
    const QTreeWidget* list = dialog.eventList();
    // The ages from the top are 30, 60, 120, 180 and 200 minutes.
    QCOMPARE(Column(list, 1),
        (QStringList { QStringLiteral("Bob"), QStringLiteral("Alice"), QStringLiteral("Bob"),
            QStringLiteral("Alice"), QStringLiteral("MyBot") }));
    QCOMPARE(Column(list, 2),
        (QStringList { QStringLiteral("signed off"), QStringLiteral("went away"),
            QStringLiteral("signed on"), QStringLiteral("signed on"),
            HistoryEventWords(BotEvent::SignOn) }));
    QCOMPARE(list->topLevelItem(0)->text(0), Local(now - 30 * Minute, "ddd HH:mm"));
    QCOMPARE(list->topLevelItem(0)->text(3), QStringLiteral("Friends"));

    // The timeline: the buddies seen, and the stored list's never seen.
    const auto rows = [&dialog] {
        // Takes the tip as of the end of the range, which is the fixed present.
        QStringList names;
        for (const TimelineRow& row : dialog.timeline()->data().rows)
            names << row.buddy + QStringLiteral(": ")
                    + TimelineRowToolTip(row, dialog.timeline()->data().toMs);
        return names;
    };
    // Alice went away an hour ago but counts as online since her sign-on 180 minutes ago. Carol
    // has no event in the range and is missing from the list above, yet the timeline still knows
    // when she was last seen, from the older events.
    QCOMPARE(rows(),
        (QStringList { QStringLiteral("Alice: Online since %1 (3 h 0 min)")
                           .arg(Local(now - 180 * Minute, "HH:mm")),
            QStringLiteral("Bob: Last seen ") + Local(now - 30 * Minute, "ddd HH:mm"),
            QStringLiteral("Carol: Last seen ")
                + Local(now - (3 * 24 * 60 - 10) * Minute, "ddd HH:mm"),
            QStringLiteral("Dave: Never seen") }));

    // The filter compares the normalized name; the bot's events go.
    dialog.filterBox()->setText(QStringLiteral("AL ICE"));
    // "AL ICE" normalizes to "alice". The result is checked without waiting, so the filter has to
    // work on what is already loaded and not start a new read.
    QCOMPARE(Column(list, 1), (QStringList { QStringLiteral("Alice"), QStringLiteral("Alice") }));
    QCOMPARE(Column(list, 2),
        (QStringList { QStringLiteral("went away"), QStringLiteral("signed on") }));
    QCOMPARE(rows().size(), 1);
    // The timeline's row under the pointer says it as a tool tip: over the
    // name the row's summary, over the bars the state at that moment first.
    HistoryTimeline* timeline = dialog.timeline();
    // A fixed size, so that the points used below do not depend on the layout.
    timeline->resize(600, 200);
    // Sends the event a resting pointer would cause, at the height of the first row, without
    // moving the pointer or waiting for the delay. An event the timeline does not accept gives an
    // empty text.
    const auto tipAt = [timeline](int x) {
        const QPoint at(x, TimelineHeaderHeight + TimelineRowHeight / 2);
        QHelpEvent help(QEvent::ToolTip, at, timeline->mapToGlobal(at));
        return QApplication::sendEvent(timeline, &help) ? QToolTip::text() : QString();
    };
    const QString summary
        = QStringLiteral("Online since %1 (3 h 0 min)").arg(Local(now - 180 * Minute, "HH:mm"));
    QCOMPARE(tipAt(20), QStringLiteral("Alice: ") + summary);
    // Half an hour ago lies inside Alice's away time, which began 60 minutes ago.
    const int awayX = TimelineX(timeline->rect(), timeline->data(), now - 30 * Minute);
    // A day on less than 600 pixels makes each pixel more than 144 seconds wide, so the moment
    // under awayX need not be exactly 30 minutes ago. The expected text therefore starts from the
    // pixel.
    const qint64 moment = TimelineTimeAt(timeline->rect(), timeline->data(), awayX);
    QCOMPARE(tipAt(awayX),
        QStringLiteral("Alice at %1: away\n").arg(Local(moment, "ddd HH:mm")) + summary);
    // The filter applies to the stored list as well: Dave's row goes too.
    dialog.filterBox()->setText(QStringLiteral("nobody"));
    QCOMPARE(list->topLevelItemCount(), 0);
    QCOMPARE(rows().size(), 0);

    // A week shows Carol's days-old events as well.
    dialog.filterBox()->clear();
    dialog.rangeBox()->setCurrentIndex(dialog.rangeBox()->findText(QStringLiteral("7 days")));
    // The five events of the last day and Carol's two. They come from a new read, so the check
    // runs the loop until they are there.
    QTRY_COMPARE(list->topLevelItemCount(), 7);
    // Carol's events are the oldest and stand at the bottom, behind the first five.
    QCOMPARE(
        Column(list, 1).mid(5), (QStringList { QStringLiteral("Carol"), QStringLiteral("Carol") }));
    QCOMPARE(
        dialog.timeline()->data().toMs - dialog.timeline()->data().fromMs, 7 * 24 * 60 * Minute);
}

void tst_HistoryView::dialogFollowsWriter()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("history.sqlite"));
    HistoryWriter writer(path);
    // Opened before the dialog, so there is a file to read even though no event is in it yet.
    QVERIFY(writer.open());
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    HistoryDialog dialog(path, &writer, {}, [now] { return now; });
    QSignalSpy updated(&dialog, &HistoryDialog::updated);
    dialog.show();
    QVERIFY(updated.wait());
    QCOMPARE(dialog.eventList()->topLevelItemCount(), 0);

    // A second before the dialog's fixed clock, so the event falls inside the range it shows.
    writer.record(HistoryEvent::forBuddy(PresenceEvent::SignOn, now - 1000, QStringLiteral("MyBot"),
        QStringLiteral("Alice"), NameKey::of(u"Alice"), QStringLiteral("Friends"), 0, 0, QString(),
        0));
    writer.flush();
    // The dialog hears of the commit from the writer and reads on its own; the test asks for
    // nothing and only lets the loop run.
    QTRY_COMPARE(Column(dialog.eventList(), 1), QStringList { QStringLiteral("Alice") });
    QCOMPARE(dialog.timeline()->data().rows.size(), 1);
    QVERIFY(dialog.timeline()->data().rows.at(0).onlineAtEnd);
}

// The file is read only while the dialog is shown; then only what the bot
// committed since is read and put on top, never the whole file again.
void tst_HistoryView::dialogReadsOnlyWhileShown()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("history.sqlite"));
    HistoryWriter writer(path);
    QVERIFY(writer.open());
    QSignalSpy written(&writer, &HistoryWriter::written);
    // Not const: each recorded event moves it on by a millisecond. The events then have distinct,
    // rising times, and the dialog's clock, which refers to the same variable, keeps up with them.
    qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Returns only when the writer has reported a new commit, or false when the wait runs out.
    // Without that the counters below could be read before the dialog had anything to react to.
    const auto record = [&writer, &written, &now](PresenceEvent kind, const QString& name) {
        const qsizetype before = written.size();
        writer.record(HistoryEvent::forBuddy(kind, ++now, QStringLiteral("MyBot"), name,
            NameKey::of(name), QStringLiteral("Friends"), 0, 0, QString(), 0));
        return QTest::qWaitFor([&] { return written.size() > before; });
    };
    HistoryDialog dialog(path, &writer, {}, [&now] { return now; });
    QSignalSpy updated(&dialog, &HistoryDialog::updated);

    // Hidden: the bot's commits cost the dialog nothing.
    QVERIFY(record(PresenceEvent::SignOn, QStringLiteral("Alice")));
    QVERIFY(record(PresenceEvent::SignOn, QStringLiteral("Bob")));
    // Two commits have gone by. Neither kind of read may have happened, nor an update been
    // announced.
    QCOMPARE(dialog.wholeReads(), 0);
    QCOMPARE(dialog.laterReads(), 0);
    QCOMPARE(updated.size(), 0);

    dialog.show();
    QVERIFY(updated.wait());
    // One whole read picks up both events recorded while the dialog was hidden.
    QCOMPARE(dialog.wholeReads(), 1);
    QCOMPARE(Column(dialog.eventList(), 1),
        (QStringList { QStringLiteral("Bob"), QStringLiteral("Alice") }));
    // The items already listed stay: the new ones are put on top of them.
    QTreeWidgetItem* alice = dialog.eventList()->topLevelItem(1);

    // Shown: each commit is read from the last event seen on.
    QVERIFY(record(PresenceEvent::Away, QStringLiteral("Alice")));
    // Waiting for each event to be listed before the next one is recorded keeps the two commits
    // apart.
    QTRY_COMPARE(dialog.eventList()->topLevelItemCount(), 3);
    QVERIFY(record(PresenceEvent::SignOff, QStringLiteral("Bob")));
    QTRY_COMPARE(dialog.eventList()->topLevelItemCount(), 4);
    QCOMPARE(Column(dialog.eventList(), 2),
        (QStringList { QStringLiteral("signed off"), QStringLiteral("went away"),
            QStringLiteral("signed on"), QStringLiteral("signed on") }));
    // The same item object, pushed down from place 1 to place 3. A list built anew would hold
    // other objects with the same text.
    QCOMPARE(dialog.eventList()->topLevelItem(3), alice);
    QCOMPARE(dialog.wholeReads(), 1);
    QVERIFY(dialog.laterReads() >= 1);
    // At most one read for each of the two commits.
    QVERIFY(dialog.laterReads() <= 2);
    // The timeline follows: Bob is gone, Alice is away.
    const TimelineData& data = dialog.timeline()->data();
    // Alice's row comes first by name. Away still counts as online at the end, while Bob has
    // signed off.
    QCOMPARE(data.rows.size(), 2);
    QVERIFY(data.rows.at(0).onlineAtEnd);
    QVERIFY(!data.rows.at(1).onlineAtEnd);
    // Bob's sign-off was the last event recorded, so its time is the present value of now.
    QCOMPARE(data.rows.at(1).lastSeenMs, std::optional<qint64>(now));

    // Closed: nothing is read until it is shown again.
    dialog.close();
    // Kept from before the next commits, because the exact count is left open above.
    const int laterReads = dialog.laterReads();
    QVERIFY(record(PresenceEvent::SignOn, QStringLiteral("Carol")));
    QVERIFY(record(PresenceEvent::SignOn, QStringLiteral("Bob")));
    QCOMPARE(dialog.wholeReads(), 1);
    QCOMPARE(dialog.laterReads(), laterReads);
    dialog.show();
    QVERIFY(updated.wait());
    // Showing the dialog again reads the range from the start and does not continue from the last
    // event seen. The four events from before and the two recorded meanwhile make six.
    QCOMPARE(dialog.wholeReads(), 2);
    QCOMPARE(dialog.eventList()->topLevelItemCount(), 6);
    QCOMPARE(dialog.eventList()->topLevelItem(0)->text(1), QStringLiteral("Bob"));
}

// A file with no presence in it says so in place of empty panes.
void tst_HistoryView::dialogEmptyState_data()
{
    // An empty name means that no file is made, and -1 days that no event is stored in it. The
    // 30-day row shows that the message depends on the whole file and not on the chosen range.
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("daysAgo");
    QTest::addColumn<bool>("empty");
    QTest::newRow("no file") << QString() << qint64(-1) << true;
    QTest::newRow("no events") << QStringLiteral("history.sqlite") << qint64(-1) << true;
    QTest::newRow("an event today") << QStringLiteral("history.sqlite") << qint64(0) << false;
    QTest::newRow("an event before the range")
        << QStringLiteral("history.sqlite") << qint64(30) << false;
}

void tst_HistoryView::dialogEmptyState()
{
    QFETCH(QString, file);
    QFETCH(qint64, daysAgo);
    QFETCH(bool, empty);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("history.sqlite"));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Only whether the name is empty matters; the path is the same in every row.
    if (!file.isEmpty()) {
        HistoryStore store;
        QVERIFY(store.open(path, HistoryStore::Access::Write));
        if (daysAgo >= 0) {
            // The extra second keeps an event of "0 days ago" just before the present. daysAgo is
            // 64 bits wide and makes the whole product so: 30 days are 2,592,000,000 ms, more than
            // an int holds.
            QVERIFY(store.append({ HistoryEvent::forBuddy(PresenceEvent::SignOff,
                now - daysAgo * 24 * 3600 * 1000 - 1000, QStringLiteral("MyBot"),
                QStringLiteral("Alice"), NameKey::of(u"Alice"), QStringLiteral("Friends"), 0, 0,
                QString(), 0) }));
        }
    }
    HistoryDialog dialog(path, nullptr, {}, [now] { return now; });
    QSignalSpy updated(&dialog, &HistoryDialog::updated);
    dialog.show();
    QVERIFY(updated.wait());
    if (empty) {
        QVERIFY2(dialog.emptyText().startsWith(QStringLiteral("No presence recorded yet")),
            qPrintable(dialog.emptyText()));
        // The message takes the place of both panes, so they have to be hidden and not just empty.
        QVERIFY(!dialog.eventList()->isVisible());
        QVERIFY(!dialog.timeline()->isVisible());
    } else {
        QCOMPARE(dialog.emptyText(), QString());
        QVERIFY(dialog.eventList()->isVisible());
        QVERIFY(dialog.timeline()->isVisible());
        // Also holds for the 30-day-old event: outside the range it still gives Alice a row, with
        // her last sighting.
        QCOMPARE(dialog.timeline()->data().rows.size(), 1);
    }
}

void tst_HistoryView::dialogWithoutFile()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    HistoryDialog dialog(folder.filePath(QStringLiteral("missing.sqlite")), nullptr,
        [] { return QStringList { QStringLiteral("Dave") }; });
    QSignalSpy updated(&dialog, &HistoryDialog::updated);
    dialog.show();
    // The dialog has to report the end of a read that failed as well, or this wait would run out.
    QVERIFY(updated.wait());
    QVERIFY(!dialog.problem().isEmpty());
    QCOMPARE(dialog.eventList()->topLevelItemCount(), 0);
    // The stored list does not come from the file, so Dave keeps his row beside the reported
    // problem.
    QCOMPARE(dialog.timeline()->data().rows.size(), 1);
    QCOMPARE(
        TimelineRowToolTip(dialog.timeline()->data().rows.at(0), 0), QStringLiteral("Never seen"));
}

void tst_HistoryView::windowMenu()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const WindowOptions options = OptionsIn(folder);
    // OptionsIn() only names the folder, so it is made before the window gets the options.
    QVERIFY(QDir().mkpath(options.programFolder));
    frmAIM window(options);

    QStringList menus;
    for (QAction* action : window.findChild<QMenuBar*>(QStringLiteral("MenuBar"))->actions())
        menus << action->text();
    QCOMPARE(menus,
        (QStringList { QStringLiteral("&Notify"), QStringLiteral("&Edit"),
            QStringLiteral("Hi&story"), QStringLiteral("&Help") }));

    QAction* show = window.findChild<QAction*>(QStringLiteral("ShowHistory"));
    QVERIFY(show);
    QCOMPARE(show->text(), QStringLiteral("&Show history..."));
    // The dialog is made by the first use of the menu entry and not together with the window.
    QVERIFY(!window.findChild<HistoryDialog*>());
    show->trigger();
    HistoryDialog* dialog = window.findChild<HistoryDialog*>();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    // The window has to stay usable while the history is open.
    QVERIFY(!dialog->isModal());
    dialog->close();
    show->trigger();
    // Closing only hides the dialog and the entry shows the same one again. The pointer taken
    // above stays good for the last check because of that.
    QCOMPARE(window.findChildren<HistoryDialog*>().size(), 1);
    QVERIFY(dialog->isVisible());
}

// A HistoryDays that is no number of days is said in the status line and
// removes nothing; the events are still recorded.
void tst_HistoryView::windowHistoryDays_data()
{
    QTest::addColumn<QByteArray>("days");
    QTest::addColumn<bool>("bad");
    // How many of the two stored events, 500 days and one day old, are left once the window has
    // opened the history. Only a valid limit of 30 days removes the older one.
    QTest::addColumn<int>("eventsLeft");
    QTest::newRow("30 days") << QByteArray("30") << false << 1;
    QTest::newRow("0 keeps everything") << QByteArray("0") << false << 2;
    QTest::newRow("negative") << QByteArray("-5") << true << 2;
    QTest::newRow("a word") << QByteArray("thirty") << true << 2;
    QTest::newRow("a fraction") << QByteArray("7.5") << true << 2;
    // Digits only, but above 2,147,483,647, so it has to count as no number and not wrap round to
    // some other limit.
    QTest::newRow("past an int") << QByteArray("99999999999") << true << 2;
}

void tst_HistoryView::windowHistoryDays()
{
    QFETCH(QByteArray, days);
    QFETCH(bool, bad);
    QFETCH(int, eventsLeft);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const WindowOptions options = OptionsIn(folder);
    QVERIFY(QDir().mkpath(options.programFolder));
    QFile settings(options.programFolder + QStringLiteral("/Config.ini"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    // Written into the program folder, where the window finds it by itself, since the options name
    // no settings file.
    settings.write("[General]\r\nHistoryDays=" + days + "\r\n");
    settings.close();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // 64 bits wide, because 500 of these are 43,200,000,000 ms.
    const qint64 day = 24 * 3600 * 1000;
    // Opens the file anew for each count and so sees what is really stored. A file that cannot be
    // opened or read gives -1, which matches no row and makes the check below try again.
    const auto countEvents = [&options] {
        HistoryStore store;
        int count = 0;
        if (!store.open(options.historyFile, HistoryStore::Access::Read)
            || !store.readEvents({}, 0, [&count](const HistoryEvent&) { ++count; }))
            return -1;
        return count;
    };
    {
        // The events are stored and the store is let go before the window exists.
        HistoryStore store;
        QVERIFY(store.open(options.historyFile, HistoryStore::Access::Write));
        QVERIFY(store.append(
            { HistoryEvent::forBot(BotEvent::SignOn, now - 500 * day, QStringLiteral("MyBot")),
                HistoryEvent::forBot(BotEvent::SignOn, now - day, QStringLiteral("MyBot")) }));
    }

    frmAIM window(options);
    // The window opens the history only once the loop runs, which this check sees to.
    QTRY_COMPARE(countEvents(), eventsLeft);
    // Compared with bad and not just required, so a valid number has to leave the message out. The
    // text in the file is quoted as it stands.
    QCOMPARE(window.statusText().startsWith(QStringLiteral("Settings: HistoryDays is \"")
                 + QString::fromLatin1(days) + QLatin1Char('"')),
        bad);
}

// The history's file is no part of the first frame: building the window
// leaves it alone, and it is opened once the window is shown, or at the
// first turn of the loop for a window not shown. The session's events that
// come before are recorded all the same.
void tst_HistoryView::windowOpensHistoryAfterFirstFrame_data()
{
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("eventsFirst");
    QTest::newRow("shown") << true << false;
    QTest::newRow("not shown") << false << false;
    QTest::newRow("events before the first turn") << false << true;
}

void tst_HistoryView::windowOpensHistoryAfterFirstFrame()
{
    QFETCH(bool, shown);
    QFETCH(bool, eventsFirst);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    WindowOptions options = OptionsIn(folder);
    QVERIFY(QDir().mkpath(options.programFolder));
    // The window's session owns the socket; this pointer only lets the test play the server. It is
    // declared before the window and is good for as long as the window keeps the socket.
    test::FakeSocket* socket = nullptr;
    options.socketFactory = [&socket] {
        auto made = std::make_unique<test::FakeSocket>();
        socket = made.get();
        return std::unique_ptr<Socket>(std::move(made));
    };

    frmAIM window(options);
    QVERIFY(!QFile::exists(options.historyFile));
    // The socket is made while the window is built, so the server's frames can be fed in without a
    // turn of the loop.
    QVERIFY(socket);
    QStringList expected;
    if (eventsFirst) {
        // Signed on and a buddy's sign-on, all before the loop turns once.
        QVERIFY(window.session().login(
            QStringLiteral("My Bot"), QStringLiteral("pw"), QStringLiteral("127.0.0.1")));
        // The server numbers its frames one after another, here from 0. The lambda holds the
        // counter by reference, so it goes on from call to call.
        quint16 seq = 0;
        const auto serverSends = [&](const QByteArray& payload, qint32 type = FlapData) {
            socket->receive(test::FlapFrame(type, seq++, payload));
        };
        // The order of a real sign-on: the opening frame in its own frame type, the sign-on
        // message, the buddy list with its groups, and then Bob coming online.
        serverSends(test::canned::ServerSignOn(), FlapSignOn);
        serverSends(test::canned::SignOnMessage());
        serverSends(test::canned::ConfigFriends());
        serverSends(test::canned::UpdateBobOnline());
        // The bot's own sign-on comes first, then Bob's. The other rows expect an empty list,
        // which means a history file without events.
        expected = QStringList { HistoryEventKeyword(BotEvent::SignOn),
            HistoryEventKeyword(PresenceEvent::SignOn) };
    }
    if (shown) {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    // A missing or unreadable file gives "(no file)" and not an empty list. The rows without
    // events can therefore pass only once the window has really created the file.
    const auto stored = [&options] {
        HistoryStore store;
        QStringList kinds;
        if (!QFile::exists(options.historyFile)
            || !store.open(options.historyFile, HistoryStore::Access::Read)
            || !store.readEvents(
                {}, 0, [&kinds](const HistoryEvent& e) { kinds << HistoryEventKeyword(e.kind()); }))
            return QStringList { QStringLiteral("(no file)") };
        return kinds;
    };
    // For a window that is not shown, this check is what gives the loop its first turn, and the
    // history opens during it.
    QTRY_COMPARE(stored(), expected);
}

// Makes a QApplication before the tests run, which the windows, fonts and tool tips here need.
QTEST_MAIN(tst_HistoryView)
#include "tst_historyview.moc"
