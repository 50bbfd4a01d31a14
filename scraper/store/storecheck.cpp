#include "scraper/store/storecheck.h"

#include "scraper/store/noticeschema.h"
#include "scraper/store/noticeview.h"

#include <QSqlQuery>

namespace foltrin {

namespace {

// The count of a table, or -1 with error set.
qint64 Count(QSqlDatabase &db, const QString &table, QString *error) {
    QSqlQuery query(db);
    // The table is one of the schema's names, never an outside value.
    if (query.exec(QStringLiteral("SELECT count(*) FROM ") + table) && query.next())
        return query.value(0).toLongLong();
    *error = SqlErrorReason(query.lastError());
    return -1;
}

void Read(QSqlDatabase &db, TStoreCheck &check) {
    if (!db.tables().contains(QStringLiteral("store_version"))) {
        check.Empty = true;
        return;
    }
    {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("SELECT version FROM store_version")) || !query.next()) {
            check.ReadError = SqlErrorReason(query.lastError());
            return;
        }
        check.Version = query.value(0).toInt();
    }
    if (check.Version > NoticeStoreVersion)
        return;
    check.Notices = Count(db, QStringLiteral("notices"), &check.ReadError);
    if (check.Notices >= 0)
        check.Runs = Count(db, QStringLiteral("store_runs"), &check.ReadError);
}

} // namespace

TStoreCheck CheckStore(const TStoreLocation &location) {
    TStoreCheck check;
    check.Shown = ShownStoreLocation(location);
    TStoreConnection connection;
    bool open = false;
    if (location.OnServer()) {
        open = connection.OpenServer(location, &check.OpenError);
        if (!open)
            check.OpenError =
                QStringLiteral("Не удалось подключиться к базе заявок: ") + check.OpenError;
    } else {
        open = OpenNoticeStore(connection, location.LocalPath, true, &check.OpenError);
    }
    if (!open)
        return check;
    QSqlDatabase db = connection.Database();
    // A server that stops answering is given up on after the store's statement time.
    const TStoreConnection::TBusy busy(connection);
    Read(db, check);
    return check;
}

} // namespace foltrin
