/*
 * Adapts the harvest's event interface to the run's log for a single phrase. The run makes one
 * object per phrase and passes it to HarvestPhrase, which reports through the overrides; the
 * phrase and layout name are fixed at construction.
 */
#pragma once
// The log lines of a phrase's search: what the harvest meets, said in the run's words.

#include "scraper/run/runhost.h"
#include "scraper/search/harvest.h"

namespace foltrin {

class THarvestLog : public IHarvestEvents {
  public:
    THarvestLog(IRunLines &lines, QString searchText, QString layoutName)
        : m_lines(lines), m_searchText(std::move(searchText)), m_layoutName(std::move(layoutName)) {
    }

    void Searching(const PhraseFilters &window) override;
    void NoResults() override;
    void NoTotal() override;
    void TotalFound(const QString &shown) override;
    void OutOfReach(const PhraseFilters &window, qint64 total, int ceiling,
                    qint64 missing) override;
    void WindowSplit(qint64 total, int ceiling, const PhraseFilters &first,
                     const PhraseFilters &second) override;
    void FoundSoFar(qsizetype count) override;
    void RepeatedNotice(const QString &link) override;
    void NextPage(const QString &number) override;
    void PageCapReached(int pages, qint64 missing) override;
    void PageRepeated(int number) override;
    void PageGivenUp(int number) override;
    void PageError(const QString &message) override;
    void PageUnreadable(const QString &url) override;
    void Finished(qsizetype count) override;

  private:
    // "<phrase>: <text>"
    void Said(const QString &text) { m_lines.Line(m_searchText + QStringLiteral(": ") + text); }

    // Not owned: the sink must outlive this object.
    IRunLines &m_lines;
    // Prefix for Said and the phrase given to RequestErrorText.
    QString m_searchText;
    // Used by PageUnreadable, to tell which layout did not fit the page.
    QString m_layoutName;
};

} // namespace foltrin
