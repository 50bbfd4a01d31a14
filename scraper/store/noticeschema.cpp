#include "scraper/store/noticeschema.h"

#include <QSqlDriver>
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

RunError StoreOpenError(const QString &what, const QString &path, const QString &reason) {
    return RunError(QStringLiteral("Не удалось ") + what +
                    QStringLiteral(" базу собранных заявок ") + path + QStringLiteral(": ") +
                    reason);
}

// Each version's statements as that version shipped them, never built from today's column list: a
// store created now must be the store an older one is migrated to, so a statement that shipped is
// never edited (tst_migrations pins each version's text). A change is a version of its own.
namespace {
// 1: the notices, the store's own values, and the runs that wrote into it.
QStringList FirstVersion() {
    return {
        QStringLiteral("CREATE TABLE store_version (version INTEGER NOT NULL)"),
        QStringLiteral("INSERT INTO store_version (version) VALUES (0)"),
        QStringLiteral("CREATE TABLE store_meta (name TEXT PRIMARY KEY NOT NULL, "
                       "value TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE notices (notice_key TEXT PRIMARY KEY NOT NULL, "
                       "law TEXT NOT NULL DEFAULT '', price TEXT NOT NULL DEFAULT '', "
                       "number TEXT NOT NULL DEFAULT '', title TEXT NOT NULL DEFAULT '', "
                       "platform TEXT NOT NULL DEFAULT '', placed TEXT NOT NULL DEFAULT '', "
                       "updated TEXT NOT NULL DEFAULT '', customer TEXT NOT NULL DEFAULT '', "
                       "inn_kpp TEXT NOT NULL DEFAULT '', address TEXT NOT NULL DEFAULT '', "
                       "deadline TEXT NOT NULL DEFAULT '', url TEXT NOT NULL DEFAULT '', "
                       "contact TEXT NOT NULL DEFAULT '', phone TEXT NOT NULL DEFAULT '', "
                       "email TEXT NOT NULL DEFAULT '', "
                       "price_value DOUBLE PRECISION, placed_on TEXT, deadline_at TEXT, "
                       "search_text TEXT NOT NULL DEFAULT '', phrases TEXT NOT NULL DEFAULT '', "
                       "first_seen TEXT NOT NULL, last_seen TEXT NOT NULL, "
                       "first_run TEXT NOT NULL DEFAULT '', first_file TEXT NOT NULL DEFAULT '', "
                       "recognised INTEGER NOT NULL DEFAULT 1, mark INTEGER NOT NULL DEFAULT 0)"),
        QStringLiteral("CREATE INDEX notices_deadline_at ON notices (deadline_at)"),
        // First seen first, for the date range and the newest first; a search as you type reads
        // the index instead of the whole table: three times faster on 100,000 notices.
        QStringLiteral("CREATE INDEX notices_search ON notices (first_seen, search_text, mark)"),
        QStringLiteral("CREATE TABLE store_runs (result_file TEXT PRIMARY KEY NOT NULL, "
                       "run_name TEXT NOT NULL, started_at TEXT NOT NULL, "
                       "ended INTEGER NOT NULL DEFAULT 0)"),
    };
}

// 2: every edition of a notice that has more than one, and what changed from one to the next.
QStringList Editions() {
    return {
        QStringLiteral("ALTER TABLE notices ADD COLUMN list_updated TEXT NOT NULL DEFAULT ''"),
        QStringLiteral("ALTER TABLE notices ADD COLUMN list_status TEXT NOT NULL DEFAULT ''"),
        QStringLiteral("ALTER TABLE notices ADD COLUMN changed_at TEXT NOT NULL DEFAULT ''"),
        QStringLiteral("ALTER TABLE notices ADD COLUMN changes TEXT NOT NULL DEFAULT ''"),
        QStringLiteral("ALTER TABLE notices ADD COLUMN change_note TEXT NOT NULL DEFAULT ''"),
        QStringLiteral("ALTER TABLE notices ADD COLUMN edition INTEGER NOT NULL DEFAULT 1"),
        QStringLiteral(
            "CREATE TABLE notice_editions (notice_key TEXT NOT NULL, "
            "edition INTEGER NOT NULL, seen_at TEXT NOT NULL, "
            "list_updated TEXT NOT NULL DEFAULT '', list_status TEXT NOT NULL DEFAULT '', "
            "law TEXT NOT NULL DEFAULT '', price TEXT NOT NULL DEFAULT '', "
            "number TEXT NOT NULL DEFAULT '', title TEXT NOT NULL DEFAULT '', "
            "platform TEXT NOT NULL DEFAULT '', placed TEXT NOT NULL DEFAULT '', "
            "updated TEXT NOT NULL DEFAULT '', customer TEXT NOT NULL DEFAULT '', "
            "inn_kpp TEXT NOT NULL DEFAULT '', address TEXT NOT NULL DEFAULT '', "
            "deadline TEXT NOT NULL DEFAULT '', url TEXT NOT NULL DEFAULT '', "
            "contact TEXT NOT NULL DEFAULT '', phone TEXT NOT NULL DEFAULT '', "
            "email TEXT NOT NULL DEFAULT '', PRIMARY KEY (notice_key, edition))"),
        QStringLiteral("CREATE TABLE notice_changes (notice_key TEXT NOT NULL, "
                       "edition INTEGER NOT NULL, changed_at TEXT NOT NULL, "
                       "what TEXT NOT NULL, value_name TEXT NOT NULL, "
                       "old_value TEXT NOT NULL, new_value TEXT NOT NULL, "
                       "PRIMARY KEY (notice_key, edition, value_name))"),
        QStringLiteral("CREATE INDEX notices_changed_at ON notices (changed_at)"),
    };
}

// 3: several machines share a store on a server: a run claims a notice before it asks the portal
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

// 4: on a shared store "viewed" and "hidden" are each person's own: one manager's clicks do not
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

namespace {
bool OnFile(const QSqlDatabase &db) {
    return db.driver() && db.driver()->dbmsType() == QSqlDriver::SQLite;
}

// One statement of the migration's transaction; false with error set.
bool Run(QSqlDatabase &db, const QString &sql, QSqlError *error) {
    QSqlQuery query(db);
    if (query.exec(sql))
        return true;
    *error = query.lastError();
    return false;
}

// On a file the migration takes the write lock before it reads the version. A deferred
// transaction that has read cannot wait for another connection's lock when it comes to write:
// SQLite says "database is locked" at once, and of the "Заявки" tab and a run that opened an old
// store together, one failed. Under BEGIN IMMEDIATE the second waits (up to its busy timeout)
// for the first to commit and then finds the store current. On a server MigrateStore holds an
// advisory lock around Qt's transaction.
// A step of the transaction: the statement on a file, Qt's call on a server.
bool Step(QSqlDatabase &db, const QString &onFile, bool (QSqlDatabase::*onServer)(),
          QSqlError *error) {
    if (OnFile(db))
        return Run(db, onFile, error);
    if ((db.*onServer)())
        return true;
    *error = db.lastError();
    return false;
}

bool Begin(QSqlDatabase &db, QSqlError *error) {
    return Step(db, QStringLiteral("BEGIN IMMEDIATE"), &QSqlDatabase::transaction, error);
}

bool Commit(QSqlDatabase &db, QSqlError *error) {
    return Step(db, QStringLiteral("COMMIT"), &QSqlDatabase::commit, error);
}

void Rollback(QSqlDatabase &db) {
    if (!OnFile(db)) {
        db.rollback();
        return;
    }
    // Also after a COMMIT that failed: SQLite then keeps the transaction open.
    QSqlError ignored;
    Run(db, QStringLiteral("ROLLBACK"), &ignored);
}

// The version the store has, 0 when it has none yet; -1 with error set when it cannot be read.
int StoredVersion(QSqlDatabase &db, QSqlError *error) {
    if (!db.tables().contains(QStringLiteral("store_version")))
        return 0;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT version FROM store_version")) || !query.next()) {
        *error = query.lastError();
        return -1;
    }
    return query.value(0).toInt();
}

// The statements of every version after found, and the version they lead to.
bool Upgrade(QSqlDatabase &db, int found, QSqlError *error) {
    const QList<QStringList> &migrations = NoticeStoreMigrations();
    for (int version = found; version < NoticeStoreVersion; ++version)
        for (const QString &statement : migrations[version])
            if (!Run(db, statement, error))
                return false;
    if (found == NoticeStoreVersion)
        return true;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("UPDATE store_version SET version = ?"));
    query.addBindValue(NoticeStoreVersion);
    if (query.exec())
        return true;
    *error = query.lastError();
    return false;
}
} // namespace

int MigrateNoticeStore(QSqlDatabase &db, QString *error, const FillNewStore &fill) {
    const auto failed = [&](const QString &reason) {
        if (error)
            *error = reason;
        Rollback(db);
        return -1;
    };
    QSqlError sqlError;
    if (!Begin(db, &sqlError))
        return failed(sqlError.text());
    const int found = StoredVersion(db, &sqlError);
    if (found < 0)
        return failed(sqlError.text());
    if (found > NoticeStoreVersion)
        return failed(QStringLiteral("база версии %1, а программа знает только версии до %2: "
                                     "обновите программу")
                          .arg(found)
                          .arg(NoticeStoreVersion));
    if (!Upgrade(db, found, &sqlError))
        return failed(sqlError.text());
    if (found == 0 && fill) {
        QString fillError;
        if (!fill(db, &fillError))
            return failed(fillError);
    }
    if (!Commit(db, &sqlError))
        return failed(sqlError.text());
    return found;
}

} // namespace foltrin
