#include "scraper/store/noticepage.h"

#include <QSqlError>

namespace foltrin {

bool TNoticePageReader::Start(QSqlDatabase &db, const TNoticeFilter &filter,
                              const QStringList &columns, QString *error) {
    Finish();
    QSqlQuery query(db);
    // A file's rows are read as they are asked for, each handed on as it is read: a query that
    // kept them as well would hold every row the table scrolled past twice. A server's come in
    // one answer that the client library holds, so that other statements may run on the
    // connection between pages and the number of rows is known at once.
    query.setForwardOnly(!IsServerConnection(db));
    QString failure;
    if (!PrepareNoticeQuery(query, BuildNoticeQuery(filter, columns), &failure) || !query.exec()) {
        if (error)
            *error = failure.isEmpty() ? SqlErrorReason(query.lastError()) : failure;
        return false;
    }
    m_size = query.size();
    m_query.emplace(std::move(query));
    m_columns = int(columns.size());
    if (QVariantList first; ReadRow(first, &failure))
        m_next = std::move(first);
    if (failure.isEmpty())
        return true;
    if (error)
        *error = failure;
    return false;
}

bool TNoticePageReader::ReadRow(QVariantList &row, QString *error) {
    if (!m_query->next()) {
        if (m_query->lastError().isValid() && error)
            *error = SqlErrorReason(m_query->lastError());
        Finish();
        return false;
    }
    row.reserve(m_columns);
    for (int column = 0; column < m_columns; ++column)
        row << m_query->value(column);
    return true;
}

TNoticePage TNoticePageReader::Next(int count, QString *error) {
    TNoticePage page;
    while (m_next && page.Rows.size() < count) {
        page.Rows << std::move(*m_next);
        m_next.reset();
        if (QVariantList row; ReadRow(row, error))
            m_next = std::move(row);
    }
    page.AtEnd = !m_next.has_value();
    page.Size = m_size;
    return page;
}

void TNoticePageReader::Finish() {
    m_query.reset();
    m_next.reset();
}

bool ReadNoticePage(QSqlDatabase &db, const TNoticeFilter &filter, const QStringList &columns,
                    int count, TNoticePage &page, QString *error) {
    TNoticePageReader reader;
    QString failure;
    if (reader.Start(db, filter, columns, &failure))
        page = reader.Next(count, &failure);
    if (failure.isEmpty())
        return true;
    if (error)
        *error = failure;
    return false;
}

} // namespace foltrin
