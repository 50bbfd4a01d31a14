#include "cli/storecheck.h"

#include "scraper/store/noticeschema.h"
#include "scraper/store/noticeview.h"

#include <QFileInfo>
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

int Check(QSqlDatabase &db, const TStoreLocation &location, QTextStream &out, QTextStream &err) {
    const QString shown = ShownStoreLocation(location);
    out << QStringLiteral("База заявок: ") << shown << Qt::endl;
    if (!db.tables().contains(QStringLiteral("store_version"))) {
        out << QStringLiteral("Версия схемы: нет, база пуста (её таблицы создаёт первый сбор)")
            << Qt::endl;
        return 0;
    }
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT version FROM store_version")) || !query.next()) {
        err << QStringLiteral("Не удалось прочитать базу заявок %1: %2")
                   .arg(shown, SqlErrorReason(query.lastError()))
            << Qt::endl;
        return 1;
    }
    const int version = query.value(0).toInt();
    query = QSqlQuery();
    out << QStringLiteral("Версия схемы: %1").arg(version);
    if (version < NoticeStoreVersion)
        out << QStringLiteral(" (первый сбор обновит её до версии %1)").arg(NoticeStoreVersion);
    out << Qt::endl;
    if (version > NoticeStoreVersion) {
        err << QStringLiteral("База заявок %1 версии %2, а программа знает только версии до %3: "
                              "обновите программу")
                   .arg(shown)
                   .arg(version)
                   .arg(NoticeStoreVersion)
            << Qt::endl;
        return 1;
    }
    QString error;
    const qint64 notices = Count(db, QStringLiteral("notices"), &error);
    const qint64 runs = notices < 0 ? -1 : Count(db, QStringLiteral("store_runs"), &error);
    if (runs < 0) {
        err << QStringLiteral("Не удалось прочитать базу заявок %1: %2").arg(shown, error)
            << Qt::endl;
        return 1;
    }
    out << QStringLiteral("Заявок: %1, запусков: %2").arg(notices).arg(runs) << Qt::endl;
    return 0;
}

} // namespace

int CheckStore(const TStoreLocation &location, QTextStream &out, QTextStream &err) {
    TStoreConnection connection;
    QString error;
    bool open = false;
    if (location.OnServer()) {
        open = connection.OpenServer(location, &error);
        if (!open)
            error = QStringLiteral("Не удалось подключиться к базе заявок: ") + error;
    } else {
        // Read as --export reads it: never created, never migrated.
        open = OpenNoticeStore(connection, location.LocalPath, true, &error);
    }
    if (!open) {
        err << error << Qt::endl;
        return 1;
    }
    QSqlDatabase db = connection.Database();
    return Check(db, location, out, err);
}

} // namespace foltrin
