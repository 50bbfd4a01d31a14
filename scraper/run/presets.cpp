/*
 * Supplies the built-in phrase lists and parses one command-line preset into a kind, a value and
 * an error text. Today's date is passed in, so "yesterday" is worked out from the caller's day.
 */
#include "scraper/run/presets.h"

#include <QLocale>

namespace foltrin {

const QStringList &DefaultPhrases() {
    // Built on the first call and kept, so the returned reference stays valid.
    static const QStringList phrases{
        QStringLiteral("Сувенирная продукция"),
        QStringLiteral("Значки"),
        QStringLiteral("Медали"),
        QStringLiteral("Спортивные награды"),
        QStringLiteral("Наградная продукция"),
        QStringLiteral("Юбилейные"),
        QStringLiteral("награждения"),
    };
    return phrases;
}

const QStringList &BlankPhraseListLines() {
    static const QStringList lines{QStringLiteral("Внесите фразы в список!"),
                                   QStringLiteral("Пример:"), QStringLiteral("Бумага"),
                                   QStringLiteral("Ведро")};
    return lines;
}

TPresetArgument ReadPresetArgument(const QString &argument, const QDate &today) {
    TPresetArgument preset;
    if (argument.startsWith(QStringLiteral("pubdate="))) {
        const QString value = argument.mid(8);
        // Kind is set before the value is read, so callers must check Error before using Date.
        preset.Kind = TPresetArgument::PublishedFrom;
        if (value == QStringLiteral("yesterday"))
            preset.Date = today.addDays(-1);
        else if (value == QStringLiteral("today"))
            preset.Date = today;
        else
            preset.Date = QLocale::system().toDate(value, QLocale::ShortFormat);
        // Tried second: a text the system's short format accepts keeps that reading.
        if (!preset.Date.isValid())
            preset.Date = QDate::fromString(value, QStringLiteral("dd.MM.yyyy"));
        // The date pickers hold nothing before their not-set day, 30.12.1899.
        if (!preset.Date.isValid() || preset.Date < QDate(1899, 12, 30))
            preset.Error = QStringLiteral("\"%1\" - недопустимая дата").arg(value);
    } else if (argument.startsWith(QStringLiteral("interval="))) {
        const QString value = argument.mid(9);
        bool ok = false;
        preset.Kind = TPresetArgument::Interval;
        // "interval=15" gives 15; "interval=15s" fails, leaving Seconds at 0 with Error set.
        preset.Seconds = value.toInt(&ok);
        if (!ok)
            preset.Error = QStringLiteral("\"%1\" - недопустимое целое значение").arg(value);
    }
    return preset;
}

} // namespace foltrin
