#pragma once
// The end of a run, for whoever is not watching it: the notices the run was the first to write,
// mailed as a digest when [mail] is set up, and their count for the window's notification. The
// digest is made while the run holds its folder and sent once it has let it go: a slow mail
// server does not keep the next run out.

#include "scraper/run/settings.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>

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
    QByteArray Mail;      // the digest ready to send; empty: none to send
};

// Counts the run's new notices and, with a mail server set, writes out their digest when there
// are any (or the run failed and on_failure asks for it). Reads the store and the attachment:
// called while the run still holds its folder. A mail that cannot be made is one warning.
DigestResult PrepareRunDigest(const TMailSettings &mail, const DigestRun &run);

// Sends the digest's mail, when it has one; one that cannot be sent, or that stopRequested
// gives up, is one more warning. Needs nothing of the program folder.
void SendRunDigest(const TMailSettings &mail, DigestResult *digest,
                   const std::function<bool()> &stopRequested);

// foltrin-cli --test-mail: a short message through the settings. Empty when it was sent,
// otherwise why not.
QString SendTestMail(const TMailSettings &mail);

} // namespace foltrin
