// What the history tests share: plain SQL on a file, apart from the store
// under test, and the events of a small known history.
#pragma once

#include "history/historyevent.h"

#include <memory>
#include <sqlite3.h>

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QString>
#include <QVariant>

namespace brindle::test {

// A connection of its own to a history file, for what the store does not
// offer: raw columns, the schema, integrity checks, locks. It waits up to
// five seconds for another connection's lock.
class RawDb {
public:
    // name: kept for the tests that tell two connections apart.
    explicit RawDb(const QString& path, const QString& name = QStringLiteral("raw"))
    {
        Q_UNUSED(name);
        sqlite3* db = nullptr;
        ok_ = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                  SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
            == SQLITE_OK;
        db_.reset(db);
        if (ok_) {
            sqlite3_busy_timeout(db, 5000);
        }
    }

    bool ok() const { return ok_; }
    bool exec(const QString& statement)
    {
        return rows(statement, [](sqlite3_stmt*) {}).isEmpty();
    }
    // The first column of every row, or an error text as the only row.
    QList<QVariant> column(const QString& statement)
    {
        QList<QVariant> values;
        const QString error
            = rows(statement, [&values](sqlite3_stmt* row) { values.append(columnValue(row, 0)); });
        return error.isEmpty() ? values : QList<QVariant> { QVariant(error) };
    }
    QVariant value(const QString& statement) { return column(statement).value(0); }
    // How SQLite runs the statement, one step a line.
    QString plan(const QString& statement)
    {
        QString text;
        const QString error
            = rows(QStringLiteral("EXPLAIN QUERY PLAN ") + statement, [&text](sqlite3_stmt* row) {
                  text += columnValue(row, 3).toString() + QLatin1Char('\n');
              });
        return error.isEmpty() ? text : error;
    }

private:
    struct Closer {
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };
    struct Finalizer {
        void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
    };

    static QVariant columnValue(sqlite3_stmt* row, int column)
    {
        switch (sqlite3_column_type(row, column)) {
        case SQLITE_INTEGER:
            return qlonglong(sqlite3_column_int64(row, column));
        case SQLITE_FLOAT:
            return sqlite3_column_double(row, column);
        case SQLITE_NULL:
            return {};
        default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
            return QString::fromUtf8(text, sqlite3_column_bytes(row, column));
        }
        }
    }

    // Runs the statement, handing each row to each; an error text, empty
    // when it ran to its end.
    template <typename Each> QString rows(const QString& statement, Each each)
    {
        const QByteArray sql = statement.toUtf8();
        sqlite3_stmt* raw = nullptr;
        int result = sqlite3_prepare_v2(db_.get(), sql.constData(), int(sql.size()), &raw, nullptr);
        const std::unique_ptr<sqlite3_stmt, Finalizer> query(raw);
        while (result == SQLITE_OK || result == SQLITE_ROW) {
            result = sqlite3_step(query.get());
            if (result == SQLITE_ROW) {
                each(query.get());
            }
        }
        return result == SQLITE_DONE
            ? QString()
            : QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db_.get()));
    }

    std::unique_ptr<sqlite3, Closer> db_;
    bool ok_ = false;
};

inline qint64 Utc(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

} // namespace brindle::test
