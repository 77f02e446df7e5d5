// The presence history's file: one SQLite database with one table of
// events, opened for writing by the bot or for reading by the command line
// and the window.
//
// Everything goes through SQLite's own C calls, not Qt SQL: the service
// then loads neither Qt's SQL library nor its SQLite plugin (some 650 KiB of
// the signed-on service's memory), and an event costs a quarter of the
// instructions Qt's bound values need.
#pragma once

#include "facts/waitingitem.h"
#include "history/historyevent.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <QHash>
#include <QList>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;

namespace brindle {

// SQLite's handles, closed and finalized with their owner.
struct SqliteCloser {
    void operator()(sqlite3* connection) const;
};
struct SqliteFinalizer {
    void operator()(sqlite3_stmt* statement) const;
};
using SqliteConnection = std::unique_ptr<sqlite3, SqliteCloser>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteFinalizer>;

// Where a buddy was last seen, as the history tells it.
class BuddyLastSeen {
public:
    BuddyLastSeen(const QString& buddy, bool online, std::optional<qint64> lastSeenMs)
        : buddy_(buddy)
        , online_(online)
        , lastSeenMs_(lastSeenMs)
    {
    }
    // The name as the server last formatted it.
    QString buddy() const { return buddy_; }
    bool online() const { return online_; }
    // When the buddy was last seen online; nothing while online.
    std::optional<qint64> lastSeenMs() const { return lastSeenMs_; }

    friend bool operator==(const BuddyLastSeen&, const BuddyLastSeen&) = default;

private:
    QString buddy_;
    bool online_ = false;
    std::optional<qint64> lastSeenMs_;
};

class HistoryStore {
public:
    // The version of the tables this program writes (PRAGMA user_version).
    // A file of any earlier version is brought up to it when opened for
    // writing; one of a later version is refused.
    static constexpr int SchemaVersion = 4;

    enum class Access {
        // Creates the file (mode 0600) and its folder (0700) when missing,
        // brings the tables up to date, WAL journal.
        Write,
        // The file must exist; nothing is written, and the file's folder
        // need not be writable.
        Read,
    };

    // How long a statement waits for another connection's lock (another
    // bot, a reader, a backup) before it fails as busy().
    static constexpr int DefaultBusyTimeoutMs = 5000;

    // Each store has a connection of its own, used by one thread at a time.
    HistoryStore();
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // Taken by the next open().
    void setBusyTimeout(int ms) { busyTimeoutMs_ = ms; }
    bool open(const QString& path, Access access);
    void close();
    bool isOpen() const { return db_ != nullptr; }
    // Whether the file open is still the one at its path: false once it was
    // removed, renamed away or replaced (another file renamed over it),
    // when the connection goes on with a file no one else sees. One stat()
    // of the path, compared with the device and inode found there at open().
    bool isAtPath() const;
    // For a file no longer at its path: copies its log into it (through the
    // connection's own descriptors, wherever the file is now), empties the
    // log and closes. SQLite finds a log by the path's name and, closing a
    // file that moved, leaves the log there, where it would be read as part
    // of the next file at the path. False while another connection reads
    // the old log (busy(), still open), or when the copy failed (closed).
    bool letGo();
    // Why the last call failed.
    QString errorText() const { return error_; }
    // Whether the last call failed only because another connection held
    // the file past the busy timeout: the same call may work later.
    bool busy() const { return busy_; }

    // Whether a commit copies the WAL log back into the file once it is
    // about 4 MB (SQLite's default), holding up the committer; the writer
    // turns it off and has a thread of its own do it.
    bool setAutoCheckpoint(bool on);
    // Copies the WAL log back into the file now, as far as no reader needs
    // it; the next commit then starts the log again from its beginning.
    bool checkpoint();
    // The events in one transaction: all of them are stored, or none.
    bool append(const QList<HistoryEvent>& events);
    // Removes the events older than cutoffMs; how many, or nothing on failure.
    std::optional<qint64> removeOlderThan(qint64 cutoffMs);
    // The events from sinceMs on, oldest first (in the order they were
    // stored within one millisecond), of one buddy or of all (the key of no
    // name), handed to sink one at a time; false when the reading failed.
    bool readEvents(
        const NameKey& buddy, qint64 sinceMs, const std::function<void(const HistoryEvent&)>& sink);
    // The events from sinceMs on stored after the one numbered afterId (0:
    // all of them), oldest first, handed to sink with their number: a
    // reader that keeps the highest number seen reads only what came since.
    bool readEventsAfter(qint64 sinceMs, qint64 afterId,
        const std::function<void(qint64 id, const HistoryEvent&)>& sink);
    // Every buddy ever recorded, by normalized name: online after their last
    // event, unless the bot lost or ended its connection after it (then last
    // seen at that moment).
    std::optional<QList<BuddyLastSeen>> lastSeen();
    // The same for one buddy: none when never recorded; false when the
    // reading failed. lastEventMs, when given, gets the time of the buddy's
    // own last event.
    bool lastSeenOf(
        const NameKey& buddy, std::optional<BuddyLastSeen>* seen, qint64* lastEventMs = nullptr);
    // PRAGMA user_version of the open file; nothing on failure.
    std::optional<int> fileVersion();

    // The waiting table: each call is one statement, committed as it
    // returns. The item's number, or nothing on failure.
    std::optional<qint64> addWaiting(const WaitingItem& item);
    // All of these items go, or none.
    bool removeWaiting(const QList<qint64>& ids);
    // Every item of kind, in the order added (none in a file of an earlier
    // version, read as it is); nothing on failure.
    std::optional<QList<WaitingItem>> readWaiting(WaitingKind kind);

private:
    // "cannot read <file>", "cannot use <file>"...
    QString cannot(const char* verb) const;
    // code: SQLite's result code of the failed call, when there is one.
    bool fail(const QString& what, const QString& reason, int code = 0);
    bool failNewer(int version);
    // Runs a statement whose rows, if any, are not wanted; a failure is
    // "cannot <verb> <file>".
    bool exec(const char* statement, const char* verb = "use");
    bool readRows(
        sqlite3_stmt* query, const std::function<void(qint64 id, const HistoryEvent&)>& sink);
    bool migrate();
    bool openConnection(bool readOnly, bool immutable);
    // Whether every event's time is at or after that of the event stored
    // before it; nothing when the reading failed.
    std::optional<bool> eventsInTimeOrder();
    std::optional<std::pair<int, int>> versionAndTables();

    QString path_;
    // The device and inode of the file at the path, taken before SQLite
    // opened it: a file put there in between shows as replaced at the next
    // look, never the other way round.
    std::optional<std::pair<quint64, quint64>> fileId_;
    QString error_;
    bool busy_ = false;
    // Read through views that give a file of an earlier version this
    // version's names (see open).
    bool oldLayout_ = false;
    int busyTimeoutMs_ = DefaultBusyTimeoutMs;
    // The version of the tables of the file open (an earlier one only when
    // read as it is); 0 while closed.
    int version_ = 0;
    // Events are inserted this many rows to a statement, the rest one by one.
    static constexpr int RowsPerInsert = 32;
    sqlite3_stmt* insertStatement(int rows);
    sqlite3_stmt* prepare(const QByteArray& sql);
    // Steps the statement kept in slot (prepared from sql at its first
    // use) to its end and resets it; reason and code: SQLite's, on a
    // failure.
    bool runOnce(SqliteStatement& slot, const char* sql, QString* reason, int* code);
    qint64 namesOf(const HistoryEvent& event);
    // Declared first: the statements are finalized before it closes.
    SqliteConnection db_;
    SqliteStatement begin_;
    SqliteStatement commit_;
    SqliteStatement insert_;
    SqliteStatement insertGroup_;
    SqliteStatement findNames_;
    SqliteStatement insertNames_;
    // The rows of names this connection found or made, by their key: looked
    // up in the file once each. Rows of names are never removed.
    QHash<QString, qint64> names_;
};

} // namespace brindle
