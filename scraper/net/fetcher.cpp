#include "scraper/net/fetcher.h"

#include "scraper/common/platform.h"
#include "scraper/common/runerror.h"
#include "scraper/net/curlglobal.h"
#include "scraper/net/netcheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>

namespace foltrin {

namespace {
const char *const UserAgent = "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.22 (KHTML, "
                              "like Gecko) Chrome/25.0.1364.152 Safari/537.22";
// "HTTP/1.1 434 Some Reason" -> "Some Reason"; HTTP/2 has no reason text.
QString ReasonOf(const QByteArray &statusLine, long status) {
    const qsizetype first = statusLine.indexOf(' ');
    const qsizetype second = first < 0 ? -1 : statusLine.indexOf(' ', first + 1);
    const QString reason = second < 0 ? QString() : QString::fromLatin1(statusLine.mid(second + 1));
    return reason.isEmpty() ? QStringLiteral("HTTP %1").arg(status) : reason;
}

// Every certificate of a PEM file. A file OpenSSL cannot read whole, or one without a single
// certificate, is an error: otherwise the portal would be lost without a word. The remedy says
// how to get out of it, for an administrator who meets this on a server.
std::vector<X509 *> ReadBundle(const QString &path, const QString &remedy) {
    const QString failed =
        QStringLiteral("Не удалось прочитать сертификаты удостоверяющего центра портала из ") +
        path + QStringLiteral(": ");
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw RunError(failed + f.errorString() + remedy);
    const QByteArray pem = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw RunError(failed + f.errorString() + remedy);
    const std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.constData(), int(pem.size())), BIO_free);
    STACK_OF(X509_INFO) *infos =
        bio ? PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    // A failed read leaves its reason in OpenSSL's queue for the thread, where libcurl would take
    // it for the reason of the next handshake failure.
    ERR_clear_error();
    if (!infos)
        throw RunError(failed + QStringLiteral("файл не читается как PEM") + remedy);
    std::vector<X509 *> certificates;
    for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
        X509_INFO *info = sk_X509_INFO_value(infos, i);
        if (info->x509) {
            certificates.push_back(info->x509);
            info->x509 = nullptr;
        }
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
    if (certificates.empty())
        throw RunError(failed + QStringLiteral("в файле нет ни одного сертификата") + remedy);
    return certificates;
}

// libcurl fills the same store with its default CA file, the system's trust store, so the bundle
// is trusted beside it. Its root is the only anchor: the Sub CAs are not self-signed, and without
// partial chains a chain must end in a trusted root, so they only help to build it.
CURLcode AddBundleToStore(CURL *, void *sslContext, void *bundle) {
    X509_STORE *store = SSL_CTX_get_cert_store(static_cast<SSL_CTX *>(sslContext));
    // libcurl may hand the same store to the next connection; a certificate already there is
    // accepted again without error.
    for (X509 *certificate : *static_cast<const std::vector<X509 *> *>(bundle)) {
        if (X509_STORE_add_cert(store, certificate) != 1) {
            ERR_clear_error();
            return CURLE_SSL_CACERT_BADFILE;
        }
    }
    return CURLE_OK;
}

// Failures that every later request would meet alike, in words for the person who can mend
// them; empty for any other failure. The portal refuses our certificate with a TLS alert.
QString FailureThatRepeats(int code, const QString &message, const FetcherSettings &settings) {
    static const char *const refusals[] = {
        "alert bad certificate",         "alert unknown ca",          "alert certificate required",
        "alert certificate unknown",     "alert certificate revoked", "alert certificate expired",
        "alert unsupported certificate", "alert access denied"};
    switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
        for (const char *refusal : refusals) {
            if (message.contains(QLatin1StringView(refusal), Qt::CaseInsensitive))
                return QStringLiteral("портал не принял сертификат клиента %1 (%2). Нужен "
                                      "действующий сертификат, выданный для этого портала")
                    .arg(settings.CertFile, message);
        }
        return QString();
    case CURLE_PEER_FAILED_VERIFICATION:
        return QStringLiteral("сертификат портала не прошёл проверку (%1). Проверьте адрес "
                              "портала и файл корневых сертификатов (ca_file в settings.ini)")
            .arg(message);
    case CURLE_SSL_CACERT_BADFILE:
        return QStringLiteral("не удаётся прочитать файл корневых сертификатов %1 (%2)")
            .arg(settings.CaFile.isEmpty() ? CaBundlePath() : settings.CaFile, message);
    case CURLE_SSL_CERTPROBLEM:
        return QStringLiteral("не удаётся загрузить сертификат клиента %1 и ключ %2 (%3). "
                              "Проверьте файлы и пароль ключа")
            .arg(settings.CertFile, settings.KeyFile, message);
    default:
        return QString();
    }
}
} // namespace

bool TAttempts::RetryAfter(const FetchResult &failure) {
    if (failure.Outcome == FetchResult::TooLarge || failure.Outcome == FetchResult::Fatal ||
        m_attempt >= m_limit)
        return false;
    const qint64 doubling = m_attempt > 30 ? qint64(1) << 30 : qint64(1) << (m_attempt - 1);
    qint64 seconds = qMin<qint64>(doubling, qMax(0, m_retryMaxSeconds));
    if (failure.Outcome == FetchResult::ErrorStatus &&
        (failure.Status == 429 || failure.Status == 503) && failure.RetryAfterSeconds >= 0)
        seconds = qMax<qint64>(seconds, qMin(failure.RetryAfterSeconds, MaxRetryAfterSeconds));
    m_waitMs = quint32(seconds * 1000);
    ++m_attempt;
    return true;
}

QString CaBundlePath() {
    if (const QString path = qEnvironmentVariable("FOLTRIN_CA_BUNDLE"); !path.isEmpty())
        return path;
    // Beside the program's own prefix, so that an unpacked package and a build tree find theirs.
    const QString folder =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    return QDir::cleanPath(folder + QStringLiteral("/../share/foltrin/russian-trusted-ca.pem"));
}

TPageFetcher::TPageFetcher(FetcherSettings settings) : m_settings(std::move(settings)) {
    InitCurlOnce();
}

TPageFetcher::~TPageFetcher() {
    if (m_curl)
        curl_easy_cleanup(m_curl);
    curl_slist_free_all(m_headers);
    for (X509 *certificate : m_bundle)
        X509_free(certificate);
}

QString TPageFetcher::Setup() {
    m_curl = curl_easy_init();
    if (!m_curl)
        throw RunError(QStringLiteral("Не удалось создать HTTPS-клиент"));
    m_headers = curl_slist_append(m_headers, "Accept: text/html, */*");
    curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
    curl_easy_setopt(m_curl, CURLOPT_USERAGENT, UserAgent);
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    // A notice page is 100-300 KB: read in large pieces, it costs far fewer wake-ups.
    curl_easy_setopt(m_curl, CURLOPT_BUFFERSIZE, 256L * 1024);
    // "No data for N seconds", for the connection and for the transfer alike.
    curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT, long(m_settings.StallSeconds));
    curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_TIME, long(m_settings.StallSeconds));
    // Notice links come from the pages; whatever they say, this client speaks HTTPS only and
    // never reads local files or other protocols. Redirects are followed by TTransfer, which
    // keeps them on the portal.
    curl_easy_setopt(m_curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(m_curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");

    curl_easy_setopt(m_curl, CURLOPT_SSLVERSION,
                     long(CURL_SSLVERSION_TLSv1_2) | long(CURL_SSLVERSION_MAX_TLSv1_2));
    curl_easy_setopt(m_curl, CURLOPT_SSLCERT, m_settings.CertFile.toLocal8Bit().constData());
    curl_easy_setopt(m_curl, CURLOPT_SSLCERTTYPE, "PEM");
    curl_easy_setopt(m_curl, CURLOPT_SSLKEY, m_settings.KeyFile.toLocal8Bit().constData());
    curl_easy_setopt(m_curl, CURLOPT_SSLKEYTYPE, "PEM");
    curl_easy_setopt(m_curl, CURLOPT_KEYPASSWD, m_settings.TlsKeyPassPhrase.toUtf8().constData());
    curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_settings.CaFile.isEmpty()) {
        // Read once here, so that a file that cannot be read is said before any request.
        for (X509 *certificate :
             ReadBundle(m_settings.CaFile,
                        QStringLiteral(". Путь задаёт ca_file в settings.ini (относительный путь "
                                       "считается от папки программы) или FOLTRIN_CA_FILE")))
            X509_free(certificate);
        curl_easy_setopt(m_curl, CURLOPT_CAINFO, m_settings.CaFile.toLocal8Bit().constData());
    } else {
        // The portal's CA is in no system store; the bundle is trusted beside it.
        m_bundle = ReadBundle(
            CaBundlePath(),
            QStringLiteral(". Файл ставится вместе с программой; другой путь к нему задаёт "
                           "FOLTRIN_CA_BUNDLE, а FOLTRIN_CA_FILE заменяет его вместе с системным "
                           "хранилищем"));
        curl_easy_setopt(m_curl, CURLOPT_SSL_CTX_FUNCTION, AddBundleToStore);
        curl_easy_setopt(m_curl, CURLOPT_SSL_CTX_DATA, &m_bundle);
        // libcurl makes every certificate of the store an anchor unless told otherwise; the
        // bundle's Sub CAs must not be, so that its root alone decides.
        curl_easy_setopt(m_curl, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_NO_PARTIALCHAIN));
    }

    // An empty proxy also keeps libcurl from taking one from the environment: only proxy.txt
    // decides. The account goes apart from the URL and never into the log.
    const std::optional<TProxyLine> proxy = ReadProxyFile(m_settings.ProxyFile);
    curl_easy_setopt(m_curl, CURLOPT_PROXY, proxy ? proxy->CurlProxy().constData() : "");
    if (!proxy)
        return QString();
    if (!proxy->User.isEmpty()) {
        curl_easy_setopt(m_curl, CURLOPT_PROXYUSERNAME, proxy->User.toUtf8().constData());
        curl_easy_setopt(m_curl, CURLOPT_PROXYPASSWORD, proxy->Password.toUtf8().constData());
    }
    return proxy->LogText();
}

QString TPageFetcher::DecodePageBody(const QByteArray &body) {
    return QString::fromUtf8(body);
}

FetchResult TPageFetcher::Get(const QString &url, const std::function<bool()> &stopRequested,
                              QByteArray &body) {
    TransferLimits limits;
    limits.PortalOrigin = m_settings.PortalOrigin;
    limits.MaxBodyBytes = MaxPageBytes;
    limits.RequestSeconds = m_settings.RequestSeconds;
    limits.StopRequested = stopRequested;
    ++m_requests;
    const TransferResult r = m_transfer.Get(m_curl, url, limits, m_body);
    FetchResult result{FetchResult::Transport, r.Status, r.Message};
    switch (r.Outcome) {
    case TransferResult::Stopped:
        result.Outcome = FetchResult::Stopped;
        return result;
    case TransferResult::TooLarge:
        result.Outcome = FetchResult::TooLarge;
        return result;
    case TransferResult::Failed:
        if (const QString repeats = FailureThatRepeats(r.CurlCode, r.Message, m_settings);
            !repeats.isEmpty()) {
            result.Outcome = FetchResult::Fatal;
            result.Message = repeats;
        }
        return result;
    case TransferResult::Completed:
        break;
    }
    // 401 and 407 are answers like any other: their body is read as the page.
    if (r.Status >= 400 && r.Status != 401 && r.Status != 407) {
        result.Outcome = FetchResult::ErrorStatus;
        result.RetryAfterSeconds = r.RetryAfterSeconds;
        result.Message = ReasonOf(r.StatusLine, r.Status);
        return result;
    }
    ++m_answered;
    // A stop that came while the request ran drops the page it brought.
    if (stopRequested && stopRequested()) {
        result.Outcome = FetchResult::Stopped;
        return result;
    }
    std::swap(body, m_body);
    result.Outcome = FetchResult::Loaded;
    return result;
}

} // namespace foltrin
