#include "scraper/store/noticeview.h"

#include "scraper/common/runerror.h"
#include "scraper/output/workbook.h"
#include "scraper/store/exporttarget.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QUrl>

namespace foltrin {

namespace {

// The version of the store open in db; -1 with failure set when it cannot be read or is newer
// than this program knows.
int ReadableVersion(QSqlDatabase &db, QString *failure) {
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT version FROM store_version")) || !query.next()) {
        *failure = SqlErrorReason(query.lastError());
        return -1;
    }
    const int version = query.value(0).toInt();
    if (version > NoticeStoreVersion) {
        *failure = QStringLiteral("база версии %1, а программа читает версию %2")
                       .arg(version)
                       .arg(NoticeStoreVersion);
        return -1;
    }
    return version;
}

// LIKE's escape character: '!' reads the same to SQLite and to PostgreSQL, where a backslash
// depends on the server's settings.
QString LikePattern(const QString &word) {
    QString escaped;
    for (const QChar c : word) {
        if (c == u'!' || c == u'%' || c == u'_')
            escaped += u'!';
        escaped += c;
    }
    return u'%' + escaped + u'%';
}

QString DayStart(const QDate &day) {
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

// The sort's terms; the direction goes after each but the first of a "missing last" pair.
QStringList SortTerms(NoticeSort sort) {
    const auto missingLast = [](const QString &column) {
        return QStringList{
            QStringLiteral("CASE WHEN %1 IS NULL OR %1 = '' THEN 1 ELSE 0 END").arg(column),
            column};
    };
    switch (sort) {
    case NoticeSort::Number:
        return {NoticeStoreColumn(NoticeColumn::Number)};
    case NoticeSort::Title:
        return {NoticeStoreColumn(NoticeColumn::Title)};
    case NoticeSort::Customer:
        return {NoticeStoreColumn(NoticeColumn::Customer)};
    case NoticeSort::Price:
        return {QStringLiteral("CASE WHEN price_value IS NULL THEN 1 ELSE 0 END"),
                QStringLiteral("price_value")};
    case NoticeSort::Deadline:
        return missingLast(QStringLiteral("deadline_at"));
    case NoticeSort::Phrase:
        return {QStringLiteral("phrases")};
    case NoticeSort::Changed:
        return missingLast(QStringLiteral("changed_at"));
    case NoticeSort::FirstSeen:
        break;
    }
    return {QStringLiteral("first_seen")};
}

// The filter's person's mark, where the query joins their marks as person_marks.
const QString PersonMark = QStringLiteral("COALESCE(person_marks.user_mark, notices.mark)");

QString LastLookName(const QString &person) {
    return QStringLiteral("last_look/") + person;
}

// A null QString would be bound as NULL.
QString NotNull(const QString &text) {
    return text.isNull() ? QStringLiteral("") : text;
}

void SetError(QString *error, const QString &text) {
    if (error)
        *error = text;
}

} // namespace

TNoticeQuery BuildNoticeQuery(const TNoticeFilter &filter, const QStringList &columns) {
    TNoticeQuery built;
    QStringList where;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const QString &word : filter.Search.toLower().split(blanks, Qt::SkipEmptyParts)) {
        where << QStringLiteral("search_text LIKE ? ESCAPE '!'");
        built.Values << LikePattern(word);
    }
    // First seen in the range, or with WithChanged, changed in it.
    const auto inRange = [&](const QString &column) {
        QStringList parts;
        if (filter.FirstSeenFrom.isValid()) {
            parts << column + QStringLiteral(" >= ?");
            built.Values << DayStart(filter.FirstSeenFrom);
        }
        if (filter.FirstSeenTo.isValid()) {
            // Every moment of that day sorts below the next day's date.
            parts << column + QStringLiteral(" < ?");
            built.Values << DayStart(filter.FirstSeenTo.addDays(1));
        }
        return parts.join(QStringLiteral(" AND "));
    };
    if (filter.FirstSeenFrom.isValid() || filter.FirstSeenTo.isValid()) {
        const QString seen = inRange(QStringLiteral("first_seen"));
        if (filter.WithChanged)
            where << QStringLiteral("(") + seen + QStringLiteral(" OR (changed_at <> '' AND ") +
                         inRange(QStringLiteral("changed_at")) + QStringLiteral("))");
        else
            where << seen;
    }
    if (filter.OnlyNewSinceLastLook) {
        // The person's own last look, or the one from before looks were each person's.
        const QString lastLook =
            QStringLiteral("COALESCE((SELECT value FROM store_meta WHERE name = ?), "
                           "(SELECT value FROM store_meta WHERE name = ?), '')");
        if (filter.WithChanged) {
            where << QStringLiteral("(first_seen > ") + lastLook +
                         QStringLiteral(" OR changed_at > ") + lastLook + u')';
            built.Values << LastLookName(filter.Person) << QStringLiteral("last_look")
                         << LastLookName(filter.Person) << QStringLiteral("last_look");
        } else {
            where << QStringLiteral("first_seen > ") + lastLook;
            built.Values << LastLookName(filter.Person) << QStringLiteral("last_look");
        }
    }
    if (filter.OnlyChanged)
        where << QStringLiteral("changes <> ''");
    if (!filter.FirstRun.isEmpty()) {
        where << QStringLiteral("first_run = ?");
        built.Values << filter.FirstRun;
    }
    if (!filter.ShowHidden) {
        where << PersonMark + QStringLiteral(" <> ?");
        built.Values << int(NoticeMark::Hidden);
    }
    const QString direction =
        filter.Order == Qt::AscendingOrder ? QStringLiteral(" ASC") : QStringLiteral(" DESC");
    QStringList order;
    const QStringList terms = SortTerms(filter.Sort);
    for (const QString &term : terms)
        order << (term.startsWith(QStringLiteral("CASE ")) ? term : term + direction);
    // Equal values keep one order from query to query.
    order << QStringLiteral("notices.notice_key") + direction;

    // Both tables have notice_key; the mark is the person's.
    QStringList selected;
    for (const QString &column : columns)
        selected << (column == u"mark"         ? PersonMark + QStringLiteral(" AS mark")
                     : column == u"notice_key" ? QStringLiteral("notices.notice_key")
                                               : column);
    built.Sql = QStringLiteral("SELECT ") + selected.join(QStringLiteral(", ")) +
                QStringLiteral(" FROM notices LEFT JOIN notice_marks person_marks ON "
                               "person_marks.notice_key = notices.notice_key AND "
                               "person_marks.user_name = ?");
    built.Values.prepend(NotNull(filter.Person));
    if (!where.isEmpty())
        built.Sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    built.Sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    if (filter.Limit > 0) {
        built.Sql += QStringLiteral(" LIMIT ?");
        built.Values << filter.Limit;
    }
    return built;
}

bool PrepareNoticeQuery(QSqlQuery &query, const TNoticeQuery &built, QString *error) {
    if (!query.prepare(built.Sql)) {
        SetError(error, SqlErrorReason(query.lastError()));
        return false;
    }
    for (const QVariant &value : built.Values)
        query.addBindValue(value);
    return true;
}

QString FirstPhrase(const QString &phrases) {
    const qsizetype end = phrases.indexOf(u'\n');
    return end < 0 ? phrases : phrases.left(end);
}

bool OpenNoticeStore(TStoreConnection &connection, const QString &path, bool readOnly,
                     QString *error) {
    const QString shown = QDir::toNativeSeparators(path);
    if (!QFileInfo(path).isFile()) {
        SetError(error,
                 QStringLiteral("Базы заявок %1 ещё нет: её создаёт первый сбор").arg(shown));
        return false;
    }
    QString failure;
    bool migrateFirst = false;
    // A URI, so that SQLite opens only a file that exists ("mode"): the file may have gone since
    // the check above, and a new empty file would then be no store at all. A run commits its
    // notices about once a second: a write waits for that, not longer.
    if (connection.OpenFile(
            QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) +
                (readOnly ? QStringLiteral("?mode=ro") : QStringLiteral("?mode=rw")),
            QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=1000") +
                (readOnly ? QStringLiteral(";QSQLITE_OPEN_READONLY") : QString()),
            &failure)) {
        QSqlDatabase db = connection.Database();
        // SQLite reads a file lazily: only the first statement finds out it is no store.
        const int version = ReadableVersion(db, &failure);
        if (version >= 0 && version < NoticeStoreVersion) {
            // A store an older program wrote is brought up to date first, even to be read: this
            // program's queries need its columns.
            QString migrateError;
            if (readOnly)
                migrateFirst = true;
            else if (MigrateStore(db, &migrateError) < 0)
                failure = migrateError;
        }
        if (failure.isEmpty() && !migrateFirst)
            return true;
    }
    connection.Close();
    if (migrateFirst)
        return OpenNoticeStore(connection, path, false, error);
    SetError(error, QStringLiteral("Не удалось прочитать базу заявок %1: %2").arg(shown, failure));
    return false;
}

bool OpenNoticeStore(TStoreConnection &connection, const TStoreLocation &location, bool readOnly,
                     QString *error) {
    if (!location.OnServer())
        return OpenNoticeStore(connection, location.LocalPath, readOnly, error);
    QString failure;
    if (!connection.OpenServer(location, &failure)) {
        SetError(error, QStringLiteral("Не удалось подключиться к базе заявок: ") + failure);
        return false;
    }
    {
        QSqlDatabase db = connection.Database();
        if (!db.tables().contains(QStringLiteral("store_version"))) {
            failure = QStringLiteral("в базе ещё нет заявок: её создаёт первый сбор");
        } else {
            const int version = ReadableVersion(db, &failure);
            if (version >= 0 && version < NoticeStoreVersion) {
                if (QString migrateError; MigrateStore(db, &migrateError) < 0)
                    failure = migrateError;
            }
        }
        if (failure.isEmpty())
            return true;
    }
    connection.Close();
    SetError(error, QStringLiteral("Не удалось прочитать базу заявок %1: %2")
                        .arg(ShownStoreLocation(location), failure));
    return false;
}

bool SetNoticeMark(QSqlDatabase &db, const QString &key, NoticeMark mark, const QString &person) {
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
        "INSERT INTO notice_marks (notice_key, user_name, user_mark) VALUES (?, ?, ?) "
        "ON CONFLICT (notice_key, user_name) DO UPDATE SET user_mark = excluded.user_mark"));
    query.addBindValue(key);
    query.addBindValue(NotNull(person));
    query.addBindValue(int(mark));
    return query.exec();
}

bool MarkNoticeViewed(QSqlDatabase &db, const QString &key, const QString &person) {
    // A person's own mark is viewed or hidden already; without one, the store's mark counts.
    QSqlQuery query(db);
    query.prepare(
        QStringLiteral("INSERT INTO notice_marks (notice_key, user_name, user_mark) "
                       "SELECT notice_key, ?, ? FROM notices WHERE notice_key = ? AND mark = ? "
                       "ON CONFLICT (notice_key, user_name) DO NOTHING"));
    query.addBindValue(NotNull(person));
    query.addBindValue(int(NoticeMark::Viewed));
    query.addBindValue(key);
    query.addBindValue(int(NoticeMark::New));
    return query.exec();
}

QString ReadLastLook(QSqlDatabase &db, const QString &person) {
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT COALESCE((SELECT value FROM store_meta WHERE name = ?), "
                                 "(SELECT value FROM store_meta WHERE name = ?), '')"));
    query.addBindValue(LastLookName(person));
    query.addBindValue(QStringLiteral("last_look"));
    return query.exec() && query.next() ? query.value(0).toString() : QString();
}

bool WriteLastLook(QSqlDatabase &db, const QDateTime &when, const QString &person) {
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT INTO store_meta (name, value) VALUES (?, ?) "
                                 "ON CONFLICT (name) DO UPDATE SET value = excluded.value"));
    query.addBindValue(LastLookName(person));
    query.addBindValue(NoticeStoreTime(when));
    return query.exec();
}

int ExportNotices(QSqlDatabase &db, const TNoticeFilter &filter, const QString &path) {
    QStringList columns;
    for (int i = 0; i < NoticeColumnCount; ++i)
        columns << NoticeStoreColumn(NoticeColumn(i));
    columns << QStringLiteral("phrases");
    QSqlQuery query(db);
    // Row after row, none kept: an export of the whole store stays small.
    query.setForwardOnly(true);
    QString error;
    if (!PrepareNoticeQuery(query, BuildNoticeQuery(filter, columns), &error) || !query.exec())
        throw RunError(QStringLiteral("Не удалось прочитать базу заявок: ") +
                       (error.isEmpty() ? SqlErrorReason(query.lastError()) : error));
    // Written beside path and put in its place only when whole: a failed export leaves whatever
    // was there as it was.
    const QString partial = ReserveExportFile(path);
    TWorkbook book;
    int rows = 0;
    try {
        book.Open(partial);
        NoticeRecord record;
        while (query.next()) {
            for (int i = 0; i < NoticeColumnCount; ++i)
                record.Values[size_t(i)] = query.value(i).toString();
            book.AddRow(record, FirstPhrase(query.value(NoticeColumnCount).toString()));
            ++rows;
        }
        if (query.lastError().isValid())
            throw RunError(QStringLiteral("Не удалось прочитать базу заявок: ") +
                           SqlErrorReason(query.lastError()));
        book.Close();
        PutExportInPlace(partial, path);
    } catch (const RunError &e) {
        book.Discard();
        QFile::remove(partial);
        // The workbook names the file it wrote; the user knows the one they asked for.
        throw RunError(QString(e.Message()).replace(partial, path));
    } catch (...) {
        book.Discard();
        QFile::remove(partial);
        throw;
    }
    return rows;
}

} // namespace foltrin
