#include "scraper/search/paging.h"

#include "scraper/common/textutil.h"

namespace foltrin {

bool TPaging::Advance(const QString &next) {
    if (++m_loaded >= MaxPages)
        return false;
    bool ok = false;
    const int number = Trim(next).toInt(&ok);
    // Only forward: a number at or below this page has been fetched already, or will never end.
    if (!ok || number <= m_page)
        return false;
    m_page = number;
    m_rounds = 0;
    return true;
}

bool TPaging::RetryAfterFailure() {
    if (m_loaded == 0 || m_rounds >= RepeatRounds)
        return false;
    ++m_rounds;
    return true;
}

} // namespace foltrin
