// Quiet hours on a clock the test sets: the value as the settings write it,
// whether a moment is in them and when they end, across midnight and the
// changes to and from summer time; and the summaries of the messages they
// held, by recipient, at their end.
#include "notify/quietsummary.h"

#include <QDateTime>
#include <QtTest>

using namespace brindle;

namespace {

// A moment written with its offset: "2027-03-28T03:00+02:00".
qint64 At(const char* text)
{
    const QDateTime at = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    if (!at.isValid())
        qFatal("not a moment: %s", text);
    return at.toMSecsSinceEpoch();
}

QuietHours Hours(const char* text)
{
    const QuietHoursChoice choice = ParseQuietHours(QString::fromLatin1(text));
    if (!choice.hours)
        qFatal("not quiet hours: %s", text);
    return *choice.hours;
}

const QTimeZone Berlin("Europe/Berlin");
const QTimeZone NewYork("America/New_York");

} // namespace

class TestQuietHours : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void holdsAndEnds_data();
    void holdsAndEnds();
    void summaries();
    void summaryOfAnEarlierNight();
};

void TestQuietHours::parse_data()
{
    QTest::addColumn<QString>("text");
    // The value written back, empty for none.
    QTest::addColumn<QString>("hours");
    QTest::addColumn<QString>("error");
    const QString form = QStringLiteral(
        "QuietHours is \"%1\", not a start and an end as HH:MM-HH:MM (such as 23:00-07:00)");
    const auto row = [](const char* name, const char* text, const char* hours, QString error) {
        QTest::newRow(name) << QString::fromLatin1(text) << QString::fromLatin1(hours) << error;
    };
    row("across midnight", "23:00-07:00", "23:00-07:00", {});
    row("within a day", "12:30-13:45", "12:30-13:45", {});
    row("one-digit hours, blanks", " 7:05 - 9:00 ", "07:05-09:00", {});
    row("to midnight", "22:00-00:00", "22:00-00:00", {});
    row("empty: none", "", "", {});
    row("blanks: none", "   ", "", {});
    row("hour 24", "23:00-24:00", "", form.arg(QStringLiteral("23:00-24:00")));
    row("minute 60", "23:60-07:00", "", form.arg(QStringLiteral("23:60-07:00")));
    row("no minutes", "23-7", "", form.arg(QStringLiteral("23-7")));
    row("one end", "23:00", "", form.arg(QStringLiteral("23:00")));
    row("words", "nights", "", form.arg(QStringLiteral("nights")));
    row("three-digit hour", "123:00-07:00", "", form.arg(QStringLiteral("123:00-07:00")));
    row("same start and end", "07:00-07:00", "",
        QStringLiteral(
            "QuietHours is \"07:00-07:00\": the quiet hours start and end at the same time"));
}

void TestQuietHours::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, hours);
    QFETCH(QString, error);
    const QuietHoursChoice choice = ParseQuietHours(text);
    QCOMPARE(choice.error, error);
    QCOMPARE(choice.hours ? choice.hours->text() : QString(), hours);
}

void TestQuietHours::holdsAndEnds_data()
{
    QTest::addColumn<QTimeZone>("zone");
    QTest::addColumn<QString>("hours");
    QTest::addColumn<qint64>("at");
    // The end of the quiet hours that hold the moment; 0: it is outside them.
    QTest::addColumn<qint64>("end");
    const auto row = [](const char* name, const QTimeZone& zone, const char* hours, const char* at,
                         const char* end) {
        QTest::newRow(name) << zone << QString::fromLatin1(hours) << At(at)
                            << (end ? At(end) : qint64(0));
    };
    // Berlin: summer time from 2027-03-28 02:00 (to 03:00), back on
    // 2027-10-31 03:00 (to 02:00). New York: 2027-03-14 and 2027-11-07.
    const char* night = "23:00-07:00";
    row("evening, before", Berlin, night, "2027-01-04T22:59:59+01:00", nullptr);
    row("at the start", Berlin, night, "2027-01-04T23:00:00+01:00", "2027-01-05T07:00:00+01:00");
    row("after midnight", Berlin, night, "2027-01-05T03:00:00+01:00", "2027-01-05T07:00:00+01:00");
    row("the last moment", Berlin, night, "2027-01-05T06:59:59.999+01:00",
        "2027-01-05T07:00:00+01:00");
    row("at the end", Berlin, night, "2027-01-05T07:00:00+01:00", nullptr);
    row("midday", Berlin, night, "2027-01-05T12:00:00+01:00", nullptr);
    row("within a day", Berlin, "12:30-13:45", "2027-01-05T13:00:00+01:00",
        "2027-01-05T13:45:00+01:00");
    row("within a day, the night after", Berlin, "12:30-13:45", "2027-01-05T01:00:00+01:00",
        nullptr);
    row("to midnight", Berlin, "22:00-00:00", "2027-01-05T23:30:00+01:00",
        "2027-01-06T00:00:00+01:00");
    row("to summer time", Berlin, night, "2027-03-27T23:30:00+01:00", "2027-03-28T07:00:00+02:00");
    row("to summer time, after the change", Berlin, night, "2027-03-28T03:30:00+02:00",
        "2027-03-28T07:00:00+02:00");
    row("from summer time", Berlin, night, "2027-10-30T23:30:00+02:00",
        "2027-10-31T07:00:00+01:00");
    row("from summer time, the hour again", Berlin, night, "2027-10-31T02:30:00+01:00",
        "2027-10-31T07:00:00+01:00");
    // The start skipped by the change: they start with it.
    row("a start skipped, before", Berlin, "02:30-06:00", "2027-03-28T01:59:59+01:00", nullptr);
    row("a start skipped, at the change", Berlin, "02:30-06:00", "2027-03-28T03:00:00+02:00",
        "2027-03-28T06:00:00+02:00");
    // The end skipped: they end with the change.
    row("an end skipped", Berlin, "22:00-02:30", "2027-03-28T01:59:00+01:00",
        "2027-03-28T03:00:00+02:00");
    row("an end skipped, after", Berlin, "22:00-02:30", "2027-03-28T03:00:00+02:00", nullptr);
    // The end shown twice: the first time ends them, the hour again does
    // not start them anew.
    row("an end twice, the first", Berlin, "01:00-02:30", "2027-10-31T02:15:00+02:00",
        "2027-10-31T02:30:00+02:00");
    row("an end twice, between", Berlin, "01:00-02:30", "2027-10-31T02:45:00+02:00", nullptr);
    row("an end twice, the hour again", Berlin, "01:00-02:30", "2027-10-31T02:15:00+01:00",
        nullptr);
    row("New York, from summer time", NewYork, "22:00-06:00", "2027-11-06T22:00:00-04:00",
        "2027-11-07T06:00:00-05:00");
    row("New York, to summer time", NewYork, "22:00-06:00", "2027-03-14T01:30:00-05:00",
        "2027-03-14T06:00:00-04:00");
    row("UTC", QTimeZone::utc(), night, "2027-01-04T23:30:00Z", "2027-01-05T07:00:00Z");
}

void TestQuietHours::holdsAndEnds()
{
    QFETCH(QTimeZone, zone);
    QFETCH(QString, hours);
    QFETCH(qint64, at);
    QFETCH(qint64, end);
    QVERIFY(zone.isValid());
    const QuietHours quiet = *ParseQuietHours(hours).hours;
    QCOMPARE(quiet.holds(at, zone), end != 0);
    QCOMPARE(quiet.endAfter(at, zone).value_or(0), end);
}

// Each recipient gets one summary of what was held for it, at the end of
// the quiet hours that held it, and the lines are taken out once.
void TestQuietHours::summaries()
{
    const QuietHours night = Hours("23:00-07:00");
    const QuietHours noon = Hours("12:00-13:00");
    QuietSummaries held;
    held.hold(HeldLine(QStringLiteral("alice"), QStringLiteral("Bob"), night,
                  QStringLiteral("Bob signed on"), At("2027-01-04T23:10:00+01:00"))
                  .stored(1),
        Berlin);
    held.hold(HeldLine(QStringLiteral("carol"), QStringLiteral("Bob"), night,
                  QStringLiteral("Bob signed on"), At("2027-01-04T23:10:00+01:00"))
                  .stored(2),
        Berlin);
    // The same recipient as written otherwise; in memory alone (no number).
    held.hold(HeldLine(QStringLiteral("Alice "), QStringLiteral("Dan"), night,
                  QStringLiteral("Dan went <b>away</b>"), At("2027-01-05T02:00:00+01:00")),
        Berlin);
    // Read again from the store: held once.
    held.hold(HeldLine(QStringLiteral("alice"), QStringLiteral("Bob"), night,
                  QStringLiteral("Bob signed on"), At("2027-01-04T23:10:00+01:00"))
                  .stored(1),
        Berlin);
    // Held by other quiet hours, which end later.
    held.hold(HeldLine(QStringLiteral("alice"), QStringLiteral("Eve"), noon,
                  QStringLiteral("Eve signed on"), At("2027-01-05T12:30:00+01:00"))
                  .stored(5),
        Berlin);
    QCOMPARE(held.size(), 4);

    const qint64 morning = At("2027-01-05T07:00:00+01:00");
    QCOMPARE(held.nextEnd(At("2027-01-05T03:00:00+01:00")), morning);
    QVERIFY(held.takeDue(morning - 1).isEmpty());
    QCOMPARE(held.size(), 4);

    const QList<QuietSummary> due = held.takeDue(morning);
    const QList<QuietSummary> expected {
        { QStringLiteral("alice"), QStringLiteral("23:00-07:00"),
            QStringLiteral("While you were away (23:00-07:00), 2 events:"),
            { QStringLiteral("Bob signed on"), QStringLiteral("Dan went <b>away</b>") }, { 1 } },
        { QStringLiteral("carol"), QStringLiteral("23:00-07:00"),
            QStringLiteral("While you were away (23:00-07:00), 1 event:"),
            { QStringLiteral("Bob signed on") }, { 2 } },
    };
    QCOMPARE(due, expected);
    // Told once.
    QVERIFY(held.takeDue(morning + 1).isEmpty());
    QCOMPARE(held.size(), 1);
    const qint64 afternoon = At("2027-01-05T13:00:00+01:00");
    QCOMPARE(held.nextEnd(morning), afternoon);
    QCOMPARE(
        held.takeDue(afternoon).value(0).lines, QStringList { QStringLiteral("Eve signed on") });
    QCOMPARE(held.size(), 0);
    QCOMPARE(held.nextEnd(afternoon), std::nullopt);
}

// Lines read back after a restart on a later night, in quiet hours again:
// their own quiet hours ended long ago, so they go at once; a line whose
// quiet hours cannot be read goes at once too.
void TestQuietHours::summaryOfAnEarlierNight()
{
    QuietSummaries held;
    held.hold(HeldLine(QStringLiteral("alice"), QStringLiteral("Bob"), Hours("23:00-07:00"),
                  QStringLiteral("Bob signed on"), At("2027-01-04T23:10:00+01:00"))
                  .stored(7),
        Berlin);
    held.hold(WaitingItem(WaitingKind::SummaryLine, QStringLiteral("alice"), QStringLiteral("Dan"),
                  QStringLiteral("garbled"), At("2027-01-05T23:30:00+01:00"))
                  .stored(8),
        Berlin);
    const qint64 nextNight = At("2027-01-05T23:30:00+01:00");
    QCOMPARE(held.nextEnd(nextNight), std::nullopt);
    const QList<QuietSummary> due = held.takeDue(nextNight);
    QCOMPARE(due.size(), 2);
    QCOMPARE(due.at(0).lines, QStringList { QStringLiteral("Bob signed on") });
    QCOMPARE(due.at(0).ids, QList<qint64> { 7 });
    QCOMPARE(due.at(1).ids, QList<qint64> { 8 });
    QCOMPARE(due.at(1).firstLine, QStringLiteral("While you were away, 1 event:"));
    QCOMPARE(due.at(1).lines, QStringList { QStringLiteral("garbled") });
}

QTEST_GUILESS_MAIN(TestQuietHours)
#include "tst_quiethours.moc"
