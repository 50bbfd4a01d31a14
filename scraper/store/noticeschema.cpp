#include "scraper/store/noticeschema.h"

#include <QSqlError>
#include <QSqlQuery>

namespace foltrin {

QString NoticeStoreColumn(NoticeColumn column) {
    QString name;
    for (const QChar c : NoticeColumnKey(column)) {
        if (c.isUpper())
            name += u'_';
        name += c.toLower();
    }
    return name;
}

namespace {
// Each kind: its name in the store, its word for the user.
struct ChangeKindText {
    ChangeKind Kind;
    const char16_t *Name;
    const char16_t *Word;
};
constexpr ChangeKindText ChangeKindTexts[] = {
    {ChangeKind::Deadline, u"deadline", u"срок"},
    {ChangeKind::Price, u"price", u"цена"},
    {ChangeKind::Status, u"status", u"статус"},
    {ChangeKind::Other, u"other", u"другое"},
};
const ChangeKindText &TextOf(ChangeKind kind) {
    return ChangeKindTexts[int(kind)];
}
} // namespace

QString ChangeKindNames(const QList<ChangeKind> &kinds) {
    QStringList names;
    for (const ChangeKind kind : kinds)
        names << QString::fromUtf16(TextOf(kind).Name);
    return names.join(u',');
}

QList<ChangeKind> ChangeKindsNamed(const QString &names) {
    QList<ChangeKind> kinds;
    for (const QStringView name : QStringView(names).split(u',', Qt::SkipEmptyParts))
        for (const ChangeKindText &text : ChangeKindTexts)
            if (name == QStringView(text.Name))
                kinds << text.Kind;
    return kinds;
}

QString ChangeWords(const QList<ChangeKind> &kinds) {
    QStringList shown;
    for (const ChangeKind kind : kinds)
        shown << QString::fromUtf16(TextOf(kind).Word);
    return shown.join(QStringLiteral(", "));
}

QString ChangeWords(const QString &names) {
    return ChangeWords(ChangeKindsNamed(names));
}

QString NoticeStoreTime(const QDateTime &when) {
    return when.toOffsetFromUtc(when.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QString SqlErrorReason(const QSqlError &error) {
    const QString text = error.driverText().isEmpty() ? error.text() : error.driverText();
    return error.databaseText().isEmpty() || error.databaseText() == text
               ? text
               : text + QStringLiteral(": ") + error.databaseText();
}

RunError NoticeStoreError(const QString &path, const QSqlError &error) {
    return RunError(QStringLiteral("Ошибка базы собранных заявок ") + path + QStringLiteral(": ") +
                    SqlErrorReason(error));
}

namespace {
QStringList FirstVersion() {
    QString values;
    for (int i = 0; i < NoticeColumnCount; ++i)
        values +=
            NoticeStoreColumn(NoticeColumn(i)) + QStringLiteral(" TEXT NOT NULL DEFAULT '', ");
    return {
        QStringLiteral("CREATE TABLE store_version (version INTEGER NOT NULL)"),
        QStringLiteral("INSERT INTO store_version (version) VALUES (0)"),
        QStringLiteral("CREATE TABLE store_meta (name TEXT PRIMARY KEY NOT NULL, "
                       "value TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE notices (notice_key TEXT PRIMARY KEY NOT NULL, ") + values +
            QStringLiteral("price_value DOUBLE PRECISION, placed_on TEXT, deadline_at TEXT, "
                           "search_text TEXT NOT NULL DEFAULT '', "
                           "phrases TEXT NOT NULL DEFAULT '', "
                           "first_seen TEXT NOT NULL, last_seen TEXT NOT NULL, "
                           "first_run TEXT NOT NULL DEFAULT '', "
                           "first_file TEXT NOT NULL DEFAULT '', "
                           "recognised INTEGER NOT NULL DEFAULT 1, "
                           "mark INTEGER NOT NULL DEFAULT 0)"),
        QStringLiteral("CREATE INDEX notices_deadline_at ON notices (deadline_at)"),
        // First seen first, for the date range and the newest first; a search as you type reads
        // the index instead of the whole table: three times faster on 100,000 notices.
        QStringLiteral("CREATE INDEX notices_search ON notices (first_seen, search_text, mark)"),
        QStringLiteral("CREATE TABLE store_runs (result_file TEXT PRIMARY KEY NOT NULL, "
                       "run_name TEXT NOT NULL, started_at TEXT NOT NULL, "
                       "ended INTEGER NOT NULL DEFAULT 0)"),
    };
}

// Every edition of a notice that has more than one, and what changed from one to the next.
QStringList Editions() {
    QString values;
    for (int i = 0; i < NoticeColumnCount; ++i)
        values +=
            NoticeStoreColumn(NoticeColumn(i)) + QStringLiteral(" TEXT NOT NULL DEFAULT '', ");
    QStringList statements;
    for (const char *column :
         {"list_updated", "list_status", "changed_at", "changes", "change_note"})
        statements << QStringLiteral("ALTER TABLE notices ADD COLUMN %1 TEXT NOT NULL DEFAULT ''")
                          .arg(QLatin1StringView(column));
    statements << QStringLiteral(
                      "ALTER TABLE notices ADD COLUMN edition INTEGER NOT NULL DEFAULT 1")
               << QStringLiteral("CREATE TABLE notice_editions (notice_key TEXT NOT NULL, "
                                 "edition INTEGER NOT NULL, seen_at TEXT NOT NULL, "
                                 "list_updated TEXT NOT NULL DEFAULT '', "
                                 "list_status TEXT NOT NULL DEFAULT '', ") +
                      values + QStringLiteral("PRIMARY KEY (notice_key, edition))")
               << QStringLiteral("CREATE TABLE notice_changes (notice_key TEXT NOT NULL, "
                                 "edition INTEGER NOT NULL, changed_at TEXT NOT NULL, "
                                 "what TEXT NOT NULL, value_name TEXT NOT NULL, "
                                 "old_value TEXT NOT NULL, new_value TEXT NOT NULL, "
                                 "PRIMARY KEY (notice_key, edition, value_name))")
               << QStringLiteral("CREATE INDEX notices_changed_at ON notices (changed_at)");
    return statements;
}

// Several machines share a store on a server: a run claims a notice before it asks the portal
// for it, so that two runs never both write it, and a run knows the runs of its own machine and
// program folder ("place": host:folder) from those of others.
QStringList SharedStore() {
    return {
        QStringLiteral("ALTER TABLE store_runs ADD COLUMN place TEXT NOT NULL DEFAULT ''"),
        QStringLiteral("CREATE TABLE store_claims (notice_key TEXT PRIMARY KEY NOT NULL, "
                       "place TEXT NOT NULL, result_file TEXT NOT NULL, "
                       "claimed_at TEXT NOT NULL)"),
    };
}

// On a shared store "viewed" and "hidden" are each person's own: one manager's clicks do not
// hide a notice from another. notices.mark stays as the mark everyone starts from (the marks of
// the one person who used the store before); the last look is per person in store_meta
// ("last_look/<person>", the shared "last_look" before a person's first).
QStringList PersonalMarks() {
    return {
        QStringLiteral("CREATE TABLE notice_marks (notice_key TEXT NOT NULL, "
                       "user_name TEXT NOT NULL, user_mark INTEGER NOT NULL, "
                       "PRIMARY KEY (notice_key, user_name))"),
        // The notices a run was the first to write, for the mail after it.
        QStringLiteral("CREATE INDEX notices_first_run ON notices (first_run)"),
    };
}
} // namespace

const QList<QStringList> &NoticeStoreMigrations() {
    static const QList<QStringList> migrations{FirstVersion(), Editions(), SharedStore(),
                                               PersonalMarks()};
    return migrations;
}

int MigrateNoticeStore(QSqlDatabase &db, QString *error, const FillNewStore &fill) {
    const auto failed = [&](const QSqlError &sqlError) {
        if (error)
            *error = sqlError.text();
        db.rollback();
        return -1;
    };
    if (!db.transaction())
        return failed(db.lastError());
    QSqlQuery query(db);
    int found = 0;
    if (db.tables().contains(QStringLiteral("store_version"))) {
        if (!query.exec(QStringLiteral("SELECT version FROM store_version")) || !query.next())
            return failed(query.lastError());
        found = query.value(0).toInt();
    }
    if (found > NoticeStoreVersion) {
        if (error)
            *error = QStringLiteral("база версии %1, а программа знает только версии до %2: "
                                    "обновите программу")
                         .arg(found)
                         .arg(NoticeStoreVersion);
        db.rollback();
        return -1;
    }
    const QList<QStringList> &migrations = NoticeStoreMigrations();
    for (int version = found; version < NoticeStoreVersion; ++version) {
        for (const QString &statement : migrations[version]) {
            if (!query.exec(statement))
                return failed(query.lastError());
        }
    }
    if (found == 0 && fill) {
        QString fillError;
        if (!fill(db, &fillError)) {
            if (error)
                *error = fillError;
            db.rollback();
            return -1;
        }
    }
    if (found < NoticeStoreVersion) {
        query.prepare(QStringLiteral("UPDATE store_version SET version = ?"));
        query.addBindValue(NoticeStoreVersion);
        if (!query.exec())
            return failed(query.lastError());
    }
    if (!db.commit())
        return failed(db.lastError());
    return found;
}

} // namespace foltrin
