#include "history/historystore.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <sqlite3.h>
#include <vector>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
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
        // 3: the names an event carries (the bot, the buddy as spelled and
        // normalized, the group, the class) stored once in a table of their
        // own, each event pointing to its row; the events keep their
        // numbers, codes and times. One buddy is found through the names'
        // index and the events of its rows; the listings in time order and
        // the removal of old events read the table in full (about 30 ms for
        // a million events), which no index is kept for.
        {
            "CREATE TABLE names ("
            " id INTEGER PRIMARY KEY,"
            " bot TEXT NOT NULL,"
            " buddy TEXT,"
            " buddy_norm TEXT,"
            " grp TEXT,"
            " class TEXT)",
            "CREATE INDEX names_buddy ON names (buddy_norm, bot)",
            "INSERT INTO names (bot, buddy, buddy_norm, grp, class)"
            " SELECT DISTINCT bot, buddy, buddy_norm, grp, class FROM events",
            "CREATE TABLE events_3 ("
            " id INTEGER PRIMARY KEY,"
            " time_ms INTEGER NOT NULL,"
            " event INTEGER NOT NULL,"
            " who INTEGER NOT NULL REFERENCES names (id),"
            " signon_time INTEGER,"
            " idle INTEGER,"
            " messages INTEGER)",
            "INSERT INTO events_3 (id, time_ms, event, who, signon_time, idle, messages)"
            " SELECT e.id, e.time_ms, e.event, n.id, e.signon_time, e.idle, e.messages"
            " FROM events e JOIN names n ON n.buddy_norm IS e.buddy_norm AND n.bot = e.bot"
            " AND n.buddy IS e.buddy AND n.grp IS e.grp AND n.class IS e.class ORDER BY e.id",
            "DROP TABLE events",
            "ALTER TABLE events_3 RENAME TO events",
            "CREATE INDEX events_who ON events (who)",
        },
        // 4: what waits for a buddy's next sign-on or a later moment (an
        // owner's watch, a message left, a line of a summary held), each
        // row removed once it was told. Few rows: no index.
        {
            "CREATE TABLE waiting ("
            " id INTEGER PRIMARY KEY,"
            " kind INTEGER NOT NULL,"
            " owner TEXT NOT NULL,"
            " buddy TEXT NOT NULL,"
            " text TEXT NOT NULL,"
            " time_ms INTEGER NOT NULL)",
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

// The columns readRows() takes, of the events where (e: the events, n:
// their names).
QByteArray Select(const char* where)
{
    return QByteArray("SELECT e.event, e.time_ms, n.bot, n.buddy, n.buddy_norm, n.grp, "
                      "e.signon_time, e.idle, n.class, e.messages, e.id "
                      "FROM events e JOIN names n ON n.id = e.who ")
        + where;
}

// The names of an event as one key: each part marked as absent or
// present, so that a null group and an empty one stay apart.
QString NamesKey(const HistoryEvent& event)
{
    const bool buddy = !IsBotEvent(event.kind());
    QString key;
    const auto add = [&key](const QString& part, bool present) {
        key += present ? QLatin1Char('+') : QLatin1Char('-');
        if (present) {
            key += part;
        }
        key += QChar(0);
    };
    add(event.bot(), true);
    add(event.buddy(), buddy);
    add(event.group(), buddy);
    add(event.userClass(), !event.userClass().isNull());
    return key;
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
    oldLayout_ = false;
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
    version_ = ok ? state->first : 0;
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
    // A file of an earlier version is read as it is (the bot brings it up
    // to date when it next opens it): views of this connection's own, which
    // nothing else sees, give its events the names of this version.
    if (ok && access == Access::Read && state->first > 0 && state->first < 3) {
        oldLayout_ = true;
        ok = exec("CREATE TEMP VIEW names AS SELECT id, bot, buddy, buddy_norm, grp, class "
                  "FROM main.events",
                 "read")
            && exec("CREATE TEMP VIEW events AS SELECT id, time_ms, event, id AS who, "
                    "signon_time, idle, messages FROM main.events",
                "read");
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
        version_ = SchemaVersion;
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
    // The events of the second version's rows left their pages free: the
    // file is written anew without them (a third of its size). Not done
    // while another connection reads it; the pages then go to new events.
    if (state->first == 2) {
        const QString error = error_;
        Query compact(db_.get(), "VACUUM");
        compact.run();
        error_ = error;
        busy_ = false;
    }
    return true;
}

void HistoryStore::close()
{
    begin_.reset();
    commit_.reset();
    insert_.reset();
    insertGroup_.reset();
    findNames_.reset();
    insertNames_.reset();
    names_.clear();
    db_.reset();
    fileId_.reset();
    version_ = 0;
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
        QByteArray sql
            = "INSERT INTO events (time_ms, event, who, signon_time, idle, messages) VALUES ";
        for (int row = 0; row < rows; ++row) {
            sql += row == 0 ? "(?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?)";
        }
        slot.reset(prepare(sql));
    }
    return slot.get();
}

// Each append begins and commits a transaction: the two statements are
// prepared once for the connection, not parsed again for every commit.
bool HistoryStore::runOnce(SqliteStatement& slot, const char* sql, QString* reason, int* code)
{
    if (!slot) {
        slot.reset(prepare(sql));
    }
    int result = slot ? sqlite3_step(slot.get()) : SQLITE_ERROR;
    while (result == SQLITE_ROW) {
        result = sqlite3_step(slot.get());
    }
    if (result != SQLITE_DONE) {
        *reason = QString::fromUtf8(sqlite3_errmsg(db_.get()));
        *code = sqlite3_extended_errcode(db_.get());
    }
    // Ready for the next commit, whatever became of this one.
    if (slot) {
        sqlite3_reset(slot.get());
    }
    return result == SQLITE_DONE;
}

sqlite3_stmt* HistoryStore::prepare(const QByteArray& sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_.get(), sql.constData(), int(sql.size()), &statement, nullptr)
        != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    return statement;
}

// The row of the event's names, made when the file has none yet; 0 on a
// failure. Within the transaction the caller has open.
qint64 HistoryStore::namesOf(const HistoryEvent& event)
{
    if (!findNames_) {
        findNames_.reset(prepare("SELECT id FROM names WHERE buddy_norm IS ? AND bot = ? "
                                 "AND buddy IS ? AND grp IS ? AND class IS ?"));
    }
    if (!insertNames_) {
        insertNames_.reset(prepare(
            "INSERT INTO names (buddy_norm, bot, buddy, grp, class) VALUES (?, ?, ?, ?, ?)"));
    }
    if (!findNames_ || !insertNames_) {
        return 0;
    }
    const bool buddy = !IsBotEvent(event.kind());
    QByteArray texts[5];
    qint64 id = 0;
    for (sqlite3_stmt* statement : { findNames_.get(), insertNames_.get() }) {
        const bool bound
            = BindText(statement, 1, event.buddyNormalized(), buddy, texts[0]) == SQLITE_OK
            && BindText(statement, 2, event.bot(), true, texts[1]) == SQLITE_OK
            && BindText(statement, 3, event.buddy(), buddy, texts[2]) == SQLITE_OK
            && BindText(statement, 4, event.group(), buddy, texts[3]) == SQLITE_OK
            && BindText(statement, 5, event.userClass(), !event.userClass().isNull(), texts[4])
                == SQLITE_OK;
        const int result = bound ? sqlite3_step(statement) : SQLITE_ERROR;
        if (result == SQLITE_ROW) {
            id = sqlite3_column_int64(statement, 0);
        } else if (result == SQLITE_DONE && statement == insertNames_.get()) {
            id = sqlite3_last_insert_rowid(db_.get());
        }
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        if (id != 0 || (result != SQLITE_ROW && result != SQLITE_DONE)) {
            break;
        }
    }
    return id;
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
    QString why;
    int whyCode = SQLITE_OK;
    if (!runOnce(begin_, "BEGIN IMMEDIATE", &why, &whyCode)) {
        return fail(cannot("write"), why, whyCode);
    }
    const auto rollback = [this](const QString& reason, int code) {
        exec("ROLLBACK");
        return fail(cannot("write"), reason, code);
    };
    // The rows of names made in this transaction are known from its commit on.
    QHash<QString, qint64> added;
    std::vector<qint64> who(size_t(events.size()));
    for (qsizetype i = 0; i < events.size(); ++i) {
        const QString key = NamesKey(events[i]);
        qint64 id = names_.value(key, added.value(key));
        if (id == 0) {
            id = namesOf(events[i]);
            if (id == 0) {
                return rollback(
                    QString::fromUtf8(sqlite3_errmsg(handle)), sqlite3_extended_errcode(handle));
            }
            added.insert(key, id);
        }
        who[size_t(i)] = id;
    }
    qsizetype next = 0;
    while (next < events.size()) {
        const int rows = events.size() - next >= RowsPerInsert ? RowsPerInsert : 1;
        sqlite3_stmt* insert = insertStatement(rows);
        bool bound = true;
        for (int row = 0; row < rows && bound; ++row) {
            const HistoryEvent& event = events[next + row];
            const int c = row * 6;
            bound = sqlite3_bind_int64(insert, c + 1, event.timeMs()) == SQLITE_OK
                && sqlite3_bind_int(insert, c + 2, event.kind().code()) == SQLITE_OK
                && sqlite3_bind_int64(insert, c + 3, who[size_t(next + row)]) == SQLITE_OK
                && BindNumber(insert, c + 4, event.signOnTime()) == SQLITE_OK
                && BindNumber(insert, c + 5, event.idleMinutes()) == SQLITE_OK
                && BindNumber(insert, c + 6, event.queuedMessages()) == SQLITE_OK;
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
    if (!runOnce(commit_, "COMMIT", &why, &whyCode)) {
        return rollback(why, whyCode);
    }
    names_.insert(added);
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
        Select(all ? "WHERE e.time_ms >= ? ORDER BY e.time_ms, e.id"
                   : "WHERE n.buddy_norm = ? AND e.time_ms >= ? ORDER BY e.time_ms, e.id")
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
    Query query(db_.get(),
        Select("WHERE e.time_ms >= ? AND e.id > ? ORDER BY e.time_ms, e.id").constData());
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

// One event as a sighting is worked out from: when, its number, its code.
struct Moment {
    qint64 timeMs = 0;
    qint64 id = 0;
    int code = 0;
    bool operator<(const Moment& other) const
    {
        return timeMs != other.timeMs ? timeMs < other.timeMs : id < other.id;
    }
};

// The last sighting of a buddy (buddy: the name as last spelled) whose last
// event is last; ended: the first of that bot's own events after it.
BuddyLastSeen SightingAfter(
    const QString& buddy, const Moment& last, const std::optional<Moment>& ended)
{
    const std::optional<HistoryEventKind> kind = HistoryEventKindFromCode(last.code);
    if (!kind || !LeavesBuddyOnline(*kind)) {
        return BuddyLastSeen(buddy, false, last.timeMs);
    }
    // Online as far as the bot knew, unless its connection ended after.
    if (!ended) {
        return BuddyLastSeen(buddy, true, std::nullopt);
    }
    if (ended->code == HistoryEventKind(BotEvent::SignOn).code()) {
        // Signed on again without an end recorded (the bot was stopped
        // hard): the buddy's own last event is the last sure sighting.
        return BuddyLastSeen(buddy, false, last.timeMs);
    }
    return BuddyLastSeen(buddy, false, ended->timeMs);
}

} // namespace

std::optional<bool> HistoryStore::eventsInTimeOrder()
{
    Query times(db_.get(), "SELECT time_ms FROM events");
    bool first = true;
    qint64 previous = 0;
    while (times.next()) {
        const qint64 time = sqlite3_column_int64(times.get(), 0);
        if (!first && time < previous) {
            return false;
        }
        first = false;
        previous = time;
    }
    if (!times.ok()) {
        fail(cannot("read"), times.reason(), times.code());
        return std::nullopt;
    }
    return true;
}

std::optional<QList<BuddyLastSeen>> HistoryStore::lastSeen()
{
    // One pass over the events rather than a lookup per buddy: each row of
    // names' last event, and the bot's own events in order.
    struct Names {
        QString bot;
        QString buddy;
        QByteArray buddyNormalized;
        bool botEvents = false;
        std::optional<Moment> last;
    };
    std::vector<Names> names;
    // Where the row of names numbered id is in names: the numbers are
    // handed out one after the other and never taken back, so a table
    // indexed by them is small; a hash stands in for one that is not.
    std::vector<qint32> slots;
    QHash<qint64, qint32> slotOf;
    qint64 maxId = 0;
    Query rows(db_.get(), "SELECT id, bot, buddy, buddy_norm FROM names");
    while (rows.next()) {
        sqlite3_stmt* row = rows.get();
        const qint64 id = sqlite3_column_int64(row, 0);
        const bool bot = sqlite3_column_type(row, 3) == SQLITE_NULL;
        slotOf.insert(id, qint32(names.size()));
        maxId = std::max(maxId, id);
        names.push_back({ Text(row, 1), Text(row, 2),
            QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(row, 3)),
                sqlite3_column_bytes(row, 3)),
            bot, std::nullopt });
    }
    if (!rows.ok()) {
        fail(cannot("read"), rows.reason(), rows.code());
        return std::nullopt;
    }
    if (maxId < 4 * qint64(names.size()) + 1024) {
        slots.assign(size_t(maxId) + 1, -1);
        for (auto at = slotOf.cbegin(); at != slotOf.cend(); ++at) {
            if (at.key() >= 0) {
                slots[size_t(at.key())] = at.value();
            }
        }
    }
    const auto slot = [&slots, &slotOf](qint64 who) -> qint32 {
        if (!slots.empty()) {
            return who >= 0 && who < qint64(slots.size()) ? slots[size_t(who)] : -1;
        }
        return slotOf.value(who, -1);
    };
    QHash<QString, std::vector<Moment>> botEvents;
    const auto take = [&names, &botEvents](qint32 at, const Moment& moment) {
        Names& of = names[size_t(at)];
        if (of.botEvents) {
            botEvents[of.bot].push_back(moment);
        } else if (!of.last || *of.last < moment) {
            of.last = moment;
        }
    };
    // Events are numbered as they are stored, so their numbers follow their
    // times unless a clock was set back: then the numbers order them as the
    // times do, and each row of names' last event is its highest number,
    // found through the index of who (a pass over the times alone tells).
    // Otherwise, and in a file of the old layout (a row of names for each
    // event, no index of who), one pass over all the events. One read
    // transaction: the pass and the look-ups see the same events.
    if (!exec("BEGIN", "read")) {
        return std::nullopt;
    }
    const auto end = qScopeGuard([this] { exec("COMMIT", "read"); });
    std::optional<bool> inTimeOrder = false;
    if (!oldLayout_) {
        inTimeOrder = eventsInTimeOrder();
    }
    if (!inTimeOrder) {
        return std::nullopt;
    }
    if (*inTimeOrder) {
        Query lastOf(db_.get(),
            "SELECT time_ms, id, event FROM events WHERE who = ? ORDER BY id DESC LIMIT 1");
        Query allOf(db_.get(), "SELECT time_ms, id, event FROM events WHERE who = ?");
        for (auto at = slotOf.cbegin(); at != slotOf.cend(); ++at) {
            Query& query = names[size_t(at.value())].botEvents ? allOf : lastOf;
            query.reset();
            query.bind(1, at.key());
            while (query.next()) {
                sqlite3_stmt* row = query.get();
                take(at.value(),
                    { sqlite3_column_int64(row, 0), sqlite3_column_int64(row, 1),
                        sqlite3_column_int(row, 2) });
            }
            if (!query.ok()) {
                fail(cannot("read"), query.reason(), query.code());
                return std::nullopt;
            }
        }
    } else {
        Query events(db_.get(), "SELECT who, time_ms, id, event FROM events");
        while (events.next()) {
            sqlite3_stmt* row = events.get();
            const qint32 at = slot(sqlite3_column_int64(row, 0));
            if (at >= 0) {
                take(at,
                    { sqlite3_column_int64(row, 1), sqlite3_column_int64(row, 2),
                        sqlite3_column_int(row, 3) });
            }
        }
        if (!events.ok()) {
            fail(cannot("read"), events.reason(), events.code());
            return std::nullopt;
        }
    }
    for (std::vector<Moment>& moments : botEvents) {
        std::sort(moments.begin(), moments.end());
    }
    // A buddy's last event of all its rows of names, in the order of the
    // normalized names.
    std::map<QByteArray, const Names*> buddies;
    for (const Names& of : names) {
        if (!of.last) {
            continue;
        }
        auto [entry, fresh] = buddies.try_emplace(of.buddyNormalized, &of);
        if (!fresh && *entry->second->last < *of.last) {
            entry->second = &of;
        }
    }
    QList<BuddyLastSeen> result;
    result.reserve(qsizetype(buddies.size()));
    for (const auto& [key, of] : buddies) {
        std::optional<Moment> ended;
        const auto bot = botEvents.constFind(of->bot);
        if (bot != botEvents.constEnd()) {
            const auto after = std::upper_bound(bot->begin(), bot->end(), *of->last);
            if (after != bot->end()) {
                ended = *after;
            }
        }
        result.append(SightingAfter(of->buddy, *of->last, ended));
    }
    return result;
}

bool HistoryStore::lastSeenOf(
    const NameKey& buddy, std::optional<BuddyLastSeen>* seen, qint64* lastEventMs)
{
    *seen = std::nullopt;
    Query latest(db_.get(),
        "SELECT e.time_ms, e.id, e.event, n.bot, n.buddy FROM events e "
        "JOIN names n ON n.id = e.who WHERE n.buddy_norm = ? "
        "ORDER BY e.time_ms DESC, e.id DESC LIMIT 1");
    latest.bind(1, buddy.text());
    if (!latest.next()) {
        return latest.ok() ? true : fail(cannot("read"), latest.reason(), latest.code());
    }
    const Moment last { sqlite3_column_int64(latest.get(), 0),
        sqlite3_column_int64(latest.get(), 1), sqlite3_column_int(latest.get(), 2) };
    const QString bot = Text(latest.get(), 3);
    const QString shownAs = Text(latest.get(), 4);
    if (lastEventMs) {
        *lastEventMs = last.timeMs;
    }
    Query ended(db_.get(),
        "SELECT e.time_ms, e.id, e.event FROM events e JOIN names n ON n.id = e.who "
        "WHERE n.buddy_norm IS NULL AND n.bot = ? "
        "AND (e.time_ms > ? OR (e.time_ms = ? AND e.id > ?)) ORDER BY e.time_ms, e.id LIMIT 1");
    ended.bind(1, bot).bind(2, last.timeMs).bind(3, last.timeMs).bind(4, last.id);
    std::optional<Moment> end;
    if (ended.next()) {
        end = Moment { sqlite3_column_int64(ended.get(), 0), sqlite3_column_int64(ended.get(), 1),
            sqlite3_column_int(ended.get(), 2) };
    } else if (!ended.ok()) {
        return fail(cannot("read"), ended.reason(), ended.code());
    }
    *seen = SightingAfter(shownAs, last, end);
    return true;
}

std::optional<qint64> HistoryStore::addWaiting(const WaitingItem& item)
{
    // One statement: committed as it returns.
    Query insert(db_.get(),
        "INSERT INTO waiting (kind, owner, buddy, text, time_ms) VALUES (?, ?, ?, ?, ?)");
    insert.bind(1, qint64(item.kind()))
        .bind(2, item.owner())
        .bind(3, item.buddy())
        .bind(4, item.text())
        .bind(5, item.timeMs());
    if (!insert.run()) {
        fail(cannot("write"), insert.reason(), insert.code());
        return std::nullopt;
    }
    return sqlite3_last_insert_rowid(db_.get());
}

bool HistoryStore::removeWaiting(const QList<qint64>& ids)
{
    if (ids.isEmpty()) {
        return isOpen() || fail(QStringLiteral("the history is not open"), {});
    }
    // One statement, so all of them go or none; the numbers are written
    // into it, there being no list to bind.
    QByteArray sql = "DELETE FROM waiting WHERE id IN (";
    for (qsizetype i = 0; i < ids.size(); ++i) {
        sql += (i == 0 ? "" : ", ") + QByteArray::number(ids.at(i));
    }
    sql += ')';
    Query remove(db_.get(), sql.constData());
    if (!remove.run()) {
        return fail(cannot("write"), remove.reason(), remove.code());
    }
    return true;
}

std::optional<QList<WaitingItem>> HistoryStore::readWaiting(WaitingKind kind)
{
    QList<WaitingItem> items;
    // A file of an earlier version, read as it is, has nothing waiting.
    if (isOpen() && version_ < 4) {
        return items;
    }
    Query query(db_.get(),
        "SELECT id, owner, buddy, text, time_ms FROM waiting WHERE kind = ? ORDER BY id");
    query.bind(1, qint64(kind));
    while (query.next()) {
        sqlite3_stmt* row = query.get();
        items.append(WaitingItem(
            kind, Text(row, 1), Text(row, 2), Text(row, 3), sqlite3_column_int64(row, 4))
                         .stored(sqlite3_column_int64(row, 0)));
    }
    if (!query.ok()) {
        fail(cannot("read"), query.reason(), query.code());
        return std::nullopt;
    }
    return items;
}

} // namespace brindle
