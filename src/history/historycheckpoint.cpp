/*
 * Appends and removes events through a store and copies the WAL log back through a second, named
 * connection. Both are opened at first use, so they belong to the thread that makes that call, and
 * close() has to run there too.
 */
#include "history/historycheckpoint.h"

#include <QSqlDatabase>
#include <QSqlQuery>

namespace brindle {

// Qt's connection names are shared by the whole process; the address in hex keeps two objects
// apart, as 0x5f00 gives the suffix 5f00.
HistoryCheckpointer::HistoryCheckpointer(const QString& path)
    : path_(path)
    , connection_(QStringLiteral("brindle.history.checkpoint.%1").arg(quintptr(this), 0, 16))
{
}

HistoryCheckpointer::~HistoryCheckpointer()
{
    close();
}

bool HistoryCheckpointer::openStore()
{
    if (store_.isOpen())
        return true;
    // The bot's loop copies nothing back itself: this thread does.
    return store_.open(path_, HistoryStore::Access::Write) && store_.setAutoCheckpoint(false);
}

QString HistoryCheckpointer::append(const QList<HistoryEvent>& events)
{
    // A failure closes the store, so the next call opens it afresh.
    if (!openStore() || !store_.append(events)) {
        const QString failure = store_.errorText();
        store_.close();
        return failure;
    }
    return {};
}

void HistoryCheckpointer::appendAndReport(const QList<HistoryEvent>& events)
{
    const QString failure = append(events);
    Q_EMIT appended(int(events.size()), failure);
}

QString HistoryCheckpointer::removeOlderThan(qint64 cutoffMs)
{
    if (!openStore() || !store_.removeOlderThan(cutoffMs)) {
        const QString failure = store_.errorText();
        store_.close();
        return failure;
    }
    return {};
}

void HistoryCheckpointer::checkpoint()
{
    if (!QSqlDatabase::contains(connection_)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
        db.setDatabaseName(path_);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=1000"));
        db.open();
    }
    {
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        if (db.isOpen()) {
            // A failure here is the writer's to find and say: its own
            // commits fail the same way.
            QSqlQuery query(db);
            query.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
        }
    }
    Q_EMIT done();
}

void HistoryCheckpointer::close()
{
    store_.close();
    if (!QSqlDatabase::contains(connection_)) {
        return;
    }
    {
        // The block ends this handle before removeDatabase(), which otherwise warns that the
        // connection is still in use.
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
}

} // namespace brindle
