#pragma once
// A run's own record of the notices it wrote, with their values as read: the result file holds
// them as the spreadsheet needs them (Windows-1251, a formula's first character behind an
// apostrophe), which is not what was read. A killed run's rows are taken into the store with the
// values recorded here; a row the journal lacks (a power cut took its end) is taken from the
// result file. One line per notice, UTF-8, fields separated by tabs (tab, line break and
// backslash escaped); the journal lies hidden beside the result file and goes when the run ends.

#include "scraper/notices/noticerecord.h"
#include "scraper/notices/pricelist.h"

#include <QFile>
#include <QHash>
#include <QString>

namespace foltrin {

struct TJournalRow {
    NoticeRecord Row;
    QString Phrase;
    bool Recognised = false;
    ListEntryFacts Listed;
};

class TRowJournal {
  public:
    // ".data5.csv.rows" beside data5.csv.
    static QString PathFor(const QString &resultFile);

    // Starts the journal of resultFile, empty; false when it cannot be made (the run goes on:
    // its rows are then taken back from the result file if it is killed).
    bool Start(const QString &resultFile);
    // One notice, written at once (no sync: a killed program's writes reach the disk anyway).
    void Add(const QString &url, const TJournalRow &row);
    // The run ended: the journal is no longer needed.
    void Remove();

    // The notices of resultFile's journal by URL; empty when there is none.
    static QHash<QString, TJournalRow> Read(const QString &resultFile);

  private:
    QFile m_file;
};

} // namespace foltrin
