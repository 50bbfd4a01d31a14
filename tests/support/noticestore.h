#pragma once
// Test helper: a notice store (notices.sqlite) filled by plain SQL, as the runs would leave it.

#include "scraper/notices/noticerecord.h"
#include "scraper/store/noticeschema.h"
#include "scraper/store/storeconnection.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

namespace foltrin::test {

struct TStoredNotice {
    QString Number;
    QString Title;
    QString Customer;
    QString Price = QStringLiteral("1 500,00"); // as the result file has it
    QString Deadline;                           // "11.03.2026 09:00"; empty: none
    QString FirstSeen;                          // ISO 8601 with the offset
    QString Phrases = QStringLiteral("бумага");
    int Mark = 0;
    QString ChangedAt;  // when a new edition was recorded; empty: never
    QString Changes;    // "deadline,price"
    QString ChangeNote; // "срок: old → new" lines
    QString Url() const {
        return QStringLiteral("https://portal.example/epz/order/notice/ea44/view/"
                              "common-info.html?regNumber=") +
               Number;
    }
};

inline TStoredNotice SampleNotice(const QString &number, const QString &title,
                                  const QString &customer) {
    TStoredNotice notice;
    notice.Number = number;
    notice.Title = title;
    notice.Customer = customer;
    return notice;
}

// A first-seen stamp as the runs write it: local time with its offset.
inline QString SeenAt(const QDateTime &when) {
    return when.toOffsetFromUtc(when.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// Creates the store at path (MigrateNoticeStore) and adds the notices; false with a message on
// the test's output when it cannot.
inline bool FillNoticeStore(const QString &path, const QList<TStoredNotice> &notices) {
    TStoreConnection connection;
    QString error;
    if (!connection.OpenFile(path, QString(), &error)) {
        qWarning("notice store %s: %s", qPrintable(path), qPrintable(error));
        return false;
    }
    bool ok = true;
    {
        QSqlDatabase db = connection.Database();
        ok = MigrateNoticeStore(db, &error) >= 0 && db.transaction();
        QStringList columns{QStringLiteral("notice_key")};
        for (int i = 0; i < NoticeColumnCount; ++i)
            columns << NoticeStoreColumn(NoticeColumn(i));
        columns << QStringLiteral("price_value") << QStringLiteral("placed_on")
                << QStringLiteral("deadline_at") << QStringLiteral("search_text")
                << QStringLiteral("phrases") << QStringLiteral("first_seen")
                << QStringLiteral("last_seen") << QStringLiteral("mark")
                << QStringLiteral("changed_at") << QStringLiteral("changes")
                << QStringLiteral("change_note");
        QStringList marks;
        for (qsizetype i = 0; i < columns.size(); ++i)
            marks << QStringLiteral("?");
        QSqlQuery insert(db);
        ok = ok && insert.prepare(QStringLiteral("INSERT INTO notices (%1) VALUES (%2)")
                                      .arg(columns.join(u','), marks.join(u',')));
        for (const TStoredNotice &n : notices) {
            if (!ok)
                break;
            NoticeRecord record;
            record[NoticeColumn::Law] = QStringLiteral("44-ФЗ");
            record[NoticeColumn::Price] = n.Price;
            record[NoticeColumn::Number] = n.Number;
            record[NoticeColumn::Title] = n.Title;
            record[NoticeColumn::Placed] = QStringLiteral("01.03.2026");
            record[NoticeColumn::Customer] = n.Customer;
            record[NoticeColumn::InnKpp] = QStringLiteral("7701234567\\770101001");
            record[NoticeColumn::Deadline] = n.Deadline;
            record[NoticeColumn::Url] = n.Url();
            record[NoticeColumn::Phone] = QStringLiteral("84951234567");
            insert.addBindValue(QUrl(n.Url()).toString(QUrl::RemoveScheme | QUrl::RemoveAuthority));
            for (const QString &value : record.Values)
                insert.addBindValue(value.isNull() ? QStringLiteral("") : value);
            QString digits = n.Price;
            digits.remove(u' ').replace(u',', u'.');
            bool isNumber = false;
            const double price = digits.toDouble(&isNumber);
            insert.addBindValue(isNumber ? QVariant(price) : QVariant());
            insert.addBindValue(QStringLiteral("2026-03-01"));
            const QDateTime deadline =
                QDateTime::fromString(n.Deadline, QStringLiteral("dd.MM.yyyy HH:mm"));
            insert.addBindValue(
                deadline.isValid() ? QVariant(deadline.toString(QStringLiteral("yyyy-MM-ddTHH:mm")))
                                   : QVariant());
            insert.addBindValue((n.Number + u' ' + n.Title + u' ' + n.Customer).toLower());
            insert.addBindValue(n.Phrases);
            insert.addBindValue(n.FirstSeen);
            insert.addBindValue(n.FirstSeen);
            insert.addBindValue(n.Mark);
            insert.addBindValue(n.ChangedAt.isNull() ? QStringLiteral("") : n.ChangedAt);
            insert.addBindValue(n.Changes.isNull() ? QStringLiteral("") : n.Changes);
            insert.addBindValue(n.ChangeNote.isNull() ? QStringLiteral("") : n.ChangeNote);
            ok = insert.exec();
        }
        if (!ok)
            qWarning("notice store %s: %s / %s / %s", qPrintable(path), qPrintable(error),
                     qPrintable(db.lastError().text()), qPrintable(insert.lastError().text()));
        insert = QSqlQuery();
        ok = ok && db.commit();
    }
    return ok;
}

// One value of the store: a notice's mark, a store_meta value, ...
inline QVariant StoreValue(const QString &path, const QString &sql, const QVariant &bound) {
    TStoreConnection connection;
    if (!connection.OpenFile(path, QString(), nullptr))
        return {};
    QSqlQuery query(connection.Database());
    query.prepare(sql);
    query.addBindValue(bound);
    return query.exec() && query.next() ? query.value(0) : QVariant();
}

} // namespace foltrin::test
