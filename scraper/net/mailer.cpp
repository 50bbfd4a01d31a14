#include "scraper/net/mailer.h"

#include "scraper/net/curlglobal.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUrl>

#include <curl/curl.h>

#include <cstring>

namespace foltrin {

namespace {
struct Upload {
    const QByteArray *Message;
    qsizetype At = 0;
};

size_t OnRead(char *buffer, size_t size, size_t count, void *source) {
    Upload &upload = *static_cast<Upload *>(source);
    const size_t n = qMin(size * count, size_t(upload.Message->size() - upload.At));
    std::memcpy(buffer, upload.Message->constData() + upload.At, n);
    upload.At += qsizetype(n);
    return n;
}

QByteArray Bracketed(const QString &address) {
    return "<" + address.toUtf8() + ">";
}

QString StoppedText() {
    return QStringLiteral("отправка остановлена");
}

// The time limit, whether libcurl's or the watch's (which also covers the goodbye) ran out first.
QString TimedOutText() {
    return QStringLiteral("почтовый сервер не ответил вовремя: ");
}

// Why the mail is not even tried: settings that cannot work.
QString Refused(const MailServer &server) {
    const QUrl url(server.Url);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"smtp" && scheme != u"smtps"))
        return QStringLiteral("адрес почтового сервера должен быть smtp://сервер[:порт] или "
                              "smtps://сервер[:порт] ([mail] url в settings.ini)");
    if (!server.CaFile.isEmpty() && !QFileInfo(server.CaFile).isReadable())
        return QStringLiteral("не удалось прочитать файл сертификатов %1 ([mail] ca_file в "
                              "settings.ini)")
            .arg(server.CaFile);
    return QString();
}

// What OnProgress looks at, and why it gave the mail up.
struct Watch {
    enum Ending { Running, Stopped, OutOfTime };
    const std::function<bool()> *StopRequested;
    QDeadlineTimer Deadline;
    Ending Ended = Running;
};

// libcurl asks this about once a second while it waits on the server (for a connection, the
// TLS handshake, an answer), and more often while it sends.
int OnProgress(void *watched, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    Watch &watch = *static_cast<Watch *>(watched);
    if (*watch.StopRequested && (*watch.StopRequested)())
        watch.Ended = Watch::Stopped;
    // CURLOPT_TIMEOUT does not cover the goodbye: libcurl gives a server two more minutes to
    // answer QUIT, even after the mail timed out waiting for it.
    else if (watch.Deadline.hasExpired())
        watch.Ended = Watch::OutOfTime;
    return watch.Ended == Watch::Running ? 0 : 1;
}

// The server, its certificate, the login and the time the delivery may take.
void SetServer(CURL *curl, const MailServer &server) {
    const QUrl url(server.Url);
    curl_easy_setopt(curl, CURLOPT_URL, url.toString(QUrl::RemoveUserInfo).toUtf8().constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // smtp:// without STARTTLS would send the login and the notices in the clear.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!server.CaFile.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, server.CaFile.toLocal8Bit().constData());
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    }
    if (!server.User.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, server.User.toUtf8().constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, server.Password.toUtf8().constData());
    }
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(server.ConnectSeconds));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(server.TotalSeconds));
    // One mail per connection: closed inside curl_easy_perform, where OnProgress is heard, and
    // not in curl_easy_cleanup, where nothing bounds the wait for the server's goodbye.
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
}

// Only an abort is the watch's doing: a stop during the goodbye of a mail that failed
// otherwise does not hide why it failed.
QString Why(CURLcode code, const char *error, const MailServer &server, Watch::Ending ended) {
    if (code == CURLE_ABORTED_BY_CALLBACK && ended == Watch::Stopped)
        return StoppedText();
    if (code == CURLE_ABORTED_BY_CALLBACK && ended == Watch::OutOfTime)
        return TimedOutText() +
               QStringLiteral("отправка не уложилась в %1 с").arg(server.TotalSeconds);
    const QString reason = QString::fromUtf8(error[0] ? error : curl_easy_strerror(code));
    switch (code) {
    case CURLE_LOGIN_DENIED:
        return QStringLiteral("сервер не принял логин или пароль ([mail] user и пароль): ") +
               reason;
    case CURLE_USE_SSL_FAILED:
        return QStringLiteral("сервер не предлагает STARTTLS, письмо без шифрования не "
                              "отправляем: ") +
               reason;
    case CURLE_PEER_FAILED_VERIFICATION:
        return QStringLiteral("сертификат почтового сервера не прошёл проверку ([mail] ca_file "
                              "в settings.ini): ") +
               reason;
    case CURLE_OPERATION_TIMEDOUT:
        return TimedOutText() + reason;
    default:
        return reason;
    }
}
} // namespace

QString ShownMailUrl(const QString &url) {
    return QUrl(url).toDisplayString(QUrl::RemoveUserInfo);
}

QString SendMail(const MailServer &server, const QString &from, const QStringList &to,
                 const QByteArray &message, const std::function<bool()> &stopRequested) {
    if (const QString refused = Refused(server); !refused.isEmpty())
        return refused;
    if (stopRequested && stopRequested())
        return StoppedText();
    InitCurlOnce();
    CURL *curl = curl_easy_init();
    if (!curl)
        return QStringLiteral("не удалось начать отправку (libcurl)");
    curl_slist *recipients = nullptr;
    const auto cleanup = qScopeGuard([&] {
        curl_slist_free_all(recipients);
        curl_easy_cleanup(curl);
    });
    for (const QString &address : to)
        recipients = curl_slist_append(recipients, Bracketed(address).constData());
    SetServer(curl, server);
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, Bracketed(from).constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    Upload upload{&message};
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, OnRead);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(message.size()));
    Watch watch{&stopRequested, QDeadlineTimer(server.TotalSeconds * 1000LL)};
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &watch);
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    const CURLcode code = curl_easy_perform(curl);
    if (code == CURLE_OK)
        return QString();
    QString reason = Why(code, error, server, watch.Ended);
    // Whatever a server echoes back, the password is not said.
    if (!server.Password.isEmpty())
        reason.replace(server.Password, QStringLiteral("***"));
    return reason;
}

} // namespace foltrin
