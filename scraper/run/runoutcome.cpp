#include "scraper/run/runoutcome.h"

namespace foltrin {

QString RequestErrorText(const QString &searchText, const QString &message) {
    return QStringLiteral("ERROR ") + searchText + QStringLiteral(": ") + message;
}

QString MaintenanceErrorText() {
    return QStringLiteral("ERROR На сайте проводятся работы, повторите сбор позже.");
}

QString RunErrorText(const QString &message) {
    return QStringLiteral("ERROR_") + message;
}

} // namespace foltrin
