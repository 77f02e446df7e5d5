// What the history tests share: plain SQL on a file, apart from the store
// under test, and the events of a small known history.
#pragma once

#include "history/historyevent.h"

#include <QDateTime>
#include <QFile>
#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

namespace brindle::test {

// A connection of its own to a history file, for what the store does not
// offer: raw columns, the schema, integrity checks, locks.
class RawDb {
public:
    explicit RawDb(const QString& path, const QString& name = QStringLiteral("raw"))
        : name_(name)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(path);
        ok_ = db.open();
    }
    ~RawDb()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(name_, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name_);
    }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    bool ok() const { return ok_; }
    bool exec(const QString& statement)
    {
        QSqlQuery query(QSqlDatabase::database(name_, false));
        return query.exec(statement);
    }
    // The first column of every row, or an error text as the only row.
    QList<QVariant> column(const QString& statement)
    {
        QSqlQuery query(QSqlDatabase::database(name_, false));
        QList<QVariant> values;
        if (!query.exec(statement)) {
            return { QVariant(QStringLiteral("error: ") + query.lastError().text()) };
        }
        while (query.next()) {
            values.append(query.value(0));
        }
        return values;
    }
    QVariant value(const QString& statement) { return column(statement).value(0); }
    // How SQLite runs the statement, one step a line.
    QString plan(const QString& statement)
    {
        QSqlQuery query(QSqlDatabase::database(name_, false));
        if (!query.exec(QStringLiteral("EXPLAIN QUERY PLAN ") + statement)) {
            return QStringLiteral("error: ") + query.lastError().text();
        }
        QString text;
        while (query.next()) {
            text += query.value(3).toString() + QLatin1Char('\n');
        }
        return text;
    }

private:
    QString name_;
    bool ok_ = false;
};

inline qint64 Utc(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

} // namespace brindle::test
