/*
 * Turns an already filled TStoreCheck into console lines and an exit code, without touching the
 * store itself. The checks run in a fixed order: opening error, empty database, unreadable
 * version, newer schema, failed counts. Facts go to out as they become known, so a failure on err
 * can follow lines already printed.
 */
#include "cli/storecheck.h"

#include "scraper/store/noticeschema.h"

namespace foltrin {

int SayStoreCheck(const TStoreCheck &check, QTextStream &out, QTextStream &err) {
    if (!check.OpenError.isEmpty()) {
        err << check.OpenError << Qt::endl;
        return 1;
    }
    out << QStringLiteral("База заявок: ") << check.Shown << Qt::endl;
    if (check.Empty) {
        out << QStringLiteral("Версия схемы: нет, база пуста (её таблицы создаёт первый сбор)")
            << Qt::endl;
        return 0;
    }
    const auto unreadable = [&] {
        err << QStringLiteral("Не удалось прочитать базу заявок %1: %2")
                   .arg(check.Shown, check.ReadError)
            << Qt::endl;
        return 1;
    };
    if (check.Version < 0)
        return unreadable();
    out << QStringLiteral("Версия схемы: %1").arg(check.Version);
    if (check.Version < NoticeStoreVersion)
        out << QStringLiteral(" (первый сбор обновит её до версии %1)").arg(NoticeStoreVersion);
    out << Qt::endl;
    // Tested before ReadError, so a store with a newer schema gets the advice to update even when
    // reading its counts failed as well.
    if (check.Version > NoticeStoreVersion) {
        err << QStringLiteral("База заявок %1 версии %2, а программа знает только версии до %3: "
                              "обновите программу")
                   .arg(check.Shown)
                   .arg(check.Version)
                   .arg(NoticeStoreVersion)
            << Qt::endl;
        return 1;
    }
    if (!check.ReadError.isEmpty())
        return unreadable();
    out << QStringLiteral("Заявок: %1, запусков: %2").arg(check.Notices).arg(check.Runs)
        << Qt::endl;
    return 0;
}

} // namespace foltrin
