#include "history/historystore.h"

#include <cerrno>
#include <cstring>
#include <sqlite3.h>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QVariant>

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

// SQLite's own words ("database is locked", "file is not a database"),
// without Qt's account of the step that failed.
QString Reason(const QSqlError& error)
{
    return error.databaseText().isEmpty() ? error.driverText() : error.databaseText();
}

// SQLite's result code behind a Qt SQL error; 0 when there is none.
int Code(const QSqlError& error)
{
    return error.nativeErrorCode().toInt();
}

// Another connection holds a lock the call needed: nothing is wrong with
// the file, and the call may work when it is tried again.
bool IsBusy(int code)
{
    const int primary = code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

std::optional<qint64> OptionalInt64(const QVariant& value)
{
    if (value.isNull()) {
        return std::nullopt;
    }
    return value.toLongLong();
}

std::optional<int> OptionalInt(const QVariant& value)
{
    if (value.isNull()) {
        return std::nullopt;
    }
    return value.toInt();
}

// The events are written through SQLite's own statement calls on the
// connection Qt SQL opened: Qt's bound values cost some 20,000 instructions
// an event (a named place holder is made for every position bound), four
// times what SQLite itself needs to store it.
sqlite3* SqliteHandle(const QSqlDatabase& db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        return nullptr;
    }
    return *static_cast<sqlite3* const*>(handle.constData());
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

const char* const SelectColumns = "SELECT event, time_ms, bot, buddy, buddy_norm, grp, "
                                  "signon_time, idle, class, messages, id FROM events ";

} // namespace

HistoryStore::HistoryStore()
    : connection_(QStringLiteral("brindle.history.%1").arg(quintptr(this), 0, 16))
{
}

HistoryStore::~HistoryStore()
{
    close();
}

bool HistoryStore::fail(const QString& what, const QString& reason, int code)
{
    error_ = reason.isEmpty() ? what : what + QStringLiteral(": ") + reason;
    busy_ = IsBusy(code);
    return false;
}

bool HistoryStore::failNewer(int version)
{
    return fail(QStringLiteral("cannot use %1").arg(path_),
        QStringLiteral("written by a newer version of Brindle (tables version %1)").arg(version));
}

bool HistoryStore::exec(const QString& statement)
{
    QSqlQuery query(db_);
    if (!query.exec(statement)) {
        return fail(QStringLiteral("cannot use %1").arg(path_), Reason(query.lastError()),
            Code(query.lastError()));
    }
    return true;
}

// The version of the tables and whether the file holds any table at all,
// read in one statement so that both come from the same state of the file
// (another bot may be making the tables meanwhile).
std::optional<std::pair<int, int>> HistoryStore::versionAndTables()
{
    QSqlQuery query(db_);
    if (!query.exec(QStringLiteral("SELECT (SELECT user_version FROM pragma_user_version), "
                                   "(SELECT count(*) FROM sqlite_master)"))
        || !query.next()) {
        fail(QStringLiteral("cannot read %1").arg(path_), Reason(query.lastError()),
            Code(query.lastError()));
        return std::nullopt;
    }
    const std::pair<int, int> answer { query.value(0).toInt(), query.value(1).toInt() };
    // An unfinished statement would keep a transaction from committing.
    query.finish();
    return answer;
}

// immutable: the file is read as it lies, without the lock and shared-memory
// files a reader of a WAL file otherwise makes beside it; only for a file
// that nobody can be writing (no log beside it, and its folder not ours to
// write in).
bool HistoryStore::openReadOnly(bool immutable)
{
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    QString options
        = QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs_);
    if (immutable) {
        db_.setDatabaseName(QUrl::fromLocalFile(path_).toString(QUrl::FullyEncoded)
            + QStringLiteral("?immutable=1"));
        options += QStringLiteral(";QSQLITE_OPEN_URI");
    } else {
        db_.setDatabaseName(path_);
    }
    db_.setConnectOptions(options);
    if (!db_.open()) {
        return fail(QStringLiteral("cannot open %1").arg(path_), Reason(db_.lastError()),
            Code(db_.lastError()));
    }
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
            return fail(QStringLiteral("cannot open %1").arg(path), reason);
        }
        if (!MakePrivateFile(path, &reason)) {
            return fail(QStringLiteral("cannot open %1").arg(path), reason);
        }
    } else if (!QFileInfo(path).isFile()) {
        return fail(QStringLiteral("cannot read %1").arg(path),
            QFileInfo::exists(path) ? QStringLiteral("not a file")
                                    : QStringLiteral("no such file"));
    }

    bool ok = false;
    if (access == Access::Write) {
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
        db_.setDatabaseName(path);
        db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs_));
        ok = db_.open()
            || fail(QStringLiteral("cannot open %1").arg(path), Reason(db_.lastError()),
                Code(db_.lastError()));
    } else {
        ok = openReadOnly(false);
    }
    std::optional<std::pair<int, int>> state = ok ? versionAndTables() : std::nullopt;
    // A reader of a WAL file makes its shared-memory file beside it; in a
    // folder it may not write in, a file no one is writing is read as it is.
    if (!state && access == Access::Read && !busy_
        && !QFileInfo::exists(path + QStringLiteral("-wal"))
        && !QFileInfo(QFileInfo(path).path()).isWritable()) {
        close();
        ok = openReadOnly(true);
        state = ok ? versionAndTables() : std::nullopt;
    }
    ok = state.has_value();
    if (ok && state->first > SchemaVersion) {
        ok = failNewer(state->first);
    }
    if (ok && state->first == 0) {
        // A database of something else is never written into.
        if (state->second != 0) {
            ok = fail(QStringLiteral("cannot use %1").arg(path),
                QStringLiteral("not a Brindle history file"));
        } else if (access == Access::Read) {
            ok = fail(QStringLiteral("cannot read %1").arg(path),
                QStringLiteral("no history recorded in it yet"));
        }
    }
    if (ok && access == Access::Write) {
        // WAL: readers never block the bot, and a commit is one append to the
        // log. NORMAL syncs at checkpoints only: a killed process loses
        // nothing committed, a power cut at most the last commits, and
        // neither corrupts the file.
        // Two bots switching a new file at once both want it alone, and
        // SQLite turns one of them away at once rather than have both wait
        // for each other; that one asks again once the other is through.
        for (int attempt = 0; attempt < 3; ++attempt) {
            QSqlQuery mode(db_);
            ok = mode.exec(QStringLiteral("PRAGMA journal_mode=WAL")) && mode.next()
                && mode.value(0).toString() == QLatin1StringView("wal");
            mode.finish();
            if (ok) {
                break;
            }
            fail(QStringLiteral("cannot use %1").arg(path),
                mode.lastError().isValid() ? Reason(mode.lastError())
                                           : QStringLiteral("no WAL journal"),
                Code(mode.lastError()));
            if (!busy_) {
                break;
            }
        }
        // A log used again from its start is cut back to 4 MB: a burst of
        // events does not leave a large log behind.
        ok = ok && exec(QStringLiteral("PRAGMA synchronous=NORMAL"))
            && exec(QStringLiteral("PRAGMA journal_size_limit=4194304")) && migrate();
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
    if (!exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        return false;
    }
    const auto rollback = [this] {
        const QString error = error_;
        const bool busy = busy_;
        exec(QStringLiteral("ROLLBACK"));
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
            if (!exec(QString::fromLatin1(statement))) {
                return rollback();
            }
        }
    }
    if (!exec(QStringLiteral("PRAGMA user_version=%1").arg(SchemaVersion))
        || !exec(QStringLiteral("COMMIT"))) {
        return rollback();
    }
    return true;
}

void HistoryStore::close()
{
    insert_.reset();
    insertGroup_.reset();
    if (db_.isValid()) {
        db_.close();
    }
    db_ = QSqlDatabase();
    if (QSqlDatabase::contains(connection_)) {
        QSqlDatabase::removeDatabase(connection_);
    }
}

std::optional<int> HistoryStore::fileVersion()
{
    QSqlQuery query(db_);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        fail(QStringLiteral("cannot read %1").arg(path_), Reason(query.lastError()));
        return std::nullopt;
    }
    const int version = query.value(0).toInt();
    query.finish();
    return version;
}

bool HistoryStore::setAutoCheckpoint(bool on)
{
    return exec(on ? QStringLiteral("PRAGMA wal_autocheckpoint=1000")
                   : QStringLiteral("PRAGMA wal_autocheckpoint=0"));
}

bool HistoryStore::checkpoint()
{
    return exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
}

void HistoryStore::StatementDeleter::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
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
        if (sqlite3_prepare_v2(
                SqliteHandle(db_), sql.constData(), int(sql.size()), &statement, nullptr)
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
    sqlite3* handle = SqliteHandle(db_);
    if (!handle) {
        return fail(QStringLiteral("cannot write %1").arg(path_),
            QStringLiteral("the SQLite driver gives no handle"));
    }
    const auto failed = [this, handle] {
        return fail(QStringLiteral("cannot write %1").arg(path_),
            QString::fromUtf8(sqlite3_errmsg(handle)), sqlite3_extended_errcode(handle));
    };
    if (!insertStatement(1) || !insertStatement(RowsPerInsert)) {
        return failed();
    }
    // The write lock is taken at once, waiting for another writer if need
    // be: a transaction that read first could only give up once it wants
    // to write.
    QSqlQuery begin(db_);
    if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        return fail(QStringLiteral("cannot write %1").arg(path_), Reason(begin.lastError()),
            Code(begin.lastError()));
    }
    const auto rollback = [this](const QString& reason, int code) {
        exec(QStringLiteral("ROLLBACK"));
        return fail(QStringLiteral("cannot write %1").arg(path_), reason, code);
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
                && sqlite3_bind_int(insert, c + 3, int(event.kind())) == SQLITE_OK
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
    QSqlQuery commit(db_);
    if (!commit.exec(QStringLiteral("COMMIT"))) {
        return rollback(Reason(commit.lastError()), Code(commit.lastError()));
    }
    return true;
}

std::optional<qint64> HistoryStore::removeOlderThan(qint64 cutoffMs)
{
    QSqlQuery query(db_);
    const bool prepared = query.prepare(QStringLiteral("DELETE FROM events WHERE time_ms < ?"));
    query.addBindValue(cutoffMs);
    if (!prepared || !query.exec()) {
        fail(QStringLiteral("cannot write %1").arg(path_), Reason(query.lastError()),
            Code(query.lastError()));
        return std::nullopt;
    }
    return query.numRowsAffected();
}

bool HistoryStore::readEvents(const QString& buddyNormalized, qint64 sinceMs,
    const std::function<void(const HistoryEvent&)>& sink)
{
    const auto each = [&sink](qint64, const HistoryEvent& event) { sink(event); };
    if (buddyNormalized.isEmpty()) {
        return readWhere(
            QStringLiteral("WHERE time_ms >= ? ORDER BY time_ms, id"), { sinceMs }, each);
    }
    return readWhere(QStringLiteral("WHERE buddy_norm = ? AND time_ms >= ? ORDER BY time_ms, id"),
        { buddyNormalized, sinceMs }, each);
}

bool HistoryStore::readEventsAfter(
    qint64 sinceMs, qint64 afterId, const std::function<void(qint64 id, const HistoryEvent&)>& sink)
{
    return readWhere(QStringLiteral("WHERE time_ms >= ? AND id > ? ORDER BY time_ms, id"),
        { sinceMs, afterId }, sink);
}

bool HistoryStore::readWhere(const QString& where, const QVariantList& values,
    const std::function<void(qint64 id, const HistoryEvent&)>& sink)
{
    QSqlQuery query(db_);
    query.setForwardOnly(true);
    if (!query.prepare(QLatin1StringView(SelectColumns) + where)) {
        return fail(QStringLiteral("cannot read %1").arg(path_), Reason(query.lastError()));
    }
    for (const QVariant& value : values) {
        query.addBindValue(value);
    }
    if (!query.exec()) {
        return fail(QStringLiteral("cannot read %1").arg(path_), Reason(query.lastError()));
    }
    while (query.next()) {
        const std::optional<HistoryEventKind> kind
            = HistoryEventKindFromCode(query.value(0).toInt());
        // An event of a later version's kind is left out, not misnamed.
        if (!kind) {
            continue;
        }
        sink(query.value(10).toLongLong(),
            HistoryEvent::fromStored(*kind, query.value(1).toLongLong(), query.value(2).toString(),
                query.value(3).toString(), query.value(4).toString(), query.value(5).toString(),
                OptionalInt64(query.value(6)), OptionalInt(query.value(7)),
                query.value(8).toString(), OptionalInt(query.value(9))));
    }
    if (query.lastError().isValid()) {
        return fail(QStringLiteral("cannot read %1").arg(path_), Reason(query.lastError()));
    }
    return true;
}

std::optional<QList<BuddyLastSeen>> HistoryStore::lastSeen()
{
    const QString cannot = QStringLiteral("cannot read %1").arg(path_);
    QSqlQuery names(db_);
    names.setForwardOnly(true);
    if (!names.exec(QStringLiteral("SELECT DISTINCT buddy_norm FROM events "
                                   "WHERE buddy_norm IS NOT NULL ORDER BY buddy_norm"))) {
        fail(cannot, Reason(names.lastError()));
        return std::nullopt;
    }
    QSqlQuery latest(db_);
    QSqlQuery ended(db_);
    if (!latest.prepare(
            QStringLiteral("SELECT id, time_ms, bot, event, buddy FROM events WHERE buddy_norm = ? "
                           "ORDER BY time_ms DESC, id DESC LIMIT 1"))
        || !ended.prepare(QStringLiteral(
            "SELECT time_ms, event FROM events WHERE buddy_norm IS NULL AND bot = ? "
            "AND (time_ms > ? OR (time_ms = ? AND id > ?)) ORDER BY time_ms, id LIMIT 1"))) {
        fail(cannot,
            latest.lastError().isValid() ? Reason(latest.lastError()) : Reason(ended.lastError()));
        return std::nullopt;
    }
    QList<BuddyLastSeen> result;
    while (names.next()) {
        latest.addBindValue(names.value(0));
        if (!latest.exec() || !latest.next()) {
            fail(cannot, Reason(latest.lastError()));
            return std::nullopt;
        }
        const qint64 id = latest.value(0).toLongLong();
        const qint64 timeMs = latest.value(1).toLongLong();
        const QString bot = latest.value(2).toString();
        const std::optional<HistoryEventKind> kind
            = HistoryEventKindFromCode(latest.value(3).toInt());
        const QString buddy = latest.value(4).toString();
        latest.finish();
        if (!kind || !LeavesBuddyOnline(*kind)) {
            result.append(BuddyLastSeen(buddy, false, timeMs));
            continue;
        }
        // Online as far as the bot knew, unless its connection ended after.
        ended.addBindValue(bot);
        ended.addBindValue(timeMs);
        ended.addBindValue(timeMs);
        ended.addBindValue(id);
        if (!ended.exec()) {
            fail(cannot, Reason(ended.lastError()));
            return std::nullopt;
        }
        if (!ended.next()) {
            result.append(BuddyLastSeen(buddy, true, std::nullopt));
        } else if (ended.value(1).toInt() == int(HistoryEventKind::BotSignOn)) {
            // Signed on again without an end recorded (the bot was stopped
            // hard): the buddy's own last event is the last sure sighting.
            result.append(BuddyLastSeen(buddy, false, timeMs));
        } else {
            result.append(BuddyLastSeen(buddy, false, ended.value(0).toLongLong()));
        }
        ended.finish();
    }
    return result;
}

} // namespace brindle
