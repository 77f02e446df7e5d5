#include "history/historystore.h"

#include <cerrno>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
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

QVariant Bindable(const std::optional<qint64>& value)
{
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<qint64>());
}

QVariant Bindable(const std::optional<int>& value)
{
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<int>());
}

QVariant Bindable(const QString& text, bool present)
{
    return present ? QVariant(text) : QVariant(QMetaType::fromType<QString>());
}

const char* const SelectColumns
    = "SELECT event, time_ms, bot, buddy, buddy_norm, grp, signon_time, idle, class, messages "
      "FROM events ";

} // namespace

HistoryStore::HistoryStore()
    : m_connection(QStringLiteral("brindle.history.%1").arg(quintptr(this), 0, 16))
{
}

HistoryStore::~HistoryStore()
{
    close();
}

bool HistoryStore::fail(const QString& what, const QString& reason)
{
    m_error = reason.isEmpty() ? what : what + QStringLiteral(": ") + reason;
    return false;
}

bool HistoryStore::exec(const QString& statement)
{
    QSqlQuery query(m_db);
    if (!query.exec(statement)) {
        return fail(QStringLiteral("cannot use %1").arg(m_path), Reason(query.lastError()));
    }
    return true;
}

bool HistoryStore::open(const QString& path, Access access)
{
    close();
    m_path = path;
    m_error.clear();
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

    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    m_db.setDatabaseName(path);
    // The bot's event loop waits at most a few milliseconds for a lock; a
    // reader may wait longer.
    m_db.setConnectOptions(access == Access::Write
            ? QStringLiteral("QSQLITE_BUSY_TIMEOUT=5")
            : QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
    if (!m_db.open()) {
        fail(QStringLiteral("cannot open %1").arg(path), Reason(m_db.lastError()));
        const QString error = m_error;
        close();
        m_error = error;
        return false;
    }
    const std::optional<int> version = fileVersion();
    bool ok = version.has_value();
    if (ok && *version > SchemaVersion) {
        ok = fail(QStringLiteral("cannot use %1").arg(path),
            QStringLiteral("written by a newer version of Brindle (tables version %1)")
                .arg(*version));
    }
    if (ok && *version == 0) {
        // A database of something else is never written into.
        QSqlQuery tables(m_db);
        ok = tables.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) && tables.next();
        const int count = ok ? tables.value(0).toInt() : 0;
        // An unfinished statement would keep the migration from committing.
        tables.finish();
        if (!ok) {
            fail(QStringLiteral("cannot use %1").arg(path), Reason(tables.lastError()));
        } else if (count != 0) {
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
        QSqlQuery mode(m_db);
        ok = mode.exec(QStringLiteral("PRAGMA journal_mode=WAL")) && mode.next()
            && mode.value(0).toString() == QLatin1StringView("wal");
        mode.finish();
        if (!ok) {
            fail(QStringLiteral("cannot use %1").arg(path),
                mode.lastError().isValid() ? Reason(mode.lastError())
                                           : QStringLiteral("no WAL journal"));
        }
        // A log used again from its start is cut back to 4 MB: a burst of
        // events does not leave a large log behind.
        ok = ok && exec(QStringLiteral("PRAGMA synchronous=NORMAL"))
            && exec(QStringLiteral("PRAGMA journal_size_limit=4194304")) && migrate();
    }
    if (!ok) {
        const QString error = m_error;
        close();
        m_error = error;
    }
    return ok;
}

bool HistoryStore::migrate()
{
    const std::optional<int> version = fileVersion();
    if (!version) {
        return false;
    }
    if (*version == SchemaVersion) {
        return true;
    }
    if (!exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        return false;
    }
    const auto& steps = MigrationSteps();
    for (int step = *version; step < SchemaVersion; ++step) {
        for (const char* statement : steps.at(step)) {
            if (!exec(QString::fromLatin1(statement))) {
                const QString error = m_error;
                exec(QStringLiteral("ROLLBACK"));
                m_error = error;
                return false;
            }
        }
    }
    if (!exec(QStringLiteral("PRAGMA user_version=%1").arg(SchemaVersion))
        || !exec(QStringLiteral("COMMIT"))) {
        const QString error = m_error;
        exec(QStringLiteral("ROLLBACK"));
        m_error = error;
        return false;
    }
    return true;
}

void HistoryStore::close()
{
    m_insert.reset();
    if (m_db.isValid()) {
        m_db.close();
    }
    m_db = QSqlDatabase();
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase::removeDatabase(m_connection);
    }
}

std::optional<int> HistoryStore::fileVersion()
{
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        fail(QStringLiteral("cannot read %1").arg(m_path), Reason(query.lastError()));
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

bool HistoryStore::append(const QList<HistoryEvent>& events)
{
    if (!isOpen()) {
        return fail(QStringLiteral("the history is not open"), {});
    }
    if (events.isEmpty()) {
        return true;
    }
    if (!m_insert) {
        m_insert.emplace(m_db);
        if (!m_insert->prepare(QStringLiteral(
                "INSERT INTO events (time_ms, bot, event, buddy, buddy_norm, grp, signon_time, "
                "idle, class, messages) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"))) {
            const QString reason = Reason(m_insert->lastError());
            m_insert.reset();
            return fail(QStringLiteral("cannot write %1").arg(m_path), reason);
        }
    }
    if (!m_db.transaction()) {
        return fail(QStringLiteral("cannot write %1").arg(m_path), Reason(m_db.lastError()));
    }
    for (const HistoryEvent& event : events) {
        const bool buddy = !IsBotEvent(event.kind());
        m_insert->bindValue(0, event.timeMs());
        m_insert->bindValue(1, event.bot());
        m_insert->bindValue(2, int(event.kind()));
        m_insert->bindValue(3, Bindable(event.buddy(), buddy));
        m_insert->bindValue(4, Bindable(event.buddyNormalized(), buddy));
        m_insert->bindValue(5, Bindable(event.group(), buddy));
        m_insert->bindValue(6, Bindable(event.signOnTime()));
        m_insert->bindValue(7, Bindable(event.idleMinutes()));
        m_insert->bindValue(8, Bindable(event.userClass(), !event.userClass().isNull()));
        m_insert->bindValue(9, Bindable(event.queuedMessages()));
        if (!m_insert->exec()) {
            const QString reason = Reason(m_insert->lastError());
            m_insert->finish();
            m_db.rollback();
            return fail(QStringLiteral("cannot write %1").arg(m_path), reason);
        }
    }
    m_insert->finish();
    if (!m_db.commit()) {
        const QString reason = Reason(m_db.lastError());
        m_db.rollback();
        return fail(QStringLiteral("cannot write %1").arg(m_path), reason);
    }
    return true;
}

std::optional<qint64> HistoryStore::removeOlderThan(qint64 cutoffMs)
{
    QSqlQuery query(m_db);
    if (!query.prepare(QStringLiteral("DELETE FROM events WHERE time_ms < ?"))) {
        fail(QStringLiteral("cannot write %1").arg(m_path), Reason(query.lastError()));
        return std::nullopt;
    }
    query.addBindValue(cutoffMs);
    if (!query.exec()) {
        fail(QStringLiteral("cannot write %1").arg(m_path), Reason(query.lastError()));
        return std::nullopt;
    }
    return query.numRowsAffected();
}

bool HistoryStore::readEvents(const QString& buddyNormalized, qint64 sinceMs,
    const std::function<void(const HistoryEvent&)>& sink)
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    const QString where = buddyNormalized.isEmpty()
        ? QStringLiteral("WHERE time_ms >= ? ORDER BY time_ms, id")
        : QStringLiteral("WHERE buddy_norm = ? AND time_ms >= ? ORDER BY time_ms, id");
    if (!query.prepare(QLatin1StringView(SelectColumns) + where)) {
        return fail(QStringLiteral("cannot read %1").arg(m_path), Reason(query.lastError()));
    }
    if (!buddyNormalized.isEmpty()) {
        query.addBindValue(buddyNormalized);
    }
    query.addBindValue(sinceMs);
    if (!query.exec()) {
        return fail(QStringLiteral("cannot read %1").arg(m_path), Reason(query.lastError()));
    }
    while (query.next()) {
        const std::optional<HistoryEventKind> kind
            = HistoryEventKindFromCode(query.value(0).toInt());
        // An event of a later version's kind is left out, not misnamed.
        if (!kind) {
            continue;
        }
        sink(HistoryEvent::fromStored(*kind, query.value(1).toLongLong(), query.value(2).toString(),
            query.value(3).toString(), query.value(4).toString(), query.value(5).toString(),
            OptionalInt64(query.value(6)), OptionalInt(query.value(7)), query.value(8).toString(),
            OptionalInt(query.value(9))));
    }
    if (query.lastError().isValid()) {
        return fail(QStringLiteral("cannot read %1").arg(m_path), Reason(query.lastError()));
    }
    return true;
}

std::optional<QList<BuddyLastSeen>> HistoryStore::lastSeen()
{
    const QString cannot = QStringLiteral("cannot read %1").arg(m_path);
    QSqlQuery names(m_db);
    names.setForwardOnly(true);
    if (!names.exec(QStringLiteral("SELECT DISTINCT buddy_norm FROM events "
                                   "WHERE buddy_norm IS NOT NULL ORDER BY buddy_norm"))) {
        fail(cannot, Reason(names.lastError()));
        return std::nullopt;
    }
    QSqlQuery latest(m_db);
    QSqlQuery ended(m_db);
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
