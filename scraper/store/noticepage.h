#pragma once
// The rows of a filter (noticeview.h) a page at a time, as the "Заявки" tab takes them: the first
// page at once, the next ones as the table scrolls. Plain values, so that the pages may be read on
// one thread and shown on another.

#include "scraper/store/noticeview.h"

#include <QList>
#include <QSqlQuery>
#include <QVariantList>
#include <optional>

namespace foltrin {

struct TNoticePage {
    QList<QVariantList> Rows; // the columns asked for, in their order
    bool AtEnd = true;        // no rows follow these
    int Size = -1;            // all the statement's rows, where the store tells (a server does)
};

// One filter's statement, open from Start until the last row is read or Finish: a page goes on
// where the last one stopped instead of reading the rows before it again. Belongs to the thread
// of db's connection.
class TNoticePageReader {
  public:
    // Runs the filter's query on db; false with error set when it cannot. A statement still open
    // is finished first.
    bool Start(QSqlDatabase &db, const TNoticeFilter &filter, const QStringList &columns,
               QString *error);
    // The next count rows or fewer at the end; an error reading them is set (the page then holds
    // the rows read before it, and ends).
    TNoticePage Next(int count, QString *error);
    // A statement is open and has rows left.
    bool HasMore() const { return m_next.has_value(); }
    // Lets the statement go: before its connection closes, and when nobody will read on.
    void Finish();

  private:
    // The statement's next row into row; false at the end or on an error (then set).
    bool ReadRow(QVariantList &row, QString *error);

    std::optional<QSqlQuery> m_query;
    int m_size = -1;
    // The row after a page, read to know whether one follows (a statement cannot tell before).
    std::optional<QVariantList> m_next;
    int m_columns = 0;
};

// The first count rows of the filter, the statement finished: for a caller that wants one page.
// False with error set when the query cannot be read.
bool ReadNoticePage(QSqlDatabase &db, const TNoticeFilter &filter, const QStringList &columns,
                    int count, TNoticePage &page, QString *error);

} // namespace foltrin
