#include "scraper/noticerecord.h"

namespace foltrin {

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
