#include "scraper/run/rundigest.h"

#include "scraper/net/mailer.h"
#include "scraper/store/maildigest.h"

#include <QDateTime>

namespace foltrin {

namespace {
QString Warning(const QString &reason) {
    return QStringLiteral("Внимание: письмо со сводкой не отправлено: ") + reason;
}

MailServer ServerOf(const TMailSettings &mail) {
    MailServer server;
    server.Url = mail.Url;
    server.User = mail.User;
    server.Password = mail.Password;
    server.CaFile = mail.CaFile;
    return server;
}

// The message as it goes to the server, in *bytes; otherwise why it cannot be made.
QString Render(const TMailSettings &mail, MailMessage message, QByteArray *bytes) {
    message.From = mail.From;
    message.To = mail.To;
    if (mail.From.isEmpty())
        return QStringLiteral("не задан адрес отправителя ([mail] from в settings.ini)");
    QString error;
    if (!RenderMessage(message, QDateTime::currentDateTime(), bytes, &error))
        return error;
    return QString();
}

// Empty when the server took the message; otherwise why not.
QString Send(const TMailSettings &mail, const QByteArray &bytes,
             const std::function<bool()> &stopRequested = {}) {
    QStringList to;
    for (const QString &address : mail.To)
        to << MailAddress(address);
    return SendMail(ServerOf(mail), MailAddress(mail.From), to, bytes, stopRequested);
}
} // namespace

DigestResult PrepareRunDigest(const TMailSettings &mail, const DigestRun &run) {
    DigestResult result;
    QList<DigestNotice> notices;
    // Only a run that wrote rows can have been the first to write a notice.
    // Without mail only the count is wanted (the window's message).
    if (mail.Url.isEmpty()) {
        QString error;
        if (run.RowsWritten > 0)
            CountNewNotices(run.Store, run.LogName, run.ResultFile, &result.NewNotices, &error);
        return result;
    }
    if (run.RowsWritten > 0) {
        QString error;
        if (!ReadNewNotices(run.Store, run.LogName, run.ResultFile, &notices, &error)) {
            result.Warnings << Warning(error);
            return result;
        }
    }
    result.NewNotices = int(notices.size());
    const bool failed = !run.Failure.isEmpty();
    if (notices.isEmpty() && !(failed && mail.OnFailure))
        return result;
    DigestContent content;
    content.Notices = notices;
    content.Day = run.Day;
    content.Failure = failed ? run.Failure : QString();
    content.ResultFile = run.KeptFile;
    // A run without a workbook (xlsx=false) sends its result file instead.
    if (mail.Attach && !notices.isEmpty())
        content.Attachment = run.Workbook.isEmpty() ? run.KeptFile : run.Workbook;
    if (const QString error = Render(mail, ComposeDigest(content), &result.Mail);
        !error.isEmpty()) {
        result.Mail.clear();
        result.Warnings << Warning(error);
    }
    return result;
}

void SendRunDigest(const TMailSettings &mail, DigestResult *digest,
                   const std::function<bool()> &stopRequested) {
    if (digest->Mail.isEmpty())
        return;
    if (const QString error = Send(mail, digest->Mail, stopRequested); !error.isEmpty())
        digest->Warnings << Warning(error);
}

QString SendTestMail(const TMailSettings &mail) {
    if (mail.Url.isEmpty())
        return QStringLiteral("почта не настроена: нет [mail] url в settings.ini");
    QByteArray bytes;
    if (const QString error = Render(mail, ComposeTestMail(QDateTime::currentDateTime()), &bytes);
        !error.isEmpty())
        return error;
    return Send(mail, bytes);
}

} // namespace foltrin
