#pragma once
// What one run does with the seen-notices store: it records every notice it writes and, when only
// new notices are wanted, skips those written before, by this run or an earlier one, without
// asking the portal for them.

#include "scraper/seenstore.h"

#include <QSet>
#include <QString>
#include <functional>

namespace foltrin {

class TSeenFilter {
  public:
    using AddLog = std::function<void(const QString &)>;

    // Opens the store at path. When it cannot be opened or is no store, only-new throws RunError
    // (naming the file: the run cannot do what was asked); otherwise one warning is logged and
    // the run goes on without recording. Call on the run's thread.
    TSeenFilter(const QString &path, bool onlyNew, AddLog addLog);

    // True, after logging the skip, when only new notices are wanted and this one is known.
    bool Skip(const QString &url);
    // After the notice's row was written. A store that fails now is reported once and dropped;
    // what it recorded before stays.
    void Written(const QString &url, const QString &number, const QString &title);

    bool Recording() const { return m_store.IsOpen(); }

  private:
    void Drop(const QString &message);

    TSeenStore m_store;
    bool m_onlyNew;
    AddLog m_addLog;
    QSet<QString> m_writtenThisRun; // keys, so the run writes a notice once whatever the store does
};

} // namespace foltrin
