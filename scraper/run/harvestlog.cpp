/*
 * Turns the events of one phrase's search into Russian log text and hands each to the run's line
 * sink. Nothing is counted or decided here: totals, ceilings and missing counts arrive ready from
 * the caller. Most messages go through Said, which puts the phrase in front; the rest go to
 * m_lines directly, and failed pages go to its ErrorLine by way of RequestErrorText.
 */
#include "scraper/run/harvestlog.h"

#include "scraper/run/runoutcome.h"

namespace foltrin {

void THarvestLog::Searching(const PhraseFilters &window) {
    // Either value of IncludeFinished adds its own ending, so the log states the choice both ways.
    m_lines.Line(QStringLiteral("Ищем ") + m_searchText + QStringLiteral(", дата публикации от ") +
                 SearchDateText(window.PublishedFrom) + QStringLiteral(" до ") +
                 SearchDateText(window.PublishedTo) + QStringLiteral(", дата обновления от ") +
                 SearchDateText(window.UpdatedFrom) +
                 (window.IncludeFinished
                      ? QStringLiteral(", завершенные и отмененные закупки включены")
                      : QStringLiteral(", завершенные и отмененные закупки отключены")));
}

void THarvestLog::NoResults() {
    Said(QStringLiteral("Поиск не дал результатов"));
}

void THarvestLog::NoTotal() {
    Said(QStringLiteral("не найден нужный ответ сайта!"));
}

void THarvestLog::TotalFound(const QString &shown) {
    Said(QStringLiteral("нашлось ") + shown + QStringLiteral(" записей"));
}

void THarvestLog::OutOfReach(const PhraseFilters &window, qint64 total, int ceiling,
                             qint64 missing) {
    // The ceiling is %1 and the total %2, the reverse of WindowSplit. With ceiling 500, total 620
    // and missing 120 the line reads "не больше 500 из 620", then the day, then "120 записей".
    // PublishedFrom stands for the whole window, so the wording fits a window of one day.
    Said(QStringLiteral("портал показывает не больше %1 из %2 записей%3, %4 записей остаются вне "
                        "выдачи")
             .arg(ceiling)
             .arg(total)
             .arg(window.PublishedFrom.isValid()
                      ? QStringLiteral(" за ") + SearchDateText(window.PublishedFrom)
                      : QStringLiteral(" (дата публикации не задана, поиск не делится по датам)"))
             .arg(missing));
}

void THarvestLog::WindowSplit(qint64 total, int ceiling, const PhraseFilters &first,
                              const PhraseFilters &second) {
    // The last arg() fills %3 to %6 in one pass, in the order the dates are passed.
    Said(QStringLiteral("нашлось %1 записей, портал показывает не больше %2, ищем отдельно с %3 "
                        "по %4 и с %5 по %6")
             .arg(total)
             .arg(ceiling)
             .arg(SearchDateText(first.PublishedFrom), SearchDateText(first.PublishedTo),
                  SearchDateText(second.PublishedFrom), SearchDateText(second.PublishedTo)));
}

void THarvestLog::FoundSoFar(qsizetype count) {
    m_lines.Line(QStringLiteral("На данный момент найдено заявок: ") + QString::number(count));
}

void THarvestLog::RepeatedNotice(const QString &link) {
    m_lines.Line(QStringLiteral("Повтор заявки ") + link);
}

void THarvestLog::NextPage(const QString &number) {
    Said(QStringLiteral("загружаем страницу ") + number);
}

void THarvestLog::PageCapReached(int pages, qint64 missing) {
    // Two lines are written even when missing is 0: the cap without the phrase, then the remainder
    // with it.
    m_lines.Line(
        QStringLiteral("Достигнут предел в %1 страниц результатов, поиск по фразе завершён")
            .arg(pages));
    Said(QStringLiteral("%1 записей остаются вне выдачи").arg(missing));
}

void THarvestLog::PageRepeated(int number) {
    Said(QStringLiteral("Повтор загрузки страницы ") + QString::number(number));
}

void THarvestLog::PageGivenUp(int number) {
    // The number is put in before the phrase is joined on, so a percent sign in a phrase is not
    // taken for a place marker.
    m_lines.ErrorLine(RequestErrorText(
        m_searchText,
        QStringLiteral("страница %1 результатов поиска не загружена, поиск по фразе прерван")
            .arg(number)));
}

void THarvestLog::PageError(const QString &message) {
    m_lines.ErrorLine(RequestErrorText(m_searchText, message));
}

void THarvestLog::PageUnreadable(const QString &url) {
    // Names the layout, since it is the layout's markers that failed to match; this is a plain
    // line, not an error line.
    m_lines.Line(QStringLiteral("Страница результатов не распознана (разметка ") + m_layoutName +
                 QStringLiteral("): ") + url);
}

void THarvestLog::Finished(qsizetype count) {
    m_lines.Line(QStringLiteral("Поиск по фразе завершен, найдено ") + QString::number(count) +
                 QStringLiteral(" уникальных заявок."));
}

} // namespace foltrin
