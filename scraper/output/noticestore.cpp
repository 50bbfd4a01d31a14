/*
 * Keeps one database row per notice, in an SQLite file or on a server, and lets several runs share
 * the work through claims. Open migrates the tables and comes first; StartRun then names the
 * result file under which Claim reserves notices. Record gathers rows in a transaction that is
 * committed about once a second, and EndRun commits the rest while giving the claims up.
 * RecoverUnendedRuns takes in the result files of runs that never reached EndRun. The methods
 * share one named connection, its cached statements and the m_inTransaction flag.
 */
#include "scraper/output/noticestore.h"

#include "scraper/common/runerror.h"
#include "scraper/output/celltypes.h"
#include "scraper/output/resultreader.h"
#include "scraper/output/seenstore.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>

namespace foltrin {

namespace {

// Qt finds connections by name, and adding a name twice replaces the first connection, so each
// store takes a number of its own.
QAtomicInteger<quint64> g_nextConnection;

RunError StoreError(const QString &path, const QSqlError &error) {
    return RunError(QStringLiteral("Ошибка базы собранных заявок ") + path + QStringLiteral(": ") +
                    SqlErrorReason(error));
}

RunError NotOpen() {
    return RunError(QStringLiteral("База собранных заявок не открыта"));
}

// A null QString would be bound as NULL.
QString NotNull(const QString &text) {
    return text.isNull() ? QStringLiteral("") : text;
}

// Zero-padded with the year first, so that text order is date order: 09.10.2026 becomes
// 2026-10-09.
QString StoredDate(const CellDate &date) {
    return QString::asprintf("%04d-%02d-%02d", date.Year, date.Month, date.Day);
}

// "law, price, number, ..." in column order, each with suffix after it.
QString ValueColumns(const QString &suffix = QString()) {
    // With the suffix " = ?" the same list serves as the SET part of an UPDATE: law = ?, price =
    // ?, and so on.
    QStringList names;
    for (int i = 0; i < NoticeColumnCount; ++i)
        names << NoticeStoreColumn(NoticeColumn(i)) + suffix;
    return names.join(QStringLiteral(", "));
}

QString Placeholders(int count) {
    QStringList marks(count, QStringLiteral("?"));
    return marks.join(QStringLiteral(", "));
}

// The values a new record gets, in the order of InsertSql's columns.
QString InsertSql() {
    // 26 placeholders: the key, the fifteen values and the ten columns named after them. A column
    // added to the text needs the count and the bindings of Record and RecoverUnendedRuns changed
    // with it. The mark is left out, so the table decides its first value.
    return QStringLiteral("INSERT INTO notices (notice_key, ") + ValueColumns() +
           QStringLiteral(", price_value, placed_on, deadline_at, search_text, phrases, "
                          "first_seen, last_seen, first_run, first_file, recognised) VALUES (") +
           Placeholders(1 + NoticeColumnCount + 10) + u')';
}

// Binds the fifteen values and the four copies from index on; returns the next index.
int BindValues(QSqlQuery &query, int index, const NoticeRecord &row) {
    // The order must be that of ValueColumns, then price_value, placed_on, deadline_at and
    // search_text. Nineteen places are filled: starting at 1 the result is 20, starting at 0 it is
    // 19.
    for (int i = 0; i < NoticeColumnCount; ++i)
        query.bindValue(index++, NotNull(row.Values[size_t(i)]));
    const NoticeTypedCopies typed = TypedCopies(row);
    // A price that does not parse is stored as NULL, not 0, and Find tells the two apart with
    // isNull.
    query.bindValue(index++,
                    typed.Price ? QVariant(*typed.Price) : QVariant(QMetaType::fromType<double>()));
    const auto orNull = [](const QString &text) {
        return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
    };
    query.bindValue(index++, orNull(typed.PlacedOn));
    query.bindValue(index++, orNull(typed.DeadlineAt));
    query.bindValue(index++, typed.SearchText);
    return index;
}

// The phrases, one per line, with phrase added when it is new.
QString WithPhrase(const QString &phrases, const QString &phrase) {
    if (phrase.isEmpty())
        return phrases;
    if (phrases.isEmpty())
        return phrase;
    // Whole lines are compared, so a new phrase that is only part of a known one is still added.
    for (const QStringView known : QStringView(phrases).split(u'\n'))
        if (known == phrase)
            return phrases;
    return phrases + u'\n' + phrase;
}

// The machine and program folder of the runs that write through a store opened from localPath.
QString PlaceOf(const QString &localPath) {
    // The folder is part of the name, so two program folders on one machine count as different
    // places.
    return QSysInfo::machineHostName() + u':' + QFileInfo(localPath).absolutePath();
}

} // namespace

NoticeTypedCopies TypedCopies(const NoticeRecord &row) {
    NoticeTypedCopies typed;
    typed.Price = ParsePrice(row[NoticeColumn::Price]);
    // A placing time, where the portal gives one, is no part of the day.
    const QString &placed = row[NoticeColumn::Placed];
    // Cutting "09.10.2026 10:00" to ten characters also keeps the day when the time behind it
    // would not parse. A value of another length goes to ParseDate whole, which takes ten
    // characters here and leaves PlacedOn empty for the rest.
    if (const auto date = ParseDate(placed.size() == 16 ? placed.left(10) : placed))
        typed.PlacedOn = StoredDate(*date);
    // "09.10.2026 10:00 (МСК+2)" becomes 2026-10-09T10:00. The zone is dropped, so deadlines of
    // different zones compare by their local clock times.
    if (const auto date = ParseDate(SplitZone(row[NoticeColumn::Deadline]).Time)) {
        typed.DeadlineAt = StoredDate(*date);
        // A deadline given as a bare day stays a bare day; no midnight is made up for it.
        if (date->WithTime)
            typed.DeadlineAt += QString::asprintf("T%02d:%02d", date->Hour, date->Minute);
    }
    // Lower-cased by Qt because SQLite's own lower() folds only ASCII letters by default and would
    // leave Cyrillic as it is. Text searched for in this column has to be lower-cased the same
    // way.
    typed.SearchText = (row[NoticeColumn::Number] + u' ' + row[NoticeColumn::Title] + u' ' +
                        row[NoticeColumn::Customer])
                           .toLower();
    return typed;
}

TNoticeStore::TNoticeStore()
    : m_connection(
          QStringLiteral("foltrin-notices-%1").arg(g_nextConnection.fetchAndAddRelaxed(1))) {}

TNoticeStore::~TNoticeStore() {
    Close();
}

QString TNoticeStore::Key(const QString &url) {
    return TSeenStore::Key(url);
}

void TNoticeStore::Open(const QString &path) {
    TStoreLocation local;
    local.LocalPath = path;
    Open(local);
}

void TNoticeStore::Open(const TStoreLocation &location) {
    Close();
    m_migrated = 0;
    // Forgets the run of an earlier Open: until StartRun names a file again, Claim writes no
    // claims.
    m_runFile.clear();
    m_place = PlaceOf(location.LocalPath);
    if (location.OnServer()) {
        m_path = ShownStoreLocation(location);
        QString error;
        if (!OpenServerConnection(m_connection, location, &error))
            throw RunError(QStringLiteral("Не удалось подключиться к базе собранных заявок: ") +
                           error);
        // The false asks for the existing connection without opening it, here and in the other
        // calls.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (MigrateStore(db, &error) < 0) {
            db.close();
            // Qt wants no QSqlDatabase handle left on a connection that is being removed, so the
            // local one is emptied first.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_connection);
            throw RunError(QStringLiteral("Не удалось открыть базу собранных заявок ") + m_path +
                           QStringLiteral(": ") + error);
        }
        m_open = true;
        return;
    }
    const QString &path = location.LocalPath;
    m_path = path;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(path);
    // Removes the connection and hands back the error for the caller to throw. The reason is
    // passed in as finished text because the connection's own error is gone afterwards, and no
    // query may still use the connection when this runs.
    const auto fail = [&](const QString &what, const QString &reason) {
        const RunError failure(QStringLiteral("Не удалось ") + what +
                               QStringLiteral(" базу собранных заявок ") + path +
                               QStringLiteral(": ") + reason);
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
        return failure;
    };
    if (!db.open())
        throw fail(QStringLiteral("открыть"), SqlErrorReason(db.lastError()));
    // SQLite reads a file lazily: only the first statement finds out it is no database.
    // Write-ahead logging without a sync per commit: what was committed survives the program's
    // end in any case, and a run's rows that a power cut takes from the store are taken in again
    // from its result file.
    {
        QSqlQuery query(db);
        for (const QString &statement : {QStringLiteral("PRAGMA journal_mode=WAL"),
                                         QStringLiteral("PRAGMA synchronous=NORMAL")}) {
            if (!query.exec(statement)) {
                const QSqlError error = query.lastError();
                // The error was copied first; the query then lets go of the connection so that
                // fail can remove it.
                query = QSqlQuery();
                throw fail(QStringLiteral("прочитать"), SqlErrorReason(error));
            }
        }
    }
    // Looked for in the folder of the store file itself; a store on a server takes nothing over
    // this way.
    const QString seenPath = QFileInfo(path).absoluteDir().filePath(QStringLiteral("seen.sqlite"));
    int migrated = 0;
    // MigrateStore gets this as a callback. A missing seen.sqlite is a success with nothing to do,
    // while one that cannot be read fails the whole Open, and the message tells the user how to go
    // on without it.
    const auto takeSeen = [&](QSqlDatabase &store, QString *error) {
        if (!QFileInfo::exists(seenPath))
            return true;
        try {
            TSeenStore seen;
            seen.Open(seenPath);
            const QList<TSeenRow> rows = seen.Notices();
            QSqlQuery insert(store);
            if (!insert.prepare(
                    QStringLiteral("INSERT INTO notices (notice_key, number, title, search_text, "
                                   "first_seen, last_seen) VALUES (?, ?, ?, ?, ?, ?) "
                                   "ON CONFLICT (notice_key) DO NOTHING")))
                throw StoreError(path, insert.lastError());
            // Only the key, number, title and times are known here. The url is not set, which is
            // how Record later recognises a row whose values still have to be filled in.
            for (const TSeenRow &row : rows) {
                insert.bindValue(0, row.Key);
                insert.bindValue(1, NotNull(row.Number));
                insert.bindValue(2, NotNull(row.Title));
                // The same shape as in TypedCopies, number, title and customer with blanks
                // between, only with the customer empty.
                insert.bindValue(3, (row.Number + u' ' + row.Title + u' ').toLower());
                insert.bindValue(4, row.FirstSeen);
                insert.bindValue(5, row.LastSeen);
                if (!insert.exec())
                    throw StoreError(path, insert.lastError());
            }
            // Counts the rows read, including those whose key the store already held.
            migrated = int(rows.size());
        } catch (const RunError &e) {
            *error =
                e.Message() + QStringLiteral("; заявки из него не перенесены. Если они не нужны, "
                                             "переименуйте или удалите этот файл");
            return false;
        }
        return true;
    };
    QString error;
    if (MigrateStore(db, &error, takeSeen) < 0)
        throw fail(QStringLiteral("открыть"), error);
    // Taken over only now, so a migration that failed leaves the count at 0.
    m_migrated = migrated;
    m_open = true;
}

void TNoticeStore::Close() {
    // Makes Close harmless before the first Open and when called twice, as Open and the destructor
    // both rely on.
    if (!QSqlDatabase::contains(m_connection))
        return;
    // The cached statements belong to the connection and must be destroyed before removeDatabase;
    // a later Open prepares them anew.
    m_find.reset();
    m_known.reset();
    m_insert.reset();
    m_takeValues.reset();
    m_touch.reset();
    m_claim.reset();
    m_claimer.reset();
    m_takeClaim.reset();
    m_dropClaim.reset();
    try {
        Commit();
    } catch (const RunError &) {
        // Closing never throws; what could not be committed is lost with the transaction.
    }
    QSqlDatabase::database(m_connection, false).close();
    QSqlDatabase::removeDatabase(m_connection);
    m_open = false;
}

// The text counts only on the first call for a slot; later calls get the statement already made,
// so each slot must go with one text. The slot is filled after prepare succeeded, so a failed
// prepare is tried again next time.
QSqlQuery &TNoticeStore::Prepared(std::unique_ptr<QSqlQuery> &query, const QString &sql) {
    if (!query) {
        auto made = std::make_unique<QSqlQuery>(QSqlDatabase::database(m_connection, false));
        if (!made->prepare(sql))
            throw StoreError(m_path, made->lastError());
        query = std::move(made);
    }
    return *query;
}

void TNoticeStore::Exec(QSqlQuery &query) {
    if (!query.exec())
        throw StoreError(m_path, query.lastError());
}

void TNoticeStore::Begin() {
    if (!m_open)
        throw NotOpen();
    // Calls do not nest: a second Begin joins the open transaction, and one Commit ends it for all
    // of them.
    if (m_inTransaction)
        return;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction())
        throw StoreError(m_path, db.lastError());
    m_inTransaction = true;
    // Measures the age of the transaction, not the time since the last row.
    m_sinceCommit.start();
}

void TNoticeStore::Commit() {
    if (!m_inTransaction)
        return;
    // Cleared before the attempt: after a failed commit and its rollback the store is outside a
    // transaction, and the next Begin starts a new one.
    m_inTransaction = false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.commit()) {
        // Copied before the rollback, which may replace the connection's last error.
        const QSqlError error = db.lastError();
        db.rollback();
        throw StoreError(m_path, error);
    }
}

void TNoticeStore::CheckWritable() {
    // Commits the pending rows first, so that the rollback below undoes the probe and nothing
    // else.
    Commit();
    Begin();
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery probe(db);
    // Adding 0 changes no value but is still a write, so a read-only file or missing rights show
    // up before a run depends on the store.
    const bool written =
        probe.exec(QStringLiteral("UPDATE store_version SET version = version + 0"));
    const QSqlError error = probe.lastError();
    probe = QSqlQuery();
    // Reset by hand because this transaction ends in a rollback and never passes through Commit.
    m_inTransaction = false;
    db.rollback();
    if (!written)
        throw StoreError(m_path, error);
}

std::optional<StoredNotice> TNoticeStore::Find(const QString &url) const {
    if (!m_open)
        throw NotOpen();
    // A statement of its own: Prepared is not const and cannot be called from here.
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral("SELECT ") + ValueColumns() +
                  QStringLiteral(", price_value, placed_on, deadline_at, search_text, phrases, "
                                 "first_seen, last_seen, first_run, first_file, recognised, mark "
                                 "FROM notices WHERE notice_key = ?"));
    query.addBindValue(Key(url));
    if (!query.exec())
        throw StoreError(m_path, query.lastError());
    if (!query.next())
        return std::nullopt;
    StoredNotice notice;
    // c follows the order of the SELECT. The loop leaves it at 15, price_value, which is read
    // without a step; each ++c then moves on, from 16 for placed_on to 25 for mark.
    int c = 0;
    for (; c < NoticeColumnCount; ++c)
        notice.Row.Values[size_t(c)] = query.value(c).toString();
    if (!query.isNull(c))
        notice.Typed.Price = query.value(c).toDouble();
    notice.Typed.PlacedOn = query.value(++c).toString();
    notice.Typed.DeadlineAt = query.value(++c).toString();
    notice.Typed.SearchText = query.value(++c).toString();
    // Skipping empty parts makes an empty text an empty list instead of a list with one empty
    // phrase.
    notice.Phrases = query.value(++c).toString().split(u'\n', Qt::SkipEmptyParts);
    notice.FirstSeen = QDateTime::fromString(query.value(++c).toString(), Qt::ISODateWithMs);
    notice.LastSeen = QDateTime::fromString(query.value(++c).toString(), Qt::ISODateWithMs);
    notice.FirstRun = query.value(++c).toString();
    notice.FirstFile = query.value(++c).toString();
    notice.Recognised = query.value(++c).toInt() != 0;
    notice.Mark = NoticeMark(query.value(++c).toInt());
    return notice;
}

bool TNoticeStore::KnowsRecognised(const QString &url) {
    if (!m_open)
        throw NotOpen();
    QSqlQuery &query =
        Prepared(m_known, QStringLiteral("SELECT recognised FROM notices WHERE notice_key = ?"));
    query.bindValue(0, Key(url));
    Exec(query);
    // False both for a notice the store lacks and for one stored unrecognised, so a page that
    // could not be read gets another try.
    const bool known = query.next() && query.value(0).toInt() != 0;
    // Ends the read while keeping the statement; a cached SELECT left active would hold its read
    // lock in SQLite.
    query.finish();
    return known;
}

void TNoticeStore::Record(const NoticeRecord &row, const QString &url, const QString &phrase,
                          bool recognised, const QString &run, const QString &file,
                          const QDateTime &when) {
    Begin();
    const QString key = Key(url);
    // The time zone is looked up for every conversion: a batch shares one time.
    if (when != m_lastWhen) {
        m_lastWhen = when;
        m_lastTime = NoticeStoreTime(when);
    }
    const QString &time = m_lastTime;
    // Most notices of a run are new to the store: one statement for them.
    QSqlQuery &insert =
        Prepared(m_insert, InsertSql() + QStringLiteral(" ON CONFLICT (notice_key) DO NOTHING"));
    insert.bindValue(0, key);
    // Fills places 1 to 19, so the phrase goes to 20 and recognised to 25, the last of the 26.
    int i = BindValues(insert, 1, row);
    insert.bindValue(i++, NotNull(phrase));
    insert.bindValue(i++, time);
    insert.bindValue(i++, time);
    insert.bindValue(i++, NotNull(run));
    insert.bindValue(i++, NotNull(file));
    insert.bindValue(i++, recognised ? 1 : 0);
    Exec(insert);
    // No row affected means that the key was there already and the conflict clause skipped the
    // insert.
    if (insert.numRowsAffected() == 0) {
        QSqlQuery &find = Prepared(
            m_find,
            QStringLiteral("SELECT url, recognised, phrases FROM notices WHERE notice_key = ?"));
        find.bindValue(0, key);
        Exec(find);
        if (!find.next())
            throw StoreError(m_path, find.lastError());
        const bool emptyValues = find.value(0).toString().isEmpty();
        const bool storedRecognised = find.value(1).toInt() != 0;
        const QString phrases = WithPhrase(find.value(2).toString(), phrase);
        find.finish();
        // A row without a url or stored unrecognised takes the new values whole. A recognised row
        // keeps the values it was first collected with, and only its phrases and last_seen change.
        if (emptyValues || !storedRecognised) {
            QSqlQuery &take = Prepared(
                m_takeValues,
                QStringLiteral("UPDATE notices SET ") + ValueColumns(QStringLiteral(" = ?")) +
                    QStringLiteral(", price_value = ?, placed_on = ?, deadline_at = ?, "
                                   "search_text = ?, recognised = ?, phrases = ?, last_seen = ?, "
                                   "first_run = CASE WHEN first_run = '' THEN ? ELSE first_run "
                                   "END, first_file = CASE WHEN first_file = '' THEN ? "
                                   "ELSE first_file END WHERE notice_key = ?"));
            // Values fill places 0 to 18, then come recognised, phrases, last_seen, run, file and
            // the key at 24. The CASE parts keep a first run and file that are already known, and
            // first_seen is not touched.
            int t = BindValues(take, 0, row);
            take.bindValue(t++, recognised ? 1 : 0);
            take.bindValue(t++, phrases);
            take.bindValue(t++, time);
            take.bindValue(t++, NotNull(run));
            take.bindValue(t++, NotNull(file));
            take.bindValue(t++, key);
            Exec(take);
        } else {
            QSqlQuery &touch = Prepared(
                m_touch, QStringLiteral(
                             "UPDATE notices SET phrases = ?, last_seen = ? WHERE notice_key = ?"));
            touch.bindValue(0, phrases);
            touch.bindValue(1, time);
            touch.bindValue(2, key);
            Exec(touch);
        }
    }
    // Checked only when a row is recorded: with rows at 0, 400 and 1100 ms the third one commits
    // all three. Until then other connections do not see them.
    if (m_sinceCommit.elapsed() >= 1000)
        Commit();
}

// Decides whether this run should read the notice. Collected means that the store holds it
// recognised, ClaimedElsewhere that another place has reserved it or that three tries settled
// nothing, and Won that the caller may go on. A claim that was won stays in store_claims until
// EndRun or RecoverUnendedRuns deletes it.
ClaimResult TNoticeStore::Claim(const QString &url) {
    if (!m_open)
        throw NotOpen();
    // Other runs see a claim at once, and no lock is held while this run reads a page.
    Commit();
    if (KnowsRecognised(url))
        return ClaimResult::Collected;
    // No run was started, so there is no file to claim under and nothing EndRun could release.
    if (m_runFile.isEmpty())
        return ClaimResult::Won;
    const QString key = Key(url);
    const QString now = NoticeStoreTime(QDateTime::currentDateTime());
    bool won = false;
    // A claim that is gone between the two statements was given up by its run: once more.
    for (int attempt = 0; attempt < 3 && !won; ++attempt) {
        // The database settles the race: of two runs inserting the same key, one gets the row and
        // the other affects none. No transaction is open here, so each statement commits by
        // itself.
        QSqlQuery &claim =
            Prepared(m_claim, QStringLiteral("INSERT INTO store_claims (notice_key, place, "
                                             "result_file, claimed_at) VALUES (?, ?, ?, ?) "
                                             "ON CONFLICT (notice_key) DO NOTHING"));
        claim.bindValue(0, key);
        claim.bindValue(1, m_place);
        claim.bindValue(2, m_runFile);
        claim.bindValue(3, now);
        Exec(claim);
        if (claim.numRowsAffected() > 0) {
            won = true;
            break;
        }
        QSqlQuery &claimer = Prepared(
            m_claimer,
            QStringLiteral("SELECT place, result_file FROM store_claims WHERE notice_key = ?"));
        claimer.bindValue(0, key);
        Exec(claimer);
        if (!claimer.next())
            continue;
        const QString place = claimer.value(0).toString();
        const QString file = claimer.value(1).toString();
        claimer.finish();
        if (place != m_place)
            return ClaimResult::ClaimedElsewhere;
        // This run's own claim, or one a killed run of this place left: no run of this place
        // but this one is under way (the program folder's lock).
        if (file != m_runFile) {
            // The claim must carry the current file name, because EndRun deletes claims by place
            // and result file and would otherwise pass over this one.
            QSqlQuery &take = Prepared(
                m_takeClaim, QStringLiteral("UPDATE store_claims SET result_file = ?, "
                                            "claimed_at = ? WHERE notice_key = ? AND place = ?"));
            take.bindValue(0, m_runFile);
            take.bindValue(1, now);
            take.bindValue(2, key);
            take.bindValue(3, m_place);
            Exec(take);
        }
        won = true;
    }
    if (!won)
        return ClaimResult::ClaimedElsewhere;
    // A run gives its claims up only after it recorded the notices: the claim won here may
    // follow a run that collected this notice since the first look.
    if (KnowsRecognised(url)) {
        QSqlQuery &drop =
            Prepared(m_dropClaim,
                     QStringLiteral("DELETE FROM store_claims WHERE notice_key = ? AND place = ?"));
        drop.bindValue(0, key);
        drop.bindValue(1, m_place);
        Exec(drop);
        return ClaimResult::Collected;
    }
    return ClaimResult::Won;
}

void TNoticeStore::StartRun(const QString &run, const QString &file, const QDateTime &when) {
    Begin();
    // From here on Claim writes claims, and under this file name.
    m_runFile = NotNull(file);
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    // The result file identifies a run. Starting again with the same file reuses its row and sets
    // ended back to 0, so RecoverUnendedRuns will look at it if this run is cut short too.
    query.prepare(
        QStringLiteral("INSERT INTO store_runs (result_file, run_name, started_at, ended, place) "
                       "VALUES (?, ?, ?, 0, ?) "
                       "ON CONFLICT (result_file) DO UPDATE SET run_name = excluded.run_name, "
                       "started_at = excluded.started_at, ended = 0, place = excluded.place"));
    query.addBindValue(NotNull(file));
    query.addBindValue(NotNull(run));
    query.addBindValue(NoticeStoreTime(when));
    query.addBindValue(m_place);
    Exec(query);
    // On disk before the run's first row.
    Commit();
}

void TNoticeStore::EndRun(const QString &file) {
    // Joins the transaction that may still hold the last recorded rows. Those rows, the ended flag
    // and the freed claims become visible together, which the second look in Claim depends on.
    Begin();
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral("UPDATE store_runs SET ended = 1 WHERE result_file = ?"));
    query.addBindValue(NotNull(file));
    Exec(query);
    QSqlQuery claims(QSqlDatabase::database(m_connection, false));
    claims.prepare(QStringLiteral("DELETE FROM store_claims WHERE place = ? AND result_file = ?"));
    claims.addBindValue(m_place);
    claims.addBindValue(NotNull(file));
    Exec(claims);
    Commit();
}

// Belongs before StartRun: a run of this place that is already started would be taken for a
// leftover, marked as ended and stripped of its claims.
RecoveredRows TNoticeStore::RecoverUnendedRuns() {
    Begin();
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QList<std::pair<QString, QString>> runs; // file, run
    {
        // The runs are copied to a list and the query is closed before store_runs is updated
        // further down. Rows with an empty place name no owner and are taken as well.
        QSqlQuery query(db);
        query.setForwardOnly(true);
        // Runs of other places may be under way: their files are no leftovers of ours.
        query.prepare(QStringLiteral("SELECT result_file, run_name FROM store_runs "
                                     "WHERE ended = 0 AND (place = ? OR place = '') "
                                     "ORDER BY started_at"));
        query.addBindValue(m_place);
        Exec(query);
        while (query.next())
            runs.append({query.value(0).toString(), query.value(1).toString()});
    }
    RecoveredRows recovered;
    {
        // What this place's killed runs had claimed is free again once their rows are in.
        QSqlQuery claims(db);
        // Part of the same transaction as the rows taken in below, so other runs see the claims go
        // only when the rows are there.
        claims.prepare(QStringLiteral("DELETE FROM store_claims WHERE place = ?"));
        claims.addBindValue(m_place);
        Exec(claims);
    }
    if (runs.isEmpty()) {
        // The deleted claims need their commit even when there is no run to recover.
        Commit();
        return recovered;
    }
    QSqlQuery insert(db);
    // A notice the store already holds is left as it is, even when it was stored unrecognised.
    if (!insert.prepare(InsertSql() + QStringLiteral(" ON CONFLICT (notice_key) DO NOTHING")))
        throw StoreError(m_path, insert.lastError());
    QSqlQuery ended(db);
    if (!ended.prepare(QStringLiteral("UPDATE store_runs SET ended = 1 WHERE result_file = ?")))
        throw StoreError(m_path, ended.lastError());
    for (const auto &[file, run] : std::as_const(runs)) {
        const QFileInfo info(file);
        ResultFileRows rows;
        // A file that is gone (a run that wrote no row removes it) holds nothing to take in.
        if (info.exists() && !ReadResultFile(file, rows, nullptr))
            recovered.Unreadable << file;
        // The time the file was last written is the nearest to when its rows were.
        const QString time =
            NoticeStoreTime(info.exists() ? info.lastModified() : QDateTime::currentDateTime());
        int taken = 0;
        for (const NoticeRecord &row : std::as_const(rows.Rows)) {
            if (row[NoticeColumn::Url].isEmpty())
                continue; // no notice to know it by
            insert.bindValue(0, Key(row[NoticeColumn::Url]));
            int i = BindValues(insert, 1, row);
            // The fifteen values of a result file do not include the search phrase; Record adds
            // one when the notice is found again.
            insert.bindValue(i++, QStringLiteral(""));
            insert.bindValue(i++, time);
            insert.bindValue(i++, time);
            insert.bindValue(i++, NotNull(run));
            insert.bindValue(i++, file);
            // Worked out anew from number and title, since the result file does not keep the flag.
            insert.bindValue(i++, NoticeRecognised(row) ? 1 : 0);
            Exec(insert);
            // Counts new rows only: of a file with 40 rows whose first 37 had been committed,
            // taken ends at 3.
            taken += insert.numRowsAffected() > 0 ? 1 : 0;
        }
        if (taken > 0) {
            recovered.Rows += taken;
            recovered.Files << file;
        }
        // Done for missing and unreadable files too, so each is looked at once and not again at
        // every start.
        ended.bindValue(0, file);
        Exec(ended);
    }
    Commit();
    return recovered;
}

} // namespace foltrin
