// The history file: its tables and their versions, every kind of event
// stored with its fields, the readings the command line makes, removal of
// old events.
#include "history/historystore.h"
#include "history/historywriter.h"
#include "history/waitingfile.h"
#include "historytestdb.h"
#include "support/testfiles.h"

#include <latch>
#include <thread>

#include <QTemporaryDir>
#include <QTest>

using namespace brindle;
using brindle::test::RawDb;
using brindle::test::Utc;

Q_DECLARE_METATYPE(brindle::HistoryEvent)
Q_DECLARE_METATYPE(brindle::BuddyLastSeen)
Q_DECLARE_METATYPE(brindle::WaitingItem)

namespace {

// Group, sign-on time, idle time, class and messages are fixed, so two calls with the same
// arguments give equal events. Tests rely on this when they build the expected event anew. The
// normalized name is derived from buddy, so different spellings share one key.
HistoryEvent Buddy(PresenceEvent kind, qint64 timeMs, const QString& buddy,
    const QString& bot = QStringLiteral("MyBot"))
{
    return HistoryEvent::forBuddy(kind, timeMs, bot, buddy, NameKey::of(buddy),
        QStringLiteral("Friends"), 1700000000, 0, QStringLiteral(" O"), 0);
}

HistoryEvent Bot(BotEvent kind, qint64 timeMs, const QString& bot = QStringLiteral("MyBot"))
{
    return HistoryEvent::forBot(kind, timeMs, bot);
}

// Without a buddy the key is empty, which selects the events of all buddies and of the bots; the
// lowest qint64 leaves the time open.
QList<HistoryEvent> ReadAll(HistoryStore& store, const QString& buddy = {},
    qint64 since = std::numeric_limits<qint64>::min())
{
    QList<HistoryEvent> events;
    if (!store.readEvents(NameKey::of(buddy), since,
            [&events](const HistoryEvent& event) { events.append(event); })) {
        // A failed reading adds an event at time -1 with the error text as its bot, so the
        // caller's comparison fails and the events shown carry the reason.
        events.append(HistoryEvent::forBot(BotEvent::Lost, -1, store.errorText()));
    }
    return events;
}

// The tables of the first version, as it wrote them.
const char* const VersionOneTables[] = {
    "CREATE TABLE events (id INTEGER PRIMARY KEY, time_ms INTEGER NOT NULL, bot TEXT NOT NULL,"
    " event INTEGER NOT NULL, buddy TEXT, buddy_norm TEXT, grp TEXT, signon_time INTEGER,"
    " idle INTEGER, class TEXT, messages INTEGER)",
    "CREATE INDEX events_time ON events (time_ms)",
    "INSERT INTO events (time_ms, bot, event, buddy, buddy_norm, grp, signon_time, idle, class,"
    " messages) VALUES (1000, 'MyBot', 1, 'Alice Smith', 'alicesmith', 'Friends', 900, 0, ' O', 1)",
    "INSERT INTO events (time_ms, bot, event) VALUES (2000, 'MyBot', 8)",
    "PRAGMA user_version=1",
};

// A text as an SQL literal: NULL for a null one.
QString Literal(const QString& text)
{
    // NULL and '' have to stay apart, as the migration test compares them. A quote is doubled, so
    // O'Brien becomes 'O''Brien'. replace() changes the string in place, hence the copy.
    return text.isNull() ? QStringLiteral("NULL")
                         : QLatin1Char('\'')
            + QString(text).replace(QStringLiteral("'"), QStringLiteral("''")) + QLatin1Char('\'');
}

// The numbers of a bot event are not set; they go into the table as NULL and not as 0.
template <typename Number> QString Literal(const std::optional<Number>& value)
{
    return value ? QString::number(*value) : QStringLiteral("NULL");
}

// The insert of the second version's tables for event, under the code
// given (a later version's kind, say).
QString VersionTwoInsert(const HistoryEvent& event, int code)
{
    // All ten values go into one arg() call, which fills the places in a single pass. With chained
    // calls a value that holds "%2" would itself be filled in. The code comes as its own argument,
    // so a row can carry a number that PresenceEvent doesn't have.
    return QStringLiteral("INSERT INTO events (time_ms, bot, event, buddy, buddy_norm, grp, "
                          "signon_time, idle, class, messages) VALUES (%1, %2, %3, %4, %5, %6, "
                          "%7, %8, %9, %10)")
        .arg(QString::number(event.timeMs()), Literal(event.bot()), QString::number(code),
            Literal(event.buddy()), Literal(event.buddyNormalized()), Literal(event.group()),
            Literal(event.signOnTime()), Literal(event.idleMinutes()), Literal(event.userClass()),
            Literal(event.queuedMessages()));
}

// Every field of every event, in the order the listings read them: one
// line each, nulls told from empty texts. from: the events' table and what
// it is joined with.
QList<QVariant> EveryField(RawDb& raw, const QString& from)
{
    // quote() writes the word NULL for a null. Without it one null would make the whole joined
    // text null. Idle event 5 of migrated() reads: 5 300 5 'MyBot' 'Bob' 'bob' NULL NULL 5 NULL
    // NULL. The columns are named without a table, so the same text serves the old single table
    // and the join of the new ones.
    return raw.column(QStringLiteral("SELECT quote(id) || ' ' || quote(time_ms) || ' ' || "
                                     "quote(event) || ' ' || quote(bot) || ' ' || quote(buddy) "
                                     "|| ' ' || quote(buddy_norm) || ' ' || quote(grp) || ' ' || "
                                     "quote(signon_time) || ' ' || quote(idle) || ' ' || "
                                     "quote(class) || ' ' || quote(messages) FROM ")
        + from + QStringLiteral(" ORDER BY time_ms, id"));
}

} // namespace

// The tests work on files in temporary directories of their own, so none depends on another or on
// the order they run in. Most write through HistoryStore and then look at the result through a
// second store or through RawDb, which runs plain SQL on the same file. Slots ending in _data
// supply the rows for the slot of the plain name.
class TestHistoryStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void newFile();
    void newFileMadeTwiceAtOnce();
    void upgrade_data();
    void upgrade();
    void migrated();
    void refused_data();
    void refused();
    void everyKind_data();
    void everyKind();
    void selection_data();
    void selection();
    void removeOlder_data();
    void removeOlder();
    void lastSeen_data();
    void lastSeen();
    void waitingFromVersionThree();
    void waiting_data();
    void waiting();
};

void TestHistoryStore::newFile()
{
    const QTemporaryDir dir;
    // Neither state nor brindle exists yet, so open() has to make two levels of directories, and
    // the modes of both are checked below.
    const QString path = dir.path() + QStringLiteral("/state/brindle/history.sqlite");
    HistoryStore store;
    QVERIFY2(store.open(path, HistoryStore::Access::Write), qPrintable(store.errorText()));
    QCOMPARE(store.fileVersion(), HistoryStore::SchemaVersion);
    QCOMPARE(test::ModeOf(path), mode_t(0600));
    QCOMPARE(test::ModeOf(dir.path() + QStringLiteral("/state/brindle")), mode_t(0700));
    QCOMPARE(test::ModeOf(dir.path() + QStringLiteral("/state")), mode_t(0700));
    // The write makes sure there is a log to check. The check has to come before close(), because
    // SQLite deletes the log when the last connection to the file closes.
    QVERIFY(store.append({ Buddy(PresenceEvent::SignOn, 1, QStringLiteral("Alice")) }));
    // The log beside the file is as private as the file.
    QCOMPARE(test::ModeOf(path + QStringLiteral("-wal")), mode_t(0600));
    store.close();

    RawDb raw(path);
    // WAL mode is recorded in the database file, so a fresh connection reports what the store had
    // set.
    QCOMPARE(raw.value(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    // The list is exact: an index more fails too, even one SQLite makes by itself for a UNIQUE
    // constraint, since those are listed in sqlite_master as well.
    QCOMPARE(raw.column(QStringLiteral(
                 "SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name")),
        (QList<QVariant> { QStringLiteral("events_who"), QStringLiteral("names_buddy") }));
}

void TestHistoryStore::newFileMadeTwiceAtOnce()
{
    // Two bots started together on a history file that does not exist yet:
    // both make it, one of them makes the tables, and both write into it.
    const QTemporaryDir dir;
    // Whether the two get in each other's way depends on timing, so it is tried 40 times, each
    // time on a file that isn't there yet.
    for (int round = 0; round < 40; ++round) {
        const QString path = dir.path() + QStringLiteral("/h%1.sqlite").arg(round);
        QString errors[2];
        // Neither thread goes on before both have arrived, which brings the two open() calls as
        // close together as possible.
        std::latch start(2);
        // Each thread has a store, and so a connection, of its own and writes only its own error
        // slot. The main thread reads the slots after join(), so they need no lock, and the QTest
        // checks stay in the main thread.
        const auto bot = [&path, &start](QString* error) {
            HistoryStore store;
            start.arrive_and_wait();
            if (!store.open(path, HistoryStore::Access::Write)
                || !store.append({ Bot(BotEvent::SignOn, 1) })) {
                *error = store.errorText();
            }
        };
        std::thread first(bot, &errors[0]);
        std::thread second(bot, &errors[1]);
        first.join();
        second.join();
        QVERIFY2(errors[0].isEmpty(), qPrintable(errors[0]));
        QVERIFY2(errors[1].isEmpty(), qPrintable(errors[1]));
        HistoryStore reader;
        QVERIFY(reader.open(path, HistoryStore::Access::Read));
        QCOMPARE(reader.fileVersion(), HistoryStore::SchemaVersion);
        // Both events are there, so neither start made the tables over the other's row.
        QCOMPARE(ReadAll(reader).size(), 2);
    }
}

void TestHistoryStore::upgrade_data()
{
    QTest::addColumn<bool>("versionOne");
    QTest::newRow("an empty file") << false;
    QTest::newRow("a file of the first version") << true;
}

void TestHistoryStore::upgrade()
{
    QFETCH(bool, versionOne);
    const QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/history.sqlite");
    // SQLite takes a file of no bytes for an empty database with user_version 0. The first row of
    // the table leaves it at that, the second builds the old tables in it.
    QVERIFY(test::WriteFileBytes(path, {}));
    if (versionOne) {
        RawDb raw(path);
        for (const char* statement : VersionOneTables) {
            QVERIFY2(raw.exec(QString::fromLatin1(statement)), statement);
        }
    }
    HistoryStore store;
    QVERIFY2(store.open(path, HistoryStore::Access::Write), qPrintable(store.errorText()));
    QCOMPARE(store.fileVersion(), HistoryStore::SchemaVersion);
    // The new event spells the name in lower case. Both spellings have the key alicesmith, so the
    // reading below finds the old event and the new one together.
    QVERIFY(store.append({ Buddy(PresenceEvent::SignOff, 3000, QStringLiteral("alice smith")) }));
    const QList<HistoryEvent> events = ReadAll(store, QStringLiteral("alicesmith"));
    QCOMPARE(events.size(), versionOne ? 2 : 1);
    if (versionOne) {
        // The old events keep every field.
        QCOMPARE(events.at(0),
            HistoryEvent::forBuddy(PresenceEvent::SignOn, 1000, QStringLiteral("MyBot"),
                QStringLiteral("Alice Smith"), NameKey::of(u"Alice Smith"),
                QStringLiteral("Friends"), 900, 0, QStringLiteral(" O"), 1));
        // Over all events the times are 1000, 2000 and 3000, which puts the old bot event second.
        // The reading for one buddy leaves it out.
        QCOMPARE(ReadAll(store).at(1),
            HistoryEvent::forBot(BotEvent::Lost, 2000, QStringLiteral("MyBot")));
    }
    store.close();

    // One buddy over time is read through the names' index and the events
    // of its rows, not a scan of the events.
    RawDb raw(path);
    const QString plan = raw.plan(
        QStringLiteral("SELECT * FROM events e JOIN names n ON n.id = e.who WHERE n.buddy_norm "
                       "= 'x' AND e.time_ms >= 0 ORDER BY e.time_ms, e.id"));
    // SQLite names the index it uses in the plan. Both names have to be there: the first finds the
    // buddy's rows in names, the second the events that point to them.
    QVERIFY2(plan.contains(QStringLiteral("USING INDEX names_buddy")), qPrintable(plan));
    QVERIFY2(plan.contains(QStringLiteral("USING INDEX events_who")), qPrintable(plan));
}

void TestHistoryStore::migrated()
{
    // A file of the second version, the names in every row, is brought to
    // the names' own table in place: every event keeps its number, time,
    // code and fields, and the readings answer as before.
    const QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/history.sqlite");
    const QString mine = QStringLiteral("MyBot");
    const QString other = QStringLiteral("OtherBot");
    // Each pair is an event and the code stored for it. The rows are inserted in this order into
    // an empty table, so the entry at index i gets the number i + 1; the checks of numbers further
    // down count on it.
    const QList<std::pair<HistoryEvent, int>> stored {
        { Bot(BotEvent::SignOn, 100), 7 },
        { Buddy(PresenceEvent::SignOn, 200, QStringLiteral("Alice Smith")), 1 },
        // The same moment, another spelling, another class.
        { HistoryEvent::forBuddy(PresenceEvent::Away, 200, mine, QStringLiteral("ALICE SMITH"),
              NameKey::of(u"ALICE SMITH"), QStringLiteral("Friends"), 1700000000, 0,
              QStringLiteral(" OU"), 2),
            3 },
        // Stored out of time order, in an empty group.
        { HistoryEvent::forBuddy(PresenceEvent::SignOn, 150, mine, QStringLiteral("Bob"),
              NameKey::of(u"Bob"), QStringLiteral(""), 1700000000, 0, QStringLiteral(" O"), 0),
            1 },
        // No group, no class, no numbers.
        { HistoryEvent::fromStored(HistoryEventKind(PresenceEvent::Idle), 300, mine,
              QStringLiteral("Bob"), QStringLiteral("bob"), QString(), std::nullopt, 5, QString(),
              std::nullopt),
            5 },
        // A kind a later version knows: kept, left out of the readings.
        { Buddy(PresenceEvent::Back, 350, QStringLiteral("Bob")), 42 },
        { Bot(BotEvent::Lost, 400), 8 },
        { Buddy(PresenceEvent::SignOn, 450, QStringLiteral("Carol"), other), 1 },
        { Bot(BotEvent::Logout, 500, other), 9 },
    };
    QList<QVariant> before;
    {
        RawDb raw(path);
        for (const char* statement : VersionOneTables) {
            if (QByteArray(statement).startsWith("INSERT")) {
                continue;
            }
            QVERIFY2(raw.exec(QString::fromLatin1(statement)), statement);
        }
        QVERIFY(
            raw.exec(QStringLiteral("CREATE INDEX events_buddy ON events (buddy_norm, time_ms)")));
        for (const auto& [event, code] : stored) {
            QVERIFY(raw.exec(VersionTwoInsert(event, code)));
        }
        QVERIFY(raw.exec(QStringLiteral("PRAGMA user_version=2")));
        // Taken before the upgrade and compared with the same listing after it. The block then
        // closes the raw connection before a store opens the file.
        before = EveryField(raw, QStringLiteral("events"));
        QCOMPARE(before.size(), stored.size());
    }

    // The readings, the same before the file is brought up to date (a
    // reader writes nothing) and after.
    QList<HistoryEvent> inTime;
    // By time this is 100, 150, 200, 200, 300, 400, 450, 500. Index 3 moves forward because Bob's
    // event at 150 was stored late; 1 and 2 share a time and keep their stored order; 5 has the
    // unknown code 42 and is left out.
    for (const int i : { 0, 3, 1, 2, 4, 6, 7, 8 }) {
        inTime.append(stored.at(i).first);
    }
    // Alice's last event is at 200, in the later stored spelling of the tie, and her bot lost its
    // connection at 400, so she was seen until then. Carol's bot is the other one: its logout at
    // 500 ends her time online, and MyBot's loss has no part in it.
    const QList<BuddyLastSeen> lastSeen { { QStringLiteral("ALICE SMITH"), false, 400 },
        // Bob's last event is of the later kind: not online after it.
        { QStringLiteral("Bob"), false, 350 }, { QStringLiteral("Carol"), false, 500 } };
    const QByteArray bytes = test::FileBytes(path);
    {
        // Opened for reading, the store has to answer from the second version's tables as they
        // are. The bytes compared after the block show that it did not upgrade the file on the
        // way.
        HistoryStore reader;
        QVERIFY2(reader.open(path, HistoryStore::Access::Read), qPrintable(reader.errorText()));
        QCOMPARE(ReadAll(reader), inTime);
        QCOMPARE(ReadAll(reader, QStringLiteral("alicesmith")),
            (QList<HistoryEvent> { stored.at(1).first, stored.at(2).first }));
        QCOMPARE(reader.lastSeen(), std::optional(lastSeen));
    }
    QCOMPARE(test::FileBytes(path), bytes);

    HistoryStore store;
    QVERIFY2(store.open(path, HistoryStore::Access::Write), qPrintable(store.errorText()));
    QCOMPARE(store.fileVersion(), HistoryStore::SchemaVersion);
    {
        // This second connection looks at the file while the store still has it open, so it sees
        // what the upgrade has committed.
        RawDb raw(path);
        // Written anew: no page left free.
        QCOMPARE(raw.value(QStringLiteral("PRAGMA freelist_count")).toInt(), 0);
        // Both tables have an id, so the inner select picks the event's and hands on the column
        // names of the old table. The listing can then be compared with the one from before, text
        // for text.
        QCOMPARE(EveryField(raw,
                     QStringLiteral("(SELECT e.id AS id, time_ms, event, bot, buddy, buddy_norm, "
                                    "grp, signon_time, idle, class, messages FROM events e "
                                    "JOIN names n ON n.id = e.who)")),
            before);
        // The names of the nine events, each set once: two bots, and six
        // of buddies (Alice in two spellings, Bob in three groups).
        QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM names")).toInt(), 8);
        // The indexes of the old layout, events_time and events_buddy, have to be gone.
        QCOMPARE(raw.column(QStringLiteral(
                     "SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name")),
            (QList<QVariant> { QStringLiteral("events_who"), QStringLiteral("names_buddy") }));
    }

    // Oldest first, ties in the order stored, the later version's kind left out.
    QCOMPARE(ReadAll(store), inTime);
    QCOMPARE(ReadAll(store, QStringLiteral("alicesmith")),
        (QList<HistoryEvent> { stored.at(1).first, stored.at(2).first }));
    // Bob has events at 150, 300 and 350. The first is before 200 and the last has the unknown
    // code, which leaves the one at index 4.
    QCOMPARE(
        ReadAll(store, QStringLiteral("bob"), 200), QList<HistoryEvent> { stored.at(4).first });
    // Numbers above 3 are asked for, with no limit on the time. Number 6 is missing because it is
    // the row with code 42; the gap shows that the rows kept their numbers through the upgrade.
    QList<qint64> after;
    QVERIFY(store.readEventsAfter(std::numeric_limits<qint64>::min(), 3,
        [&after](qint64 id, const HistoryEvent&) { after.append(id); }));
    QCOMPARE(after, (QList<qint64> { 4, 5, 7, 8, 9 }));
    QCOMPARE(store.lastSeen(), std::optional(lastSeen));
    // The return value tells whether the reading worked. The answer comes through the pointer, as
    // an optional, so a buddy without events can be told from a failure.
    std::optional<BuddyLastSeen> carol;
    QVERIFY(store.lastSeenOf(NameKey::of(u"carol"), &carol));
    QCOMPARE(carol, std::optional(BuddyLastSeen(QStringLiteral("Carol"), false, 500)));

    // New events take the names already there, or new ones.
    QVERIFY(store.append({ Buddy(PresenceEvent::SignOff, 600, QStringLiteral("Alice Smith")),
        Buddy(PresenceEvent::SignOn, 700, QStringLiteral("Dave")) }));
    // Her two events from the old file and the new one at 600 are found together, under rows of
    // names made by the upgrade.
    QCOMPARE(ReadAll(store, QStringLiteral("alicesmith")).size(), 3);
    store.close();
    RawDb raw(path);
    // The sign-off finds Alice's bot, spelling and group already in names and adds nothing there;
    // Dave adds one row to the eight.
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM names")).toInt(), 9);
    QCOMPARE(raw.value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
}

void TestHistoryStore::refused_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QString>("reason");

    // The version number alone has to decide here: there is a table named events, but 99 is above
    // the highest version the store knows.
    QTest::newRow("written by a later version")
        << QStringList { QStringLiteral("CREATE TABLE events (id INTEGER PRIMARY KEY)"),
               QStringLiteral("PRAGMA user_version=99") }
        << QStringLiteral("newer version");
    // This file has user_version 0, just as an empty one does. The foreign table is what tells
    // them apart; taken for empty, it would get the history's tables added to it.
    QTest::newRow("another program's database")
        << QStringList { QStringLiteral("CREATE TABLE notes (text TEXT)"),
               QStringLiteral("INSERT INTO notes VALUES ('mine')") }
        << QStringLiteral("not a Brindle history file");
}

void TestHistoryStore::refused()
{
    QFETCH(QStringList, statements);
    QFETCH(QString, reason);
    const QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/history.sqlite");
    {
        RawDb raw(path);
        for (const QString& statement : statements) {
            QVERIFY(raw.exec(statement));
        }
    }
    const QByteArray before = test::FileBytes(path);
    // Write comes first, as it is the access that could change the file. Both have to give the
    // same reason, name the path and leave the store closed.
    for (const HistoryStore::Access access :
        { HistoryStore::Access::Write, HistoryStore::Access::Read }) {
        HistoryStore store;
        QVERIFY(!store.open(path, access));
        QVERIFY2(store.errorText().contains(reason), qPrintable(store.errorText()));
        QVERIFY2(store.errorText().contains(path), qPrintable(store.errorText()));
        QVERIFY(!store.isOpen());
    }
    // Nothing was written into it.
    QCOMPARE(test::FileBytes(path), before);
    // WAL mode is recorded in the file's header, so turning it on before the version was checked
    // would have changed the bytes compared above as well.
    QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
}

void TestHistoryStore::everyKind_data()
{
    QTest::addColumn<HistoryEvent>("event");
    QTest::addColumn<bool>("buddyColumns");
    // The code the file stores: never another one for the same event.
    QTest::addColumn<int>("code");

    const QString bot = QStringLiteral("My Bot");
    const QString alice = QStringLiteral("Alice Smith");
    const QString group = QStringLiteral("Co-workers");
    // Each row adds one more millisecond to this time, so a time cut to whole seconds on its way
    // through the file would be noticed.
    const qint64 t = Utc("2026-12-16T20:30:05.123Z");
    QTest::newRow("signed on") << HistoryEvent::forBuddy(PresenceEvent::SignOn, t, bot, alice,
        NameKey::of(alice), group, 1765916000, 0, QStringLiteral(" O"), 1)
                               << true << 1;
    QTest::newRow("signed off") << HistoryEvent::forBuddy(PresenceEvent::SignOff, t + 1, bot, alice,
        NameKey::of(alice), group, 1765916000, 0, QStringLiteral(" O"), 0)
                                << true << 2;
    QTest::newRow("away") << HistoryEvent::forBuddy(PresenceEvent::Away, t + 2, bot, alice,
        NameKey::of(alice), group, 1765916000, 0, QStringLiteral(" OU"), 2)
                          << true << 3;
    QTest::newRow("back") << HistoryEvent::forBuddy(PresenceEvent::Back, t + 3, bot, alice,
        NameKey::of(alice), group, 1765916000, 0, QStringLiteral(" O"), 0)
                          << true << 4;
    QTest::newRow("idle") << HistoryEvent::forBuddy(PresenceEvent::Idle, t + 4, bot, alice,
        NameKey::of(alice), group, 1765916000, 17, QStringLiteral("AO"), 0)
                          << true << 5;
    // The only buddy row without a group: a null text has to come back as null and not as an empty
    // one.
    QTest::newRow("no longer idle") << HistoryEvent::forBuddy(PresenceEvent::Unidle, t + 5, bot,
        alice, NameKey::of(alice), QString(), 1765916000, 0, QStringLiteral("AO"), 0)
                                    << true << 6;
    QTest::newRow("bot signed on")
        << HistoryEvent::forBot(BotEvent::SignOn, t + 6, bot) << false << 7;
    QTest::newRow("bot lost the connection")
        << HistoryEvent::forBot(BotEvent::Lost, t + 7, bot) << false << 8;
    QTest::newRow("bot logged out")
        << HistoryEvent::forBot(BotEvent::Logout, t + 8, bot) << false << 9;
}

void TestHistoryStore::everyKind()
{
    QFETCH(HistoryEvent, event);
    QFETCH(bool, buddyColumns);
    QFETCH(int, code);
    const QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/history.sqlite");
    {
        // The store is gone before the reader opens the file, so the event compared comes from the
        // disk and through another connection.
        HistoryStore store;
        QVERIFY(store.open(path, HistoryStore::Access::Write));
        QVERIFY(store.append({ event }));
    }
    HistoryStore reader;
    QVERIFY2(reader.open(path, HistoryStore::Access::Read), qPrintable(reader.errorText()));
    QCOMPARE(ReadAll(reader), QList<HistoryEvent> { event });

    RawDb raw(path);
    // The expected codes are written out in the rows. Files already stored hold these numbers, so
    // renumbering the enum has to fail here even though the event would still be read back equal.
    QCOMPARE(raw.value(QStringLiteral("SELECT event FROM events")).toInt(), code);
    QCOMPARE(raw.value(QStringLiteral("SELECT time_ms FROM events")).toLongLong(), event.timeMs());
    // The stored code is the kind's own number.
    QCOMPARE(raw.value(QStringLiteral("SELECT event FROM events")).toInt(), event.kind().code());
    const QString names = QStringLiteral("FROM events e JOIN names n ON n.id = e.who");
    QCOMPARE(
        raw.value(QStringLiteral("SELECT n.bot ") + names).toString(), QStringLiteral("My Bot"));
    // toString() gives an empty text for a null too; ifnull() puts a word in its place, so a bot
    // event stored with '' would not pass.
    QCOMPARE(raw.value(QStringLiteral("SELECT ifnull(n.buddy_norm, '(null)') ") + names).toString(),
        buddyColumns ? QStringLiteral("alicesmith") : QStringLiteral("(null)"));
    // The result is 1 only if all three are null, as for a bot event. The buddy row without a
    // group still gives 0, because its buddy is set.
    QCOMPARE(raw.value(QStringLiteral("SELECT n.buddy IS NULL AND n.grp IS NULL AND "
                                      "e.signon_time IS NULL ")
                    + names)
                 .toInt(),
        buddyColumns ? 0 : 1);
    // Nothing but the event's own fields is kept: the names once, in a
    // table of their own.
    QCOMPARE(raw.column(QStringLiteral("SELECT name FROM pragma_table_info('events')")).size(), 7);
    QCOMPARE(raw.column(QStringLiteral("SELECT name FROM pragma_table_info('names')")).size(), 6);
}

void TestHistoryStore::selection_data()
{
    QTest::addColumn<QString>("buddy");
    QTest::addColumn<qint64>("since");
    QTest::addColumn<QStringList>("expected");

    const qint64 any = std::numeric_limits<qint64>::min();
    // Bob comes before Alice at 200 because he was stored first; the name has no part in the
    // order.
    QTest::newRow("everything, oldest first, ties in the order stored")
        << QString() << any
        << QStringList { QStringLiteral("100 bot_signon"), QStringLiteral("200 Bob"),
               QStringLiteral("200 Alice Smith"), QStringLiteral("300 Bob"),
               QStringLiteral("400 ALICE SMITH"), QStringLiteral("500 bot_lost") };
    QTest::newRow("one buddy, every spelling")
        << QStringLiteral("alicesmith") << any
        << QStringList { QStringLiteral("200 Alice Smith"), QStringLiteral("400 ALICE SMITH") };
    QTest::newRow("a buddy without events") << QStringLiteral("nobody") << any << QStringList {};
    QTest::newRow("from a moment on, the moment included")
        << QString() << qint64(300)
        << QStringList { QStringLiteral("300 Bob"), QStringLiteral("400 ALICE SMITH"),
               QStringLiteral("500 bot_lost") };
    // The limit of 201 is one millisecond after her first event, which therefore drops out, while
    // the one at 400 stays.
    QTest::newRow("one buddy from a moment on") << QStringLiteral(
        "alicesmith") << qint64(201) << QStringList { QStringLiteral("400 ALICE SMITH") };
}

void TestHistoryStore::selection()
{
    QFETCH(QString, buddy);
    QFETCH(qint64, since);
    const QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/history.sqlite");
    HistoryStore store;
    QVERIFY(store.open(path, HistoryStore::Access::Write));
    // Stored out of time order, as two bots sharing a file could.
    QVERIFY(store.append({ Buddy(PresenceEvent::SignOn, 400, QStringLiteral("ALICE SMITH")),
        Buddy(PresenceEvent::SignOn, 200, QStringLiteral("Bob")),
        Buddy(PresenceEvent::SignOn, 200, QStringLiteral("Alice Smith")),
        Bot(BotEvent::SignOn, 100), Buddy(PresenceEvent::SignOff, 300, QStringLiteral("Bob")),
        Bot(BotEvent::Lost, 500) }));
    QStringList got;
    // An event is put down as its time and, for a bot's, the keyword, otherwise the buddy's name
    // as it was spelled. The expected lists can then show order and spelling in one text.
    for (const HistoryEvent& event : ReadAll(store, buddy, since)) {
        got.append(QString::number(event.timeMs()) + QLatin1Char(' ')
            + (IsBotEvent(event.kind()) ? HistoryEventKeyword(event.kind()) : event.buddy()));
    }
    QTEST(got, "expected");
}

void TestHistoryStore::removeOlder_data()
{
    QTest::addColumn<qint64>("cutoff");
    QTest::addColumn<qint64>("removed");
    QTest::addColumn<QList<qint64>>("kept");

    // The cutoff is the time of the oldest event itself, which stays: only times below it are
    // removed.
    QTest::newRow("nothing older") << qint64(100) << qint64(0) << QList<qint64> { 100, 200, 300 };
    QTest::newRow("strictly older only") << qint64(200) << qint64(1) << QList<qint64> { 200, 300 };
    QTest::newRow("everything") << qint64(301) << qint64(3) << QList<qint64> {};
}

void TestHistoryStore::removeOlder()
{
    QFETCH(qint64, cutoff);
    QFETCH(QList<qint64>, kept);
    const QTemporaryDir dir;
    HistoryStore store;
    QVERIFY(store.open(dir.path() + QStringLiteral("/h.sqlite"), HistoryStore::Access::Write));
    QVERIFY(store.append({ Bot(BotEvent::SignOn, 100),
        Buddy(PresenceEvent::SignOn, 200, QStringLiteral("a")), Bot(BotEvent::Logout, 300) }));
    // A failed removal gives -1, a count no row expects. QTEST fetches the column "removed" by
    // itself, which is why it is not among the QFETCH lines.
    QTEST(store.removeOlderThan(cutoff).value_or(-1), "removed");
    QList<qint64> got;
    for (const HistoryEvent& event : ReadAll(store)) {
        got.append(event.timeMs());
    }
    QCOMPARE(got, kept);
}

void TestHistoryStore::lastSeen_data()
{
    QTest::addColumn<QList<HistoryEvent>>("events");
    QTest::addColumn<QList<BuddyLastSeen>>("expected");

    const QString alice = QStringLiteral("Alice");
    const QString bob = QStringLiteral("Bob");
    QTest::newRow("online") << QList<HistoryEvent> { Bot(BotEvent::SignOn, 10),
        Buddy(PresenceEvent::SignOn, 20, alice) }
                            << QList<BuddyLastSeen> { { alice, true, std::nullopt } };
    // Bob is online with nothing but an idle event: a buddy needs no sign-on in the file, as any
    // event other than a sign-off shows that he was there.
    QTest::newRow("away and idle are online")
        << QList<HistoryEvent> { Buddy(PresenceEvent::SignOn, 20, alice),
               Buddy(PresenceEvent::Away, 30, alice), Buddy(PresenceEvent::Idle, 40, bob) }
        << QList<BuddyLastSeen> { { alice, true, std::nullopt }, { bob, true, std::nullopt } };
    // The loss at 40 comes after she had left, so it doesn't move the time from 30.
    QTest::newRow("signed off") << QList<HistoryEvent> { Buddy(PresenceEvent::SignOn, 20, alice),
        Buddy(PresenceEvent::SignOff, 30, alice), Bot(BotEvent::Lost, 40) }
                                << QList<BuddyLastSeen> { { alice, false, 30 } };
    // The connection ended twice after her sign-on, at 50 and at 70. The first end counts, since
    // the bot saw nothing of her after it.
    QTest::newRow("online when the connection was lost")
        << QList<HistoryEvent> { Buddy(PresenceEvent::SignOn, 20, alice), Bot(BotEvent::Lost, 50),
               Bot(BotEvent::SignOn, 60), Bot(BotEvent::Logout, 70) }
        << QList<BuddyLastSeen> { { alice, false, 50 } };
    QTest::newRow("online when the bot logged out")
        << QList<HistoryEvent> { Buddy(PresenceEvent::Back, 20, alice), Bot(BotEvent::Logout, 55) }
        << QList<BuddyLastSeen> { { alice, false, 55 } };
    QTest::newRow("another bot's connection says nothing of this one's buddies")
        << QList<HistoryEvent> { Buddy(PresenceEvent::SignOn, 20, alice),
               Bot(BotEvent::Lost, 50, QStringLiteral("OtherBot")) }
        << QList<BuddyLastSeen> { { alice, true, std::nullopt } };
    // A new sign-on of the bot means that the connection before it had ended, at a time nobody
    // wrote down. The last moment she was surely there is her own event at 20, not the sign-on at
    // 90.
    QTest::newRow("the bot signed on again without an end recorded") << QList<HistoryEvent> {
        Buddy(PresenceEvent::SignOn, 20, alice), Bot(BotEvent::SignOn, 90)
    } << QList<BuddyLastSeen> { { alice, false, 20 } };
    QTest::newRow("seen again after the loss")
        << QList<HistoryEvent> { Buddy(PresenceEvent::SignOn, 20, alice), Bot(BotEvent::Lost, 50),
               Bot(BotEvent::SignOn, 60), Buddy(PresenceEvent::SignOn, 61, alice) }
        << QList<BuddyLastSeen> { { alice, true, std::nullopt } };
    // Both spellings have the key bob and give one line, with the name as last spelled. The
    // expected order is by name: Alice was stored last and comes first.
    QTest::newRow("the last spelling of the name, one line per buddy")
        << QList<HistoryEvent> { Buddy(PresenceEvent::SignOn, 20, QStringLiteral("bob")),
               Buddy(PresenceEvent::SignOff, 30, QStringLiteral("B o B")),
               Buddy(PresenceEvent::SignOn, 25, alice) }
        << QList<BuddyLastSeen> { { alice, true, std::nullopt },
               { QStringLiteral("B o B"), false, 30 } };
    QTest::newRow("nobody") << QList<HistoryEvent> { Bot(BotEvent::SignOn, 10) }
                            << QList<BuddyLastSeen> {};
    // A clock set back: the events are stored out of their times' order,
    // and the last in time counts, not the last stored.
    QTest::newRow("stored out of time order")
        << QList<HistoryEvent> { Buddy(PresenceEvent::SignOn, 100, alice),
               Buddy(PresenceEvent::SignOff, 50, alice), Buddy(PresenceEvent::SignOff, 40, bob),
               Buddy(PresenceEvent::Back, 45, bob), Bot(BotEvent::Lost, 30) }
        << QList<BuddyLastSeen> { { alice, true, std::nullopt }, { bob, true, std::nullopt } };
    // The loss is stored first but has the later time, 70 against 60, so it ends her time online.
    // Going by the order of the rows would leave her online.
    QTest::newRow("stored out of time order, the end after the buddy in time")
        << QList<HistoryEvent> { Bot(BotEvent::Lost, 70), Buddy(PresenceEvent::SignOn, 60, alice) }
        << QList<BuddyLastSeen> { { alice, false, 70 } };
}

void TestHistoryStore::lastSeen()
{
    QFETCH(QList<HistoryEvent>, events);
    QFETCH(QList<BuddyLastSeen>, expected);
    const QTemporaryDir dir;
    HistoryStore store;
    QVERIFY(store.open(dir.path() + QStringLiteral("/h.sqlite"), HistoryStore::Access::Write));
    QVERIFY(store.append(events));
    const std::optional<QList<BuddyLastSeen>> seen = store.lastSeen();
    // No value means that the reading failed; a history without buddies gives an empty list.
    QVERIFY2(seen, qPrintable(store.errorText()));
    // The sizes are compared first, as at(i) below may not go past the end. The fields are
    // compared one by one, so a failure names the one that differs.
    QCOMPARE(seen->size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QCOMPARE(seen->at(i).buddy(), expected.at(i).buddy());
        QCOMPARE(seen->at(i).online(), expected.at(i).online());
        QCOMPARE(seen->at(i).lastSeenMs(), expected.at(i).lastSeenMs());
    }
}

namespace {

// A file of the third version, with events in it: one of today's with its
// waiting table taken out.
void MakeVersionThree(const QString& path)
{
    {
        // The store is closed at the end of this block, before its tables are changed from
        // outside.
        HistoryStore store;
        QVERIFY2(store.open(path, HistoryStore::Access::Write), qPrintable(store.errorText()));
        QVERIFY(store.append({ Buddy(PresenceEvent::SignOn, 1000, QStringLiteral("Alice")),
            Bot(BotEvent::Lost, 2000) }));
    }
    RawDb raw(path);
    QVERIFY(raw.exec(QStringLiteral("DROP TABLE waiting")));
    QVERIFY(raw.exec(QStringLiteral("PRAGMA user_version=3")));
    // Moves what is in the log into the database file and empties the log. The caller compares the
    // bytes of that file alone, so they have to hold everything.
    QVERIFY(raw.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
}

// Gives the names sorted, with any table SQLite makes for itself among them, so callers can
// compare the whole list.
QStringList Tables(const QString& path)
{
    RawDb raw(path);
    QStringList names;
    for (const QVariant& name : raw.column(
             QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")))
        names.append(name.toString());
    return names;
}

} // namespace

void TestHistoryStore::waitingFromVersionThree()
{
    const QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/history.sqlite");
    MakeVersionThree(path);
    // A QVERIFY that fails in MakeVersionThree() leaves only that function. Without this check the
    // test would go on with a file that is half made.
    if (QTest::currentTestFailed())
        return;
    const QByteArray bytes = test::FileBytes(path);

    // A reader takes the file as it is: nothing waits in it, nothing is
    // written.
    {
        HistoryStore reader;
        QVERIFY2(reader.open(path, HistoryStore::Access::Read), qPrintable(reader.errorText()));
        QCOMPARE(reader.fileVersion(), 3);
        // A missing table counts as nothing waiting: the answer is an empty list, not the missing
        // value that stands for a failure.
        QCOMPARE(reader.readWaiting(WaitingKind::Watch), std::optional(QList<WaitingItem> {}));
        QCOMPARE(ReadAll(reader).size(), 2);
    }
    QCOMPARE(test::FileBytes(path), bytes);
    QCOMPARE(Tables(path), (QStringList { QStringLiteral("events"), QStringLiteral("names") }));

    // The bot brings it up to date: the events as they were, the table made.
    HistoryStore store;
    QVERIFY2(store.open(path, HistoryStore::Access::Write), qPrintable(store.errorText()));
    // This number, like the one at the end of the test, is written out and has to go up together
    // with SchemaVersion.
    QCOMPARE(store.fileVersion(), 4);
    QCOMPARE(ReadAll(store),
        (QList<HistoryEvent> { Buddy(PresenceEvent::SignOn, 1000, QStringLiteral("Alice")),
            Bot(BotEvent::Lost, 2000) }));
    // The item has no number yet. addWaiting() returns the one the table gave it, and stored()
    // makes the item with that number, to compare with what is read back.
    const WaitingItem watch(
        WaitingKind::Watch, QStringLiteral("alice"), QStringLiteral("Bob"), {}, 3000);
    const std::optional<qint64> id = store.addWaiting(watch);
    QVERIFY2(id, qPrintable(store.errorText()));
    QCOMPARE(store.readWaiting(WaitingKind::Watch),
        std::optional(QList<WaitingItem> { watch.stored(*id) }));
    store.close();
    QCOMPARE(Tables(path),
        (QStringList {
            QStringLiteral("events"), QStringLiteral("names"), QStringLiteral("waiting") }));
    RawDb raw(path);
    // SQLite keeps the text of the CREATE statement as it was given. simplified() evens out line
    // breaks and spaces, so the layout is free, but any change to a column, its type or their
    // order fails.
    QCOMPARE(raw.value(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'waiting'"))
                 .toString()
                 .simplified(),
        QStringLiteral("CREATE TABLE waiting ( id INTEGER PRIMARY KEY, kind INTEGER NOT NULL, "
                       "owner TEXT NOT NULL, buddy TEXT NOT NULL, text TEXT NOT NULL, time_ms "
                       "INTEGER NOT NULL)"));
    QCOMPARE(raw.value(QStringLiteral("PRAGMA user_version")).toInt(), 4);
}

void TestHistoryStore::waiting_data()
{
    QTest::addColumn<bool>("inFile");
    QTest::newRow("in the history file") << true;
    QTest::newRow("in memory") << false;
}

void TestHistoryStore::waiting()
{
    // The same calls on either store: kept in order, read by kind, removed
    // by number, all of a removal or none; the file's keeps them across a
    // restart with every field as it was given.
    QFETCH(bool, inFile);
    const QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/state/history.sqlite");
    std::unique_ptr<WaitingItems> items;
    std::unique_ptr<HistoryWriter> writer;
    // The file's store through a writer of a new program each time.
    const auto start = [&] {
        // WaitingFile works on the writer it was built with, so it goes first. The assignment then
        // destroys the old writer before open() is called on the new one, as if the program had
        // ended in between.
        if (inFile) {
            items.reset();
            writer = std::make_unique<HistoryWriter>(path);
            QVERIFY(writer->open());
            items = std::make_unique<WaitingFile>(*writer);
        } else if (!items) {
            // Items in memory would not outlive a real restart, so the same object stays in use
            // and the later calls of start() change nothing. The checks are then the same for both
            // stores.
            items = std::make_unique<MemoryWaitingItems>();
        }
    };
    start();
    // Quotes, markup, a line break, accented letters, a character beyond 16 bits and a length of
    // over 700: the text has to come back unescaped, unchanged and not cut short.
    const QString typed = QStringLiteral("it's \"5 < 6\" & <b>bold</b>\n\u00e9t\u00e9 \U0001F600 ")
        + QString(760, QLatin1Char('x'));
    // The kinds are mixed, so reading one kind has to pick from between the others. The two
    // messages from alice to Carol have to stay two items, the second with an empty text.
    const QList<WaitingItem> given {
        { WaitingKind::Watch, QStringLiteral("alice"), QStringLiteral("Bob Smith"), {}, 100 },
        { WaitingKind::Message, QStringLiteral("alice"), QStringLiteral("Carol"), typed, 200 },
        { WaitingKind::SummaryLine, QStringLiteral("carol"), QStringLiteral("Dave"),
            QStringLiteral("Dave signed on at 23:10"), 300 },
        { WaitingKind::Watch, QStringLiteral("carol"), QStringLiteral("Alice"), {}, 400 },
        { WaitingKind::Message, QStringLiteral("alice"), QStringLiteral("Carol"),
            QStringLiteral(""), 500 },
    };
    QList<WaitingItem> kept;
    for (const WaitingItem& item : given) {
        const std::optional<qint64> id = items->add(item);
        QVERIFY2(id, qPrintable(items->problem()));
        // Numbers are above zero and not given twice, whatever the kind, since remove() takes a
        // number alone.
        QVERIFY(*id > 0);
        for (const WaitingItem& earlier : kept)
            QVERIFY(earlier.id() != *id);
        kept.append(item.stored(*id));
    }
    if (inFile) {
        // Committed as add() returned: another connection sees them.
        RawDb raw(path);
        QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM waiting")).toInt(), 5);
    }
    // The expected list comes from kept, which is in the order of adding, so the comparisons below
    // check order, numbers and fields at once.
    const auto ofKind = [&kept](WaitingKind kind) {
        QList<WaitingItem> result;
        for (const WaitingItem& item : kept) {
            if (item.kind() == kind)
                result.append(item);
        }
        return result;
    };

    // A restart: the file's items are read by a new connection.
    start();
    QCOMPARE(items->all(WaitingKind::Watch), std::optional(ofKind(WaitingKind::Watch)));
    QCOMPARE(items->all(WaitingKind::Message), std::optional(ofKind(WaitingKind::Message)));
    QCOMPARE(items->all(WaitingKind::SummaryLine), std::optional(ofKind(WaitingKind::SummaryLine)));
    // The long text is compared once more by itself, so that a failure shows the text.
    QCOMPARE(items->all(WaitingKind::Message)->at(0).text(), typed);

    // Two removed at once, one of them a number no item has.
    QVERIFY(items->remove({ kept.at(0).id(), kept.at(4).id(), 987654 }));
    QVERIFY(items->remove({}));
    // The higher index goes first; taking out index 0 before it would move the last item from 4 to
    // 3.
    kept.removeAt(4);
    kept.removeAt(0);
    // After another restart the file's items come from a new connection, so the removal has to be
    // in the file and not only in the memory of the old writer.
    start();
    QCOMPARE(items->all(WaitingKind::Watch), std::optional(ofKind(WaitingKind::Watch)));
    QCOMPARE(items->all(WaitingKind::Message), std::optional(ofKind(WaitingKind::Message)));
}

QTEST_GUILESS_MAIN(TestHistoryStore)
#include "tst_historystore.moc"
