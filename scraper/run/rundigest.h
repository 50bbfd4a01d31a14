#pragma once
// The end of a run, for whoever is not watching it: the notices the run was the first to write,
// mailed as a digest when [mail] is set up, and their count for the window's notification.

#include "scraper/run/settings.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace foltrin {

struct DigestRun {
    TStoreLocation Store; // the store the run recorded its notices in
    QString LogName;      // the run's name in the store
    QString ResultFile;   // the file the run's rows went to (the store's first_file)
    QString KeptFile;     // the result file, when the run kept it; empty otherwise
    QString Workbook;     // the workbook, when the run kept one; empty otherwise
    int RowsWritten = 0;
    QString Failure; // the failed run's last word on why; empty: it did not fail
    QDate Day;
};

struct DigestResult {
    int NewNotices = 0;
    QStringList Warnings; // "Внимание: ..." when the mail could not be sent
};

// Counts the run's new notices and, with a mail server set, mails them when there are any (or
// the run failed and on_failure asks for it). A mail that cannot be sent is one warning.
DigestResult SendRunDigest(const TMailSettings &mail, const DigestRun &run);

// foltrin-cli --test-mail: a short message through the settings. Empty when it was sent,
// otherwise why not.
QString SendTestMail(const TMailSettings &mail);

} // namespace foltrin
