#include "history/historycheckpoint.h"

#include <QSqlDatabase>
#include <QSqlQuery>

namespace brindle {

HistoryCheckpointer::HistoryCheckpointer(const QString& path)
    : path_(path)
    , connection_(QStringLiteral("brindle.history.checkpoint.%1").arg(quintptr(this), 0, 16))
{
}

HistoryCheckpointer::~HistoryCheckpointer()
{
    close();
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
    if (!QSqlDatabase::contains(connection_)) {
        return;
    }
    {
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
}

} // namespace brindle
