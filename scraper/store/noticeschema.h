#pragma once
// The tables of the notice store (notices.sqlite in the program folder): every notice any run
// wrote, with its values, and what the user made of it. The SQL is the common ground of SQLite
// and PostgreSQL, so that a store on a server can take the same schema.
//
// notices: one row per notice, keyed as TSeenStore::Key keys a URL (its path and query).
//   The fifteen values as the result file has them (plain text), in the columns
//   NoticeStoreColumn names; the typed copies price_value (a number), placed_on (yyyy-MM-dd) and
//   deadline_at (yyyy-MM-ddTHH:mm, the portal's own clock); search_text (number, title and
//   customer in lower case, for a search as you type); phrases (every search text that found
//   it, one per line); first_seen and last_seen (ISO 8601 with offset); first_run (the run's
//   log name) and first_file (the result file that first got its row); recognised (1 when the
//   layout found its number and title); mark (0 new, 1 viewed, 2 hidden).
//   Since version 2: list_updated (yyyy-MM-dd, the latest edition date the result list showed)
//   and list_status (the stage the list showed last); edition (the number of the values'
//   edition, from 1); changed_at (when the last new edition was recorded, empty: never);
//   changes (what the editions since the user last opened the notice changed, or the last
//   edition when none came since: "deadline", "price", "status", "other", comma-separated;
//   empty while it has one edition) and change_note (the same as "срок: old → new" lines).
// notice_editions: the editions of every notice that has had more than one, by notice_key and
//   edition: seen_at (when it was recorded; the first edition's is its first seen), list_updated,
//   list_status and the fifteen values. A notice of one edition has its values in notices only:
//   a run's new notices cost one statement each.
// notice_changes: what edition made of each value it changed: changed_at, what (deadline,
//   price, status, other), value_name (the values' column, or list_status), old_value, new_value.
// store_meta: name/value pairs, such as "last_look", the time the user last looked at the list
//   ("last_look/<person>" for each person since marks are per person).
// store_runs: the runs that wrote into the store, by result file: run_name (the log name),
//   started_at, ended (1 once the run recorded every row it wrote). A run that never ended was
//   killed; its result file may hold rows the store has not got, and the next run takes them in.
//   place: the machine and program folder of the run (host:folder), so that a run on one machine
//   never takes another machine's run for one that was killed.
// store_claims: the notices runs are collecting now, by notice_key: place and result_file of the
//   run that claimed it, claimed_at. A claim goes when its run ended; one left by a killed run
//   is taken over by the next run of its place.
// notice_marks: each person's mark of a notice (user_mark as mark above), by notice_key and
//   user_name ([store] user=); a notice without one has the mark of notices.mark.
// store_version: one row, the schema version the file has.

#include "scraper/common/runerror.h"
#include "scraper/notices/noticerecord.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <functional>

namespace foltrin {

enum class NoticeMark { New = 0, Viewed = 1, Hidden = 2 };

// The notices table's column of one of the fifteen values: NoticeColumnKey in lower case with
// underscores ("inn_kpp"), a name SQLite and PostgreSQL read alike unquoted.
QString NoticeStoreColumn(NoticeColumn column);

// The statements that take a store from version i to version i + 1, for i = 0, 1, ..., each as
// it shipped: never edited, never built from today's columns.
const QList<QStringList> &NoticeStoreMigrations();
constexpr int NoticeStoreVersion = 4;

// Fills a store just created, in its creating transaction; false with error set fails the
// creation.
using FillNewStore = std::function<bool(QSqlDatabase &db, QString *error)>;

// The kinds of change the store tells apart, in the order they are shown.
enum class ChangeKind { Deadline, Price, Status, Other };
constexpr ChangeKind AllChangeKinds[] = {ChangeKind::Deadline, ChangeKind::Price,
                                         ChangeKind::Status, ChangeKind::Other};
// As the store keeps them: "deadline,price" (comma-separated, in the order above).
QString ChangeKindNames(const QList<ChangeKind> &kinds);
QList<ChangeKind> ChangeKindsNamed(const QString &names);
// As the user reads them: "срок, цена".
QString ChangeWords(const QList<ChangeKind> &kinds);
QString ChangeWords(const QString &names);

// A time as the store keeps it: ISO 8601 with milliseconds and the offset, so that times sort
// and read back unambiguously as text.
QString NoticeStoreTime(const QDateTime &when);
// What went wrong, as the driver and the database say it, for a message about the store.
QString SqlErrorReason(const QSqlError &error);
// The error of a statement on the store at path (as messages name it).
RunError NoticeStoreError(const QString &path, const QSqlError &error);
// "Не удалось <what> базу собранных заявок <path>: <reason>", what being "открыть" or "прочитать".
RunError StoreOpenError(const QString &what, const QString &path, const QString &reason);

// Brings the store open in db up to NoticeStoreVersion in one transaction: creates it when it is
// empty (then fill, when given, runs in the same transaction), migrates an older one, and leaves
// a current one alone. Returns the version it found, or -1 with error set (a newer version than
// this program knows is an error too). On a file the transaction holds the write lock from its
// start (BEGIN IMMEDIATE): another program migrating the same file waits for it, up to the
// connection's busy timeout.
int MigrateNoticeStore(QSqlDatabase &db, QString *error, const FillNewStore &fill = {});

} // namespace foltrin
