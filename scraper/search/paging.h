#pragma once
// Where a phrase's result pages end. The paginator is read from the portal's page, so the page
// alone must not keep a run going: a next number that does not move forward ends the phrase, as
// do 1,000 pages; a page that cannot be loaded gets one more round of attempts, then the phrase
// is given up.

#include <QString>

namespace foltrin {

class TPaging {
  public:
    static constexpr int MaxPages = 1000;
    static constexpr int RepeatRounds = 1;

    // The number of the result page to fetch now; 1 first.
    int Page() const { return m_page; }
    // The current page was loaded and its paginator names `next` as the next page (empty when
    // it names none). True when that page is to be fetched; false ends the phrase normally.
    bool Advance(const QString &next);
    // Every attempt at the current page failed. True when one more round is to be made; false
    // when the phrase is to be given up. The first page gets no second round: nothing has been
    // reached for the phrase, and its attempts already tried long enough.
    bool RetryAfterFailure();
    // The phrase has had all the result pages it may have.
    bool AtCap() const { return m_loaded >= MaxPages; }

  private:
    int m_page = 1;
    int m_loaded = 0;
    int m_rounds = 0;
};

} // namespace foltrin
