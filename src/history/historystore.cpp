#include "history/historystore.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sqlite3.h>
#include <vector>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brindle {

namespace {

// The steps from one version of the tables to the next; step i makes
// version i + 1. A file is brought up to date one step at a time, in one
// transaction, so a file of any version ever written can be opened.
const QList<QList<const char*>>& MigrationSteps()
{
    static const QList<QList<const char*>> steps {
        // 1: the events, and their order in time (listing everything,
        // removing the oldest).
        {
            "CREATE TABLE events ("
            " id INTEGER PRIMARY KEY,"
            " time_ms INTEGER NOT NULL,"
            " bot TEXT NOT NULL,"
            " event INTEGER NOT NULL,"
            " buddy TEXT,"
            " buddy_norm TEXT,"
            " grp TEXT,"
            " signon_time INTEGER,"
            " idle INTEGER,"
            " class TEXT,"
            " messages INTEGER)",
            "CREATE INDEX events_time ON events (time_ms)",
        },
        // 2: one buddy over time without a scan of everything; the bot's own
        // events (no buddy) are found through it as well.
        {
            "CREATE INDEX events_buddy ON events (buddy_norm, time_ms)",
        },
    };
    return steps;
}

// Creates the missing folders of path with mode 0700; existing ones are
// left as they are.
bool MakeFolder(const QString& path, QString* reason)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(absolute).isDir()) {
        return true;
    }
    const QString parent = QFileInfo(absolute).path();
    if (parent != absolute && !MakeFolder(parent, reason)) {
        return false;
    }
    if (::mkdir(QFile::encodeName(absolute).constData(), 0700) != 0 && errno != EEXIST) {
        *reason = QStringLiteral("cannot make the folder %1: %2")
                      .arg(absolute, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

// SQLite gives the journal files the mode of the database file, so the
// file is made here, only its owner may read it, before SQLite opens it.
bool MakePrivateFile(const QString& path, QString* reason)
{
    const int fd = ::open(
        QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) {
            return true;
        }
        *reason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    ::close(fd);
    return true;
}

// The device and inode of the file at path; none when there is none.
std::optional<std::pair<quint64, quint64>> FileId(const QString& path)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return std::nullopt;
    }
    return std::pair<quint64, quint64>(info.st_dev, info.st_ino);
}

// Another connection holds a lock the call needed: nothing is wrong with
// the file, and the call may work when it is tried again.
bool IsBusy(int code)
{
    const int primary = code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// One statement on a connection, finalized when it goes. A failure keeps
// SQLite's own words ("database is locked", "file is not a database") and
// its result code as they were at that moment.
class Query {
public:
    Query(sqlite3* db, const char* sql)
        : db_(db)
    {
        if (db == nullptr) {
            ok_ = false;
            reason_ = QStringLiteral("the history is not open");
            return;
        }
        sqlite3_stmt* statement = nullptr;
        check(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr));
        statement_.reset(statement);
    }

    sqlite3_stmt* get() const { return statement_.get(); }
    bool ok() const { return ok_; }
    QString reason() const { return reason_; }
    int code() const { return code_; }

    Query& bind(int column, qint64 value)
    {
        if (ok_) {
            check(sqlite3_bind_int64(get(), column, value));
        }
        return *this;
    }
    Query& bind(int column, const QString& text)
    {
        if (ok_) {
            const QByteArray utf8 = text.toUtf8();
            check(sqlite3_bind_text(
                get(), column, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
        }
        return *this;
    }
    // The next row; false at the end and on a failure (ok() tells which).
    bool next()
    {
        if (!ok_) {
            return false;
        }
        const int result = sqlite3_step(get());
        if (result != SQLITE_ROW && result != SQLITE_DONE) {
            check(result);
        }
        return result == SQLITE_ROW;
    }
    // Runs it to its end.
    bool run()
    {
        while (next()) { }
        return ok_;
    }
    // Ready to run again with other values.
    void reset()
    {
        sqlite3_reset(get());
        sqlite3_clear_bindings(get());
    }

private:
    void check(int result)
    {
        if (result != SQLITE_OK && ok_) {
            ok_ = false;
            reason_ = QString::fromUtf8(sqlite3_errmsg(db_));
            code_ = sqlite3_extended_errcode(db_);
        }
    }

    sqlite3* db_;
    SqliteStatement statement_;
    bool ok_ = true;
    QString reason_;
    int code_ = 0;
};

// A column of the current row: null stays null.
QString Text(sqlite3_stmt* query, int column)
{
    if (sqlite3_column_type(query, column) == SQLITE_NULL) {
        return {};
    }
    // The text first, then its length in bytes, as SQLite asks.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(query, column));
    const int bytes = sqlite3_column_bytes(query, column);
    return QString::fromUtf8(text != nullptr ? text : "", bytes);
}

std::optional<qint64> OptionalInt64(sqlite3_stmt* query, int column)
{
    if (sqlite3_column_type(query, column) == SQLITE_NULL) {
        return std::nullopt;
    }
    return sqlite3_column_int64(query, column);
}

std::optional<int> OptionalInt(sqlite3_stmt* query, int column)
{
    if (sqlite3_column_type(query, column) == SQLITE_NULL) {
        return std::nullopt;
    }
    return sqlite3_column_int(query, column);
}

// A text bound for the statement's next step only, as UTF-8 (the file's
// encoding, so SQLite has nothing to translate); utf8 keeps the bytes until
// then.
int BindText(
    sqlite3_stmt* statement, int column, const QString& text, bool present, QByteArray& utf8)
{
    if (!present) {
        return sqlite3_bind_null(statement, column);
    }
    utf8 = text.toUtf8();
    return sqlite3_bind_text(statement, column, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
}

template <typename Int>
int BindNumber(sqlite3_stmt* statement, int column, const std::optional<Int>& value)
{
    return value ? sqlite3_bind_int64(statement, column, *value)
                 : sqlite3_bind_null(statement, column);
}

// The columns readRows() takes, of the events where.
QByteArray Select(const char* where)
{
    return QByteArray("SELECT event, time_ms, bot, buddy, buddy_norm, grp, "
                      "signon_time, idle, class, messages, id FROM events ")
        + where;
}

} // namespace

void SqliteCloser::operator()(sqlite3* connection) const
{
    sqlite3_close_v2(connection);
}

void SqliteFinalizer::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
}

HistoryStore::HistoryStore() = default;

HistoryStore::~HistoryStore()
{
    close();
}

QString HistoryStore::cannot(const char* verb) const
{
    return QStringLiteral("cannot %1 %2").arg(QLatin1StringView(verb), path_);
}

bool HistoryStore::fail(const QString& what, const QString& reason, int code)
{
    error_ = reason.isEmpty() ? what : what + QStringLiteral(": ") + reason;
    busy_ = IsBusy(code);
    return false;
}

bool HistoryStore::failNewer(int version)
{
    return fail(cannot("use"),
        QStringLiteral("written by a newer version of Brindle (tables version %1)").arg(version));
}

bool HistoryStore::exec(const char* statement, const char* verb)
{
    Query query(db_.get(), statement);
    if (!query.run()) {
        return fail(cannot(verb), query.reason(), query.code());
    }
    return true;
}

// The version of the tables and whether the file holds any table at all,
// read in one statement so that both come from the same state of the file
// (another bot may be making the tables meanwhile).
std::optional<std::pair<int, int>> HistoryStore::versionAndTables()
{
    // Finalized at once: an unfinished statement would keep a transaction
    // from committing.
    Query query(db_.get(),
        "SELECT (SELECT user_version FROM pragma_user_version), "
        "(SELECT count(*) FROM sqlite_master)");
    if (!query.next()) {
        fail(cannot("read"), query.reason(), query.code());
        return std::nullopt;
    }
    return std::pair { sqlite3_column_int(query.get(), 0), sqlite3_column_int(query.get(), 1) };
}

// readOnly: nothing is written. immutable: the file is read as it lies,
// without the lock and shared-memory files a reader of a WAL file otherwise
// makes beside it; only for a file that nobody can be writing (no log beside
// it, and its folder not ours to write in).
bool HistoryStore::openConnection(bool readOnly, bool immutable)
{
    int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    // One thread uses a connection at a time: SQLite need not lock it.
    flags |= SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE;
    QByteArray name = path_.toUtf8();
    if (immutable) {
        name = QUrl::fromLocalFile(path_).toString(QUrl::FullyEncoded).toUtf8() + "?immutable=1";
        flags |= SQLITE_OPEN_URI;
    }
    sqlite3* connection = nullptr;
    const int result = sqlite3_open_v2(name.constData(), &connection, flags, nullptr);
    // A connection that failed to open still tells why, and is closed.
    db_.reset(connection);
    if (result != SQLITE_OK) {
        fail(cannot("open"),
            QString::fromUtf8(
                connection != nullptr ? sqlite3_errmsg(connection) : sqlite3_errstr(result)),
            result);
        db_.reset();
        return false;
    }
    sqlite3_busy_timeout(connection, busyTimeoutMs_);
    sqlite3_extended_result_codes(connection, 1);
    return true;
}

bool HistoryStore::open(const QString& path, Access access)
{
    close();
    path_ = path;
    error_.clear();
    busy_ = false;
    QString reason;
    if (access == Access::Write) {
        if (!MakeFolder(QFileInfo(path).path(), &reason)) {
            return fail(cannot("open"), reason);
        }
        if (!MakePrivateFile(path, &reason)) {
            return fail(cannot("open"), reason);
        }
    } else if (!QFileInfo(path).isFile()) {
        return fail(cannot("read"),
            QFileInfo::exists(path) ? QStringLiteral("not a file")
                                    : QStringLiteral("no such file"));
    }

    fileId_ = FileId(path);
    bool ok = openConnection(access == Access::Read, false);
    std::optional<std::pair<int, int>> state = ok ? versionAndTables() : std::nullopt;
    // A reader of a WAL file makes its shared-memory file beside it; in a
    // folder it may not write in, a file no one is writing is read as it is.
    if (!state && access == Access::Read && !busy_
        && !QFileInfo::exists(path + QStringLiteral("-wal"))
        && !QFileInfo(QFileInfo(path).path()).isWritable()) {
        close();
        fileId_ = FileId(path);
        ok = openConnection(true, true);
        state = ok ? versionAndTables() : std::nullopt;
    }
    ok = state.has_value();
    if (ok && state->first > SchemaVersion) {
        ok = failNewer(state->first);
    }
    if (ok && state->first == 0) {
        // A database of something else is never written into.
        if (state->second != 0) {
            ok = fail(cannot("use"), QStringLiteral("not a Brindle history file"));
        } else if (access == Access::Read) {
            ok = fail(cannot("read"), QStringLiteral("no history recorded in it yet"));
        }
    }
    // SQLite opens a file it may not write (its mode, a read-only mount)
    // for reading alone, and would say so only at the first commit.
    if (ok && access == Access::Write && sqlite3_db_readonly(db_.get(), "main") == 1) {
        ok = fail(cannot("write"), QStringLiteral("the file is read-only"));
    }
    if (ok && access == Access::Write) {
        // WAL: readers never block the bot, and a commit is one append to the
        // log. NORMAL syncs at checkpoints only: a killed process loses
        // nothing committed, a power cut at most the last commits, and
        // neither corrupts the file.
        // Two bots switching a new file at once both want it alone, and
        // SQLite turns one of them away at once rather than have both wait
        // for each other; that one asks again, a little later each time,
        // until the other is through or the busy timeout has passed.
        QElapsedTimer waited;
        waited.start();
        for (int pause = 1;; pause = std::min(pause * 2, 50)) {
            Query mode(db_.get(), "PRAGMA journal_mode=WAL");
            ok = mode.next() && Text(mode.get(), 0) == QLatin1StringView("wal");
            if (ok) {
                break;
            }
            fail(cannot("use"), mode.ok() ? QStringLiteral("no WAL journal") : mode.reason(),
                mode.code());
            if (!busy_ || waited.elapsed() >= busyTimeoutMs_) {
                break;
            }
            sqlite3_sleep(pause);
        }
        // A log used again from its start is cut back to 4 MB: a burst of
        // events does not leave a large log behind.
        ok = ok && exec("PRAGMA synchronous=NORMAL") && exec("PRAGMA journal_size_limit=4194304")
            && migrate();
    }
    if (!ok) {
        const QString error = error_;
        const bool busy = busy_;
        close();
        error_ = error;
        busy_ = busy;
    }
    return ok;
}

bool HistoryStore::migrate()
{
    const std::optional<std::pair<int, int>> before = versionAndTables();
    if (!before) {
        return false;
    }
    if (before->first == SchemaVersion) {
        return true;
    }
    // Another bot may be making or upgrading the same file at this moment:
    // the version is read again once the file is ours, and the steps run
    // from there, all in one transaction.
    if (!exec("BEGIN IMMEDIATE")) {
        return false;
    }
    const auto rollback = [this] {
        const QString error = error_;
        const bool busy = busy_;
        exec("ROLLBACK");
        error_ = error;
        busy_ = busy;
        return false;
    };
    const std::optional<std::pair<int, int>> state = versionAndTables();
    if (!state) {
        return rollback();
    }
    if (state->first > SchemaVersion) {
        failNewer(state->first);
        return rollback();
    }
    const auto& steps = MigrationSteps();
    for (int step = state->first; step < SchemaVersion; ++step) {
        for (const char* statement : steps.at(step)) {
            if (!exec(statement)) {
                return rollback();
            }
        }
    }
    if (!exec(QByteArray("PRAGMA user_version=" + QByteArray::number(SchemaVersion)).constData())
        || !exec("COMMIT")) {
        return rollback();
    }
    return true;
}

void HistoryStore::close()
{
    insert_.reset();
    insertGroup_.reset();
    db_.reset();
    fileId_.reset();
}

bool HistoryStore::isAtPath() const
{
    return isOpen() && fileId_ && FileId(path_) == fileId_;
}

bool HistoryStore::letGo()
{
    Query copy(db_.get(), "PRAGMA wal_checkpoint(TRUNCATE)");
    if (!copy.next()) {
        fail(cannot("write"), copy.reason(), copy.code());
        if (!busy_) {
            close();
        }
        return false;
    }
    // The first column says whether a reader kept the log from being
    // copied to its end.
    if (sqlite3_column_int(copy.get(), 0) != 0) {
        return fail(cannot("write"), QStringLiteral("database is locked"), SQLITE_BUSY);
    }
    close();
    return true;
}

std::optional<int> HistoryStore::fileVersion()
{
    Query query(db_.get(), "PRAGMA user_version");
    if (!query.next()) {
        fail(cannot("read"), query.reason());
        return std::nullopt;
    }
    return sqlite3_column_int(query.get(), 0);
}

bool HistoryStore::setAutoCheckpoint(bool on)
{
    return exec(on ? "PRAGMA wal_autocheckpoint=1000" : "PRAGMA wal_autocheckpoint=0");
}

bool HistoryStore::checkpoint()
{
    return exec("PRAGMA wal_checkpoint(PASSIVE)");
}

// The insert of rows events in one statement: SQLite's work around each
// statement (starting, ending, resetting it) is then shared by the rows.
sqlite3_stmt* HistoryStore::insertStatement(int rows)
{
    auto& slot = rows == 1 ? insert_ : insertGroup_;
    if (!slot) {
        QByteArray sql = "INSERT INTO events (time_ms, bot, event, buddy, buddy_norm, grp, "
                         "signon_time, idle, class, messages) VALUES ";
        for (int row = 0; row < rows; ++row) {
            sql += row == 0 ? "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
        }
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_.get(), sql.constData(), int(sql.size()), &statement, nullptr)
            != SQLITE_OK) {
            sqlite3_finalize(statement);
            return nullptr;
        }
        slot.reset(statement);
    }
    return slot.get();
}

bool HistoryStore::append(const QList<HistoryEvent>& events)
{
    if (!isOpen()) {
        return fail(QStringLiteral("the history is not open"), {});
    }
    if (events.isEmpty()) {
        return true;
    }
    sqlite3* handle = db_.get();
    const auto failed = [this, handle] {
        return fail(cannot("write"), QString::fromUtf8(sqlite3_errmsg(handle)),
            sqlite3_extended_errcode(handle));
    };
    if (!insertStatement(1) || !insertStatement(RowsPerInsert)) {
        return failed();
    }
    // The write lock is taken at once, waiting for another writer if need
    // be: a transaction that read first could only give up once it wants
    // to write.
    if (!exec("BEGIN IMMEDIATE", "write")) {
        return false;
    }
    const auto rollback = [this](const QString& reason, int code) {
        exec("ROLLBACK");
        return fail(cannot("write"), reason, code);
    };
    // The texts of one statement's rows, kept until it has run.
    std::vector<QByteArray> texts(size_t(RowsPerInsert) * 5);
    qsizetype next = 0;
    while (next < events.size()) {
        const int rows = events.size() - next >= RowsPerInsert ? RowsPerInsert : 1;
        sqlite3_stmt* insert = insertStatement(rows);
        bool bound = true;
        for (int row = 0; row < rows && bound; ++row) {
            const HistoryEvent& event = events[next + row];
            const bool buddy = !IsBotEvent(event.kind());
            const int c = row * 10;
            QByteArray* t = &texts[size_t(row) * 5];
            bound = sqlite3_bind_int64(insert, c + 1, event.timeMs()) == SQLITE_OK
                && BindText(insert, c + 2, event.bot(), true, t[0]) == SQLITE_OK
                && sqlite3_bind_int(insert, c + 3, event.kind().code()) == SQLITE_OK
                && BindText(insert, c + 4, event.buddy(), buddy, t[1]) == SQLITE_OK
                && BindText(insert, c + 5, event.buddyNormalized(), buddy, t[2]) == SQLITE_OK
                && BindText(insert, c + 6, event.group(), buddy, t[3]) == SQLITE_OK
                && BindNumber(insert, c + 7, event.signOnTime()) == SQLITE_OK
                && BindNumber(insert, c + 8, event.idleMinutes()) == SQLITE_OK
                && BindText(insert, c + 9, event.userClass(), !event.userClass().isNull(), t[4])
                    == SQLITE_OK
                && BindNumber(insert, c + 10, event.queuedMessages()) == SQLITE_OK;
        }
        const bool stored = bound && sqlite3_step(insert) == SQLITE_DONE;
        const QString reason = stored ? QString() : QString::fromUtf8(sqlite3_errmsg(handle));
        const int code = stored ? SQLITE_OK : sqlite3_extended_errcode(handle);
        // Every column is bound again for the next rows; nothing is kept.
        sqlite3_reset(insert);
        sqlite3_clear_bindings(insert);
        if (!stored) {
            return rollback(reason, code);
        }
        next += rows;
    }
    Query commit(handle, "COMMIT");
    if (!commit.run()) {
        return rollback(commit.reason(), commit.code());
    }
    return true;
}

std::optional<qint64> HistoryStore::removeOlderThan(qint64 cutoffMs)
{
    Query query(db_.get(), "DELETE FROM events WHERE time_ms < ?");
    if (!query.bind(1, cutoffMs).run()) {
        fail(cannot("write"), query.reason(), query.code());
        return std::nullopt;
    }
    return sqlite3_changes64(db_.get());
}

bool HistoryStore::readEvents(
    const NameKey& buddy, qint64 sinceMs, const std::function<void(const HistoryEvent&)>& sink)
{
    const bool all = buddy.isEmpty();
    Query query(db_.get(),
        Select(all ? "WHERE time_ms >= ? ORDER BY time_ms, id"
                   : "WHERE buddy_norm = ? AND time_ms >= ? ORDER BY time_ms, id")
            .constData());
    if (!all) {
        query.bind(1, buddy.text());
    }
    query.bind(all ? 1 : 2, sinceMs);
    const auto each = [&sink](qint64, const HistoryEvent& event) { sink(event); };
    return query.ok() ? readRows(query.get(), each) : fail(cannot("read"), query.reason());
}

bool HistoryStore::readEventsAfter(
    qint64 sinceMs, qint64 afterId, const std::function<void(qint64 id, const HistoryEvent&)>& sink)
{
    Query query(
        db_.get(), Select("WHERE time_ms >= ? AND id > ? ORDER BY time_ms, id").constData());
    query.bind(1, sinceMs).bind(2, afterId);
    return query.ok() ? readRows(query.get(), sink) : fail(cannot("read"), query.reason());
}

bool HistoryStore::readRows(
    sqlite3_stmt* query, const std::function<void(qint64 id, const HistoryEvent&)>& sink)
{
    int result = SQLITE_ROW;
    while ((result = sqlite3_step(query)) == SQLITE_ROW) {
        const std::optional<HistoryEventKind> kind
            = HistoryEventKindFromCode(sqlite3_column_int(query, 0));
        // An event of a later version's kind is left out, not misnamed.
        if (!kind) {
            continue;
        }
        sink(sqlite3_column_int64(query, 10),
            HistoryEvent::fromStored(*kind, sqlite3_column_int64(query, 1), Text(query, 2),
                Text(query, 3), Text(query, 4), Text(query, 5), OptionalInt64(query, 6),
                OptionalInt(query, 7), Text(query, 8), OptionalInt(query, 9)));
    }
    if (result != SQLITE_DONE) {
        return fail(cannot("read"), QString::fromUtf8(sqlite3_errmsg(db_.get())));
    }
    return true;
}

namespace {

constexpr const char* LatestOfBuddy = "SELECT id, time_ms, bot, event, buddy FROM events "
                                      "WHERE buddy_norm = ? ORDER BY time_ms DESC, id DESC LIMIT 1";
constexpr const char* EndOfBot
    = "SELECT time_ms, event FROM events WHERE buddy_norm IS NULL AND bot = ? "
      "AND (time_ms > ? OR (time_ms = ? AND id > ?)) ORDER BY time_ms, id LIMIT 1";

// The last sighting of the buddy whose name latest is bound to: none when
// never recorded; false on a failure. lastEventMs, when given, gets the time
// of the buddy's last event.
bool Sighting(
    Query& latest, Query& ended, std::optional<BuddyLastSeen>* seen, qint64* lastEventMs = nullptr)
{
    *seen = std::nullopt;
    if (!latest.next())
        return latest.ok();
    const qint64 id = sqlite3_column_int64(latest.get(), 0);
    const qint64 timeMs = sqlite3_column_int64(latest.get(), 1);
    const QString bot = Text(latest.get(), 2);
    const std::optional<HistoryEventKind> kind
        = HistoryEventKindFromCode(sqlite3_column_int(latest.get(), 3));
    const QString buddy = Text(latest.get(), 4);
    latest.reset();
    if (lastEventMs)
        *lastEventMs = timeMs;
    if (!kind || !LeavesBuddyOnline(*kind)) {
        *seen = BuddyLastSeen(buddy, false, timeMs);
        return true;
    }
    // Online as far as the bot knew, unless its connection ended after.
    ended.bind(1, bot).bind(2, timeMs).bind(3, timeMs).bind(4, id);
    const bool found = ended.next();
    if (!ended.ok())
        return false;
    if (!found) {
        *seen = BuddyLastSeen(buddy, true, std::nullopt);
    } else if (sqlite3_column_int(ended.get(), 1) == HistoryEventKind(BotEvent::SignOn).code()) {
        // Signed on again without an end recorded (the bot was stopped
        // hard): the buddy's own last event is the last sure sighting.
        *seen = BuddyLastSeen(buddy, false, timeMs);
    } else {
        *seen = BuddyLastSeen(buddy, false, sqlite3_column_int64(ended.get(), 0));
    }
    ended.reset();
    return true;
}

} // namespace

std::optional<QList<BuddyLastSeen>> HistoryStore::lastSeen()
{
    const QString cannotRead = cannot("read");
    Query names(db_.get(),
        "SELECT DISTINCT buddy_norm FROM events WHERE buddy_norm IS NOT NULL ORDER BY buddy_norm");
    Query latest(db_.get(), LatestOfBuddy);
    Query ended(db_.get(), EndOfBot);
    if (!names.ok() || !latest.ok() || !ended.ok()) {
        fail(cannotRead,
            !names.ok() ? names.reason() : (!latest.ok() ? latest.reason() : ended.reason()));
        return std::nullopt;
    }
    QList<BuddyLastSeen> result;
    while (names.next()) {
        sqlite3_bind_value(latest.get(), 1, sqlite3_column_value(names.get(), 0));
        std::optional<BuddyLastSeen> seen;
        if (!Sighting(latest, ended, &seen) || !seen) {
            fail(cannotRead, !latest.ok() ? latest.reason() : ended.reason());
            return std::nullopt;
        }
        result.append(*seen);
    }
    if (!names.ok()) {
        fail(cannotRead, names.reason());
        return std::nullopt;
    }
    return result;
}

bool HistoryStore::lastSeenOf(
    const NameKey& buddy, std::optional<BuddyLastSeen>* seen, qint64* lastEventMs)
{
    Query latest(db_.get(), LatestOfBuddy);
    Query ended(db_.get(), EndOfBot);
    latest.bind(1, buddy.text());
    if (!latest.ok() || !ended.ok() || !Sighting(latest, ended, seen, lastEventMs)) {
        return fail(cannot("read"), !latest.ok() ? latest.reason() : ended.reason());
    }
    return true;
}

} // namespace brindle
