#pragma once
// The mail a run sends: the notices it was the first to write into the store, as a plain-text
// and an HTML part, with the run's workbook attached when asked, written out as an RFC 5322
// message (MIME, UTF-8 in base64, the Russian subject as RFC 2047 encoded words).

#include "scraper/store/storeconnection.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace foltrin {

// One new notice as the mail lists it: the values as the result file has them.
struct DigestNotice {
    QString Number, Title, Customer, Price, Deadline, Url, Phrase;
};

// The notices run (its log name) first wrote into store, with their rows in one of resultFiles
// (its own, and those of the killed runs it took in), soonest deadline first and those without a
// deadline last. Reads the store only; false with error set (in Russian, naming the store) when
// it cannot be read.
bool ReadNewNotices(const TStoreLocation &store, const QString &run, const QStringList &resultFiles,
                    QList<DigestNotice> *notices, QString *error);
// How many there are, where no mail needs their values: a run of many notices would otherwise
// hold them all in memory at its end.
bool CountNewNotices(const TStoreLocation &store, const QString &run,
                     const QStringList &resultFiles, int *count, QString *error);

struct MailMessage {
    QString From;
    QStringList To;
    QString Subject;
    QString Plain, Html;
    QString AttachmentPath; // empty: no attachment
};

// What a run has to tell: its new notices and, for a failed run, why it failed.
struct DigestContent {
    QList<DigestNotice> Notices;
    QDate Day;          // the run's day, in the subject
    QString Failure;    // empty: the run did not fail
    QString ResultFile; // where the rows are, said at the end; empty: no file kept
    QString Attachment; // the workbook to attach; empty: none
};

// "Фолтрин: новых заявок N (DD.MM.YYYY)" and the two parts listing the notices.
MailMessage ComposeDigest(const DigestContent &content);
// A short message that only says the mail settings work.
MailMessage ComposeTestMail(const QDateTime &now);

// The header value as RFC 2047 encoded words where it is not plain ASCII, folded to lines of
// at most 76 characters; a multi-byte character is never split between two words.
QByteArray EncodedHeader(const QByteArray &name, const QString &value);

// The whole message, CR LF line ends, no line over 78 characters. Fails (false, error set)
// when an address could smuggle a header in or the attachment cannot be read.
bool RenderMessage(const MailMessage &message, const QDateTime &now, QByteArray *out,
                   QString *error);

// The bare address of "Name <user@host>" or "user@host".
QString MailAddress(const QString &text);

} // namespace foltrin
