#pragma once
// Reading the notice store (noticeschema.h) the way a person looks at it: a filter turned into
// one query with bound values, the marks the user sets, the time of their last look, and the
// rows a filter selects written into a workbook.

#include "scraper/store/noticeschema.h"
#include "scraper/store/storeconnection.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace foltrin {

// What the list can be sorted by.
enum class NoticeSort { Number, Title, Customer, Price, Deadline, Phrase, FirstSeen, Changed };

struct TNoticeFilter {
    // Words that must all occur in the number, title or customer; any case, Cyrillic too.
    QString Search;
    // First seen on these days, the local calendar's; an invalid date leaves that side open.
    QDate FirstSeenFrom, FirstSeenTo;
    // Only notices first seen after the user's last look at the list (all when there was none).
    bool OnlyNewSinceLastLook = false;
    // The two above take the notices changed then as well as those first seen then.
    bool WithChanged = false;
    // Only notices that came in a new edition (changes not empty).
    bool OnlyChanged = false;
    bool ShowHidden = false;
    // Whose marks and last look count ([store] user=); a person with none of their own has the
    // marks the store had before marks were per person.
    QString Person;
    // Only the notices this run (its log name) was the first to write; empty: any run's.
    QString FirstRun;
    // At most this many, the first in the order; 0: all.
    int Limit = 0;
    NoticeSort Sort = NoticeSort::FirstSeen;
    Qt::SortOrder Order = Qt::DescendingOrder;
};

// A statement and the values bound to its placeholders, in order.
struct TNoticeQuery {
    QString Sql;
    QVariantList Values;
};

// SELECT columns FROM notices with the filter's conditions and order. The columns are the
// caller's own SQL (column names); the filter's texts are never part of the statement. The column
// "mark" is the filter's person's mark.
TNoticeQuery BuildNoticeQuery(const TNoticeFilter &filter, const QStringList &columns);
// The statement prepared on db with its values bound; false with error set when it cannot be.
bool PrepareNoticeQuery(QSqlQuery &query, const TNoticeQuery &built, QString *error);

// The first line of a notice's phrases: the phrase that found it first.
QString FirstPhrase(const QString &phrases);

// Opens the store at path on connection without ever creating it: a missing file is an error.
// Read-only for an export; read and write (marks, the last look) otherwise. A store an older
// program wrote is brought up to date first in either mode. Checks that the file is a store this
// program can read. On failure the connection is closed and the message, in Russian, names the
// file.
bool OpenNoticeStore(TStoreConnection &connection, const QString &path, bool readOnly,
                     QString *error);
// The same for the store at location: its LocalPath, or the server (the message then names host
// and port). On a server, read-only changes nothing.
bool OpenNoticeStore(TStoreConnection &connection, const TStoreLocation &location, bool readOnly,
                     QString *error);

// Sets a notice's mark for person; false when the store cannot be written.
bool SetNoticeMark(QSqlDatabase &db, const QString &key, NoticeMark mark,
                   const QString &person = QString());
// Marks a notice that is new to person viewed; a hidden one stays hidden.
bool MarkNoticeViewed(QSqlDatabase &db, const QString &key, const QString &person = QString());
// The person's last look at the list, as stored (empty: never).
QString ReadLastLook(QSqlDatabase &db, const QString &person = QString());
bool WriteLastLook(QSqlDatabase &db, const QDateTime &when, const QString &person = QString());

// Writes the notices the filter selects, in its order, into a workbook at path as a run writes
// its own: the fifteen values and the first phrase. Returns the number of rows; throws RunError.
int ExportNotices(QSqlDatabase &db, const TNoticeFilter &filter, const QString &path);

} // namespace foltrin
