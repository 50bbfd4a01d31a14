#include "scraper/run/storewords.h"

namespace foltrin {

QString StoreNoteLine(const TStoreNote &note) {
    switch (note.What) {
    case TStoreNote::Migrated:
        return QStringLiteral("В базу собранных заявок %1 перенесены заявки из seen.sqlite: %2")
            .arg(note.Store, QString::number(note.Count));
    case TStoreNote::Recovered:
        return QStringLiteral("В базу собранных заявок добавлены строки прерванных запусков: %1 "
                              "(из файлов %2)")
            .arg(QString::number(note.Count), note.Files.join(QStringLiteral(", ")));
    case TStoreNote::UnreadableFile:
        return QStringLiteral("Внимание: файл прерванного запуска %1 не читается, его строки в "
                              "базу собранных заявок не добавлены")
            .arg(note.Files.value(0));
    case TStoreNote::Skipped:
        return QStringLiteral("Пропускаем уже собранную заявку: ") + note.Url;
    case TStoreNote::Refetched:
        return QStringLiteral("Заявка обновлена на портале %1 (в базе от %2), собираем её заново: ")
                   .arg(note.ListedOn, note.StoredOn) +
               note.Url;
    case TStoreNote::Changed:
        return QStringLiteral("Заявка изменилась (%1), в базе редакция %2: ")
                   .arg(ChangeWords(note.Changes))
                   .arg(note.Edition) +
               note.Url;
    case TStoreNote::FellBack:
        return QStringLiteral("Внимание: ") + note.Cause +
               QStringLiteral(". Собранные заявки отмечаются в локальной базе ") + note.Store;
    case TStoreNote::NotRecording:
        return QStringLiteral("Внимание: ") + note.Cause +
               QStringLiteral(". Собранные заявки в ней не отмечаются");
    case TStoreNote::Degraded:
        return QStringLiteral("Внимание: ") + note.Cause +
               QStringLiteral(". Дальше собранные заявки в базе не отмечаются");
    }
    return {};
}

QStringList StoreNoteLines(const QList<TStoreNote> &notes) {
    QStringList lines;
    for (const TStoreNote &note : notes)
        lines << StoreNoteLine(note);
    return lines;
}

} // namespace foltrin
