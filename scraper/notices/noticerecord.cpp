/*
 * Ties each notice column to its header in the result file and its key in layout files, and
 * decides whether a row counts as read. Both tables are indexed by the value of NoticeColumn, so a
 * change to the enum's order or length needs the same change in each.
 */
#include "scraper/notices/noticerecord.h"

#include "scraper/common/textutil.h"

namespace foltrin {

bool NoticeRecognised(const NoticeRecord &record) {
    // Blanks alone count as missing; the other columns may be empty.
    return !Trim(record[NoticeColumn::Number]).isEmpty() &&
           !Trim(record[NoticeColumn::Title]).isEmpty();
}

const std::array<QString, NoticeColumnCount> &NoticeColumnHeaders() {
    static const std::array<QString, NoticeColumnCount> headers{
        QStringLiteral("№ ФЗ"),
        QStringLiteral("Стоимость процедуры"),
        QStringLiteral("Номер извещения"),
        QStringLiteral("Наименование закупки"),
        QStringLiteral("Адрес электронной площадки в сети Интернет"),
        QStringLiteral("Дата размещения извещения"),
        QStringLiteral("Дата размещения текущей редакции извещения"),
        QStringLiteral("Наименование заказчика"),
        QStringLiteral("ИНН \\ КПП"),
        QStringLiteral("Адрес места нахождения"),
        QStringLiteral("Дата и время окончания подачи заявок (по местному времени заказчика)"),
        QStringLiteral("Ссылка на страницу процедуры"),
        QStringLiteral("Контактное лицо"),
        QStringLiteral("Телефон"),
        QStringLiteral("Почта"),
    };
    return headers;
}

} // namespace foltrin

namespace foltrin {

namespace {
// An entry too many does not compile, but one too few does and leaves a null pointer at the end.
const std::array<const char *, NoticeColumnCount> ColumnKeys{
    "law",    "price",   "number",   "title", "platform", "placed", "updated", "customer",
    "innKpp", "address", "deadline", "url",   "contact",  "phone",  "email",
};
} // namespace

QString NoticeColumnKey(NoticeColumn column) {
    const auto i = size_t(column);
    // A negative value turns into a huge size_t, so this one test covers both ends.
    return i < ColumnKeys.size() ? QString::fromLatin1(ColumnKeys[i]) : QString();
}

bool NoticeColumnOfKey(const QString &key, NoticeColumn &column) {
    for (size_t i = 0; i < ColumnKeys.size(); ++i) {
        if (key == QLatin1StringView(ColumnKeys[i])) {
            column = NoticeColumn(i);
            return true;
        }
    }
    return false;
}

} // namespace foltrin
