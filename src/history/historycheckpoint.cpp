#include "history/historycheckpoint.h"

#include <QSqlDatabase>
#include <QSqlQuery>

namespace brindle {

HistoryCheckpointer::HistoryCheckpointer(const QString& path)
    : m_path(path)
    , m_connection(QStringLiteral("brindle.history.checkpoint.%1").arg(quintptr(this), 0, 16))
{
}

HistoryCheckpointer::~HistoryCheckpointer()
{
    close();
}

void HistoryCheckpointer::checkpoint()
{
    if (!QSqlDatabase::contains(m_connection)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(m_path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=1000"));
        db.open();
    }
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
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
    if (!QSqlDatabase::contains(m_connection)) {
        return;
    }
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

} // namespace brindle
