// The lines of --history and --last-seen: times in UTC and in local time
// (a zone with summer time set for the test), every event's words and JSON
// keys, and JSON strings that survive any name the server sends.
#include "history/historyformat.h"

#include <ctime>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace brindle;

// QTest passes the column values through Qt's meta-type system, so both types are declared to it.
// The macro specialises a Qt template and has to stand outside any namespace, hence the full
// names.
Q_DECLARE_METATYPE(brindle::HistoryEvent)
Q_DECLARE_METATYPE(brindle::BuddyLastSeen)

namespace {

// 2026-12-16T20:30:05.123Z: 21:30:05 in Central Europe (winter).
constexpr qint64 Winter = 1797453005123;
// 2026-07-01T10:00:00.000Z: 12:00:00 in Central Europe (summer).
constexpr qint64 Summer = 1782900000000;

} // namespace

// QTest calls each slot whose name ends in _data to fill a table, then runs the slot of the plain
// name once per row. The local times expected in the rows hold only under the zone that
// initTestCase() sets before any of them runs.
class TestHistoryFormat : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void times_data();
    void times();
    void jsonString_data();
    void jsonString();
    void eventLines_data();
    void eventLines();
    void lastSeenLines_data();
    void lastSeenLines();
};

void TestHistoryFormat::initTestCase()
{
    // The zone is given as a rule, so no installed zone data is needed. The sign is turned round:
    // CET-1 is one hour ahead of UTC. Summer time runs from the last Sunday of March to the last
    // Sunday of October, 03:00. The C library takes up the changed variable with tzset().
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    ::tzset();
}

void TestHistoryFormat::times_data()
{
    QTest::addColumn<qint64>("timeMs");
    QTest::addColumn<QString>("utc");
    QTest::addColumn<QString>("local");

    QTest::newRow("winter") << Winter << QStringLiteral("2026-12-16T20:30:05.123Z")
                            << QStringLiteral("2026-12-16 21:30:05");
    QTest::newRow("summer") << Summer << QStringLiteral("2026-07-01T10:00:00.000Z")
                            << QStringLiteral("2026-07-01 12:00:00");
    // One millisecond before local midnight: 21:59:59.999 UTC plus two summer hours is
    // 23:59:59.999. The local text cuts the milliseconds off; rounding them would show 00:00:00 of
    // the next day.
    QTest::newRow("the local day before UTC's")
        << qint64(1782856799999) << QStringLiteral("2026-06-30T21:59:59.999Z")
        << QStringLiteral("2026-06-30 23:59:59");
    // Zero is a time like any other and not a mark for "none". January has winter time, so local
    // time is one hour ahead.
    QTest::newRow("the epoch") << qint64(0) << QStringLiteral("1970-01-01T00:00:00.000Z")
                               << QStringLiteral("1970-01-01 01:00:00");
}

void TestHistoryFormat::times()
{
    QFETCH(qint64, timeMs);
    QTEST(IsoUtcTime(timeMs), "utc");
    QTEST(LocalTimeText(timeMs), "local");
}

void TestHistoryFormat::jsonString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("json");

    QTest::newRow("plain") << QStringLiteral("Alice Smith") << QStringLiteral("\"Alice Smith\"");
    QTest::newRow("empty") << QStringLiteral("") << QStringLiteral("\"\"");
    QTest::newRow("quote and backslash")
        << QStringLiteral("a\"b\\c") << QStringLiteral("\"a\\\"b\\\\c\"");
    QTest::newRow("line breaks and tab")
        << QStringLiteral("a\nb\rc\td") << QStringLiteral("\"a\\nb\\rc\\td\"");
    // The last character is a NUL inside the string, so the text has to be taken by its length and
    // not up to a terminator. 0x1f is the last code before the space, the end of the range JSON
    // wants escaped.
    QTest::newRow("other control characters")
        << QString(QStringLiteral("a") + QChar(0x01) + QChar(0x1f) + QChar(0))
        << QStringLiteral("\"a\\u0001\\u001f\\u0000\"");
    // JSON allows these two unescaped. They are escaped all the same, so that no reader takes them
    // for the end of a line.
    QTest::newRow("JavaScript's line separators")
        << QString(QChar(0x2028) + QStringLiteral("x") + QChar(0x2029))
        << QStringLiteral("\"\\u2028x\\u2029\"");
    QTest::newRow("letters beyond ASCII as they are")
        << QStringLiteral("Zoë 😀") << QStringLiteral("\"Zoë 😀\"");
    QTest::newRow("a slash needs nothing") << QStringLiteral("a/b") << QStringLiteral("\"a/b\"");
}

void TestHistoryFormat::jsonString()
{
    QFETCH(QString, text);
    QTEST(JsonString(text), "json");
    // A JSON reader gets the text back.
    QJsonParseError error {};
    // QJsonDocument holds an object or an array at its top, so the bare string is wrapped as the
    // value of "v" before it is parsed.
    const QJsonDocument document = QJsonDocument::fromJson(
        (QStringLiteral("{\"v\":") + JsonString(text) + QLatin1Char('}')).toUtf8(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(document.object().value(QStringLiteral("v")).toString(), text);
}

void TestHistoryFormat::eventLines_data()
{
    QTest::addColumn<HistoryEvent>("event");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("json");

    const QString bot = QStringLiteral("MyBot");
    const QString alice = QStringLiteral("Alice Smith");
    const QString friends = QStringLiteral("Friends");
    // The six rows differ in these columns only: words go into the text line, keyword into the
    // JSON line. All other fields are the same, so a failing row points at its kind.
    const struct {
        const char* row;
        PresenceEvent kind;
        const char* words;
        const char* keyword;
    } buddyKinds[] = {
        { "signed on", PresenceEvent::SignOn, "signed on", "signon" },
        { "signed off", PresenceEvent::SignOff, "signed off", "signoff" },
        { "away", PresenceEvent::Away, "went away", "away" },
        { "back", PresenceEvent::Back, "is back", "back" },
        { "idle", PresenceEvent::Idle, "went idle", "idle" },
        { "no longer idle", PresenceEvent::Unidle, "is no longer idle", "unidle" },
    };
    for (const auto& row : buddyKinds) {
        // The text line has local time, buddy, words and group with two spaces between them, and
        // leaves out the bot and the numbers. The JSON is compared as a string, so the order of
        // its keys counts too. Idle is 12 for all six kinds: the line prints what the event holds,
        // whatever its kind.
        QTest::newRow(row.row)
            << HistoryEvent::forBuddy(row.kind, Winter, bot, alice, NameKey::of(alice), friends,
                   1797450000, 12, QStringLiteral(" OU"), 2)
            << QStringLiteral("2026-12-16 21:30:05  Alice Smith  ") + QString::fromLatin1(row.words)
                + QStringLiteral("  Friends")
            << QStringLiteral("{\"time\":\"2026-12-16T20:30:05.123Z\",\"bot\":\"MyBot\","
                              "\"buddy\":\"Alice Smith\",\"group\":\"Friends\",\"event\":\"")
                + QString::fromLatin1(row.keyword)
                + QStringLiteral("\",\"signon_time\":1797450000,\"idle\":12,\"class\":\" OU\","
                                 "\"messages\":2}");
    }
    const struct {
        const char* row;
        BotEvent kind;
        const char* words;
        const char* keyword;
    } botKinds[] = {
        { "bot signed on", BotEvent::SignOn, "bot signed on", "bot_signon" },
        { "bot lost the connection", BotEvent::Lost, "bot lost the connection", "bot_lost" },
        { "bot logged out", BotEvent::Logout, "bot logged out", "bot_logout" },
    };
    for (const auto& row : botKinds) {
        // In the text line of a bot event the bot's name stands where the buddy's would. The JSON
        // line keeps the same nine keys as a buddy's, with null for those a bot event has no value
        // for.
        QTest::newRow(row.row) << HistoryEvent::forBot(row.kind, Summer,
            bot) << QStringLiteral("2026-07-01 12:00:00  MyBot  ") + QString::fromLatin1(row.words)
                               << QStringLiteral("{\"time\":\"2026-07-01T10:00:00.000Z\",\"bot\":"
                                                 "\"MyBot\",\"buddy\":null,\"group\":null,"
                                                 "\"event\":\"")
                + QString::fromLatin1(row.keyword)
                + QStringLiteral("\",\"signon_time\":null,\"idle\":null,\"class\":null,"
                                 "\"messages\":null}");
    }
    // A null group or class becomes null in the JSON, while a number that is 0 stays 0. The text
    // line ends after the words, with no spaces left over for the missing group.
    QTest::newRow("no group")
        << HistoryEvent::forBuddy(PresenceEvent::SignOn, Summer, bot, alice, NameKey::of(alice),
               QString(), 0, 0, QString(), 0)
        << QStringLiteral("2026-07-01 12:00:00  Alice Smith  signed on")
        << QStringLiteral("{\"time\":\"2026-07-01T10:00:00.000Z\",\"bot\":\"MyBot\","
                          "\"buddy\":\"Alice Smith\",\"group\":null,\"event\":\"signon\","
                          "\"signon_time\":0,\"idle\":0,\"class\":null,\"messages\":0}");
    // The text line turns the line break into a space, so one event can't look like two. The JSON
    // line loses nothing: it escapes the break and the quote.
    QTest::newRow("a line break in a name stays on one line")
        << HistoryEvent::forBuddy(PresenceEvent::SignOff, Summer, bot,
               QStringLiteral("Eve\nfake line"), NameKey::of(u"Eve\nfake line"),
               QStringLiteral("G\"1"), 0, 0, QStringLiteral(" O"), 0)
        << QStringLiteral("2026-07-01 12:00:00  Eve fake line  signed off  G\"1")
        << QStringLiteral("{\"time\":\"2026-07-01T10:00:00.000Z\",\"bot\":\"MyBot\","
                          "\"buddy\":\"Eve\\nfake line\",\"group\":\"G\\\"1\",\"event\":"
                          "\"signoff\",\"signon_time\":0,\"idle\":0,\"class\":\" O\","
                          "\"messages\":0}");
}

void TestHistoryFormat::eventLines()
{
    QFETCH(HistoryEvent, event);
    QTEST(HistoryTextLine(event), "text");
    QTEST(HistoryJsonLine(event), "json");
    QJsonParseError error {};
    // Parsing the line as well catches a mistake made both in the code and in the expected string,
    // which the comparison above would let through.
    QJsonDocument::fromJson(HistoryJsonLine(event).toUtf8(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
}

void TestHistoryFormat::lastSeenLines_data()
{
    QTest::addColumn<BuddyLastSeen>("seen");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("json");

    QTest::newRow("online")
        << BuddyLastSeen(QStringLiteral("Alice Smith"), true, std::nullopt)
        << QStringLiteral("Alice Smith  online now")
        << QStringLiteral("{\"buddy\":\"Alice Smith\",\"online\":true,\"last_seen\":null}");
    // One stored time gives both forms: local in the text line, UTC with milliseconds in the JSON
    // line.
    QTest::newRow("last seen") << BuddyLastSeen(QStringLiteral("Bob"), false, Winter)
                               << QStringLiteral("Bob  last seen 2026-12-16 21:30:05")
                               << QStringLiteral("{\"buddy\":\"Bob\",\"online\":false,"
                                                 "\"last_seen\":\"2026-12-16T20:30:05.123Z\"}");
}

void TestHistoryFormat::lastSeenLines()
{
    QFETCH(BuddyLastSeen, seen);
    QTEST(LastSeenTextLine(seen), "text");
    QTEST(LastSeenJsonLine(seen), "json");
}

// The guiless main needs no display. The include after it brings in moc's output, which has to see
// the class defined in this source file.
QTEST_GUILESS_MAIN(TestHistoryFormat)
#include "tst_historyformat.moc"
