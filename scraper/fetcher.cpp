#include "scraper/fetcher.h"

#include "scraper/platform.h"
#include "scraper/runerror.h"
#include "scraper/runoutcome.h"
#include "scraper/textfile.h"

#include <QFile>

#include <curl/curl.h>

namespace foltrin {

namespace {
const char *const UserAgent = "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.22 (KHTML, "
                              "like Gecko) Chrome/25.0.1364.152 Safari/537.22";
size_t OnBody(char *data, size_t size, size_t count, void *target) {
    static_cast<QByteArray *>(target)->append(data, qsizetype(size * count));
    return size * count;
}

// Keeps the status line of the last response: after a redirect, the final one.
size_t OnHeader(char *data, size_t size, size_t count, void *target) {
    const QByteArray line(data, qsizetype(size * count));
    if (line.startsWith("HTTP/"))
        *static_cast<QByteArray *>(target) = line.trimmed();
    return size * count;
}

// "HTTP/1.1 434 Some Reason" -> "Some Reason"; HTTP/2 has no reason text.
QString ReasonOf(const QByteArray &statusLine, long status) {
    const qsizetype first = statusLine.indexOf(' ');
    const qsizetype second = first < 0 ? -1 : statusLine.indexOf(' ', first + 1);
    const QString reason = second < 0 ? QString() : QString::fromLatin1(statusLine.mid(second + 1));
    return reason.isEmpty() ? QStringLiteral("HTTP %1").arg(status) : reason;
}

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
};
} // namespace

TPageFetcher::TPageFetcher(IRunHost &host, FetcherSettings settings)
    : m_host(host), m_settings(std::move(settings)) {
    static CurlGlobal global;
    if (!m_settings.Tick)
        m_settings.Tick = TickCount;
}

TPageFetcher::~TPageFetcher() {
    if (m_curl)
        curl_easy_cleanup(m_curl);
    curl_slist_free_all(m_headers);
}

void TPageFetcher::Setup() {
    m_curl = curl_easy_init();
    if (!m_curl)
        throw RunError(QStringLiteral("Не удалось создать HTTPS-клиент"));
    m_headers = curl_slist_append(m_headers, "Accept: text/html, */*");
    curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
    curl_easy_setopt(m_curl, CURLOPT_USERAGENT, UserAgent);
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &m_body);
    curl_easy_setopt(m_curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(m_curl, CURLOPT_HEADERDATA, &m_statusLine);
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    // "No data for N seconds", for the connection and for the transfer alike.
    curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT, long(m_settings.StallSeconds));
    curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_TIME, long(m_settings.StallSeconds));
    curl_easy_setopt(m_curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(m_curl, CURLOPT_MAXREDIRS, 20L);
    // Notice links come from the pages; whatever they say, this client speaks HTTPS only and
    // never reads local files or other protocols, redirects included.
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
    if (!m_settings.CaFile.isEmpty())
        curl_easy_setopt(m_curl, CURLOPT_CAINFO, m_settings.CaFile.toLocal8Bit().constData());

    // An empty proxy also keeps libcurl from taking one from the environment: only proxy.txt
    // decides.
    QByteArray proxy;
    QFile file(m_settings.ProxyFile);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw RunError(QStringLiteral("Не удалось прочитать ") + m_settings.ProxyFile +
                           QStringLiteral(": ") + file.errorString());
        const QString first = TextLines(QString::fromLocal8Bit(file.readAll())).value(0);
        const qsizetype colon = first.indexOf(u':');
        if (colon >= 0) {
            const QString host = first.left(colon);
            const QString port = first.mid(colon + 1);
            m_host.AddLog(QStringLiteral("Используем прокси ") + host + u':' + port);
            // Handed over as written: a bad host or port fails every request with libcurl's
            // own message rather than being quietly dropped.
            proxy = QStringLiteral("http://%1:%2").arg(host, port).toUtf8();
        }
    }
    curl_easy_setopt(m_curl, CURLOPT_PROXY, proxy.constData());
}

QString TPageFetcher::DecodePageBody(const QByteArray &body) {
    return QString::fromUtf8(body);
}

bool TPageFetcher::Get(const QString &url, QString *message, long *status) {
    char error[CURL_ERROR_SIZE] = {};
    m_body.resize(0); // keeps the capacity: no buffer regrown for every page
    m_statusLine.clear();
    curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(m_curl, CURLOPT_URL, url.toUtf8().constData());
    const CURLcode code = curl_easy_perform(m_curl);
    curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, nullptr);
    *status = 0;
    curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, status);
    if (code != CURLE_OK) {
        *message = QString::fromUtf8(error[0] ? error : curl_easy_strerror(code));
        return false;
    }
    // 401 and 407 are answers like any other: their body is read as the page.
    if (*status >= 400 && *status != 401 && *status != 407) {
        *message = ReasonOf(m_statusLine, *status);
        return false;
    }
    return true;
}

FetchOutcome TPageFetcher::FetchPage(const QString &url, PageCategory category,
                                     const QString &searchText, QString &page) {
    const int limit =
        category == PageCategory::ResultPage ? ResultPageAttempts : NoticePageAttempts;
    for (int attempt = 1;; ++attempt) {
        m_host.WaitForInterval(m_lastRequestTick);
        if (m_host.StopRequested())
            return FetchOutcome::Stopped;
        if (category == PageCategory::NoticePage)
            m_host.AddLog(QStringLiteral("Загружаем ") + url);
        QString message;
        long status = 0;
        if (Get(url, &message, &status)) {
            // A stop that came while the request ran: the page it brought is dropped.
            if (m_host.StopRequested())
                return FetchOutcome::Stopped;
            m_lastRequestTick = m_settings.Tick();
            page = DecodePageBody(m_body);
            return FetchOutcome::Loaded;
        }
        m_host.ReportResult(category == PageCategory::ResultPage && status == 434
                                ? MaintenanceErrorText()
                                : RequestErrorText(searchText, message));
        if (attempt >= limit)
            return FetchOutcome::Failed;
    }
}

} // namespace foltrin
