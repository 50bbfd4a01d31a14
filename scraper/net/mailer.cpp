#include "scraper/net/mailer.h"

#include "scraper/net/curlglobal.h"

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
} // namespace

QString ShownMailUrl(const QString &url) {
    return QUrl(url).toDisplayString(QUrl::RemoveUserInfo);
}

QString SendMail(const MailServer &server, const QString &from, const QStringList &to,
                 const QByteArray &message) {
    const QUrl url(server.Url);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"smtp" && scheme != u"smtps"))
        return QStringLiteral("адрес почтового сервера должен быть smtp://сервер[:порт] или "
                              "smtps://сервер[:порт] ([mail] url в settings.ini)");
    if (!server.CaFile.isEmpty() && !QFileInfo(server.CaFile).isReadable())
        return QStringLiteral("не удалось прочитать файл сертификатов %1 ([mail] ca_file в "
                              "settings.ini)")
            .arg(server.CaFile);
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
    char error[CURL_ERROR_SIZE] = {};
    Upload upload{&message};
    curl_easy_setopt(curl, CURLOPT_URL, url.toString(QUrl::RemoveUserInfo).toUtf8().constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // smtp:// without STARTTLS would send the login and the notices in the clear.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    QByteArray caFile;
    if (!server.CaFile.isEmpty()) {
        caFile = server.CaFile.toLocal8Bit();
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    }
    const QByteArray user = server.User.toUtf8(), password = server.Password.toUtf8();
    if (!server.User.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }
    const QByteArray sender = Bracketed(from);
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, sender.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, OnRead);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(message.size()));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(server.ConnectSeconds));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(server.TotalSeconds));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    const CURLcode code = curl_easy_perform(curl);
    if (code == CURLE_OK)
        return QString();
    QString reason = QString::fromUtf8(error[0] ? error : curl_easy_strerror(code));
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (code == CURLE_LOGIN_DENIED)
        reason =
            QStringLiteral("сервер не принял логин или пароль ([mail] user и пароль): ") + reason;
    else if (code == CURLE_USE_SSL_FAILED)
        reason = QStringLiteral("сервер не предлагает STARTTLS, письмо без шифрования не "
                                "отправляем: ") +
                 reason;
    else if (code == CURLE_PEER_FAILED_VERIFICATION)
        reason = QStringLiteral("сертификат почтового сервера не прошёл проверку ([mail] ca_file "
                                "в settings.ini): ") +
                 reason;
    // Whatever a server echoes back, the password is not said.
    if (!server.Password.isEmpty())
        reason.replace(server.Password, QStringLiteral("***"));
    return reason;
}

} // namespace foltrin
