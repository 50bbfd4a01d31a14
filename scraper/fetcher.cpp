#include "scraper/fetcher.h"

#include "scraper/netcheck.h"
#include "scraper/platform.h"
#include "scraper/runerror.h"
#include "scraper/runoutcome.h"

#include <curl/curl.h>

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
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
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
    if (!m_settings.CaFile.isEmpty())
        curl_easy_setopt(m_curl, CURLOPT_CAINFO, m_settings.CaFile.toLocal8Bit().constData());

    // An empty proxy also keeps libcurl from taking one from the environment: only proxy.txt
    // decides. The account goes apart from the URL and never into the log.
    const std::optional<TProxyLine> proxy = ReadProxyFile(m_settings.ProxyFile);
    curl_easy_setopt(m_curl, CURLOPT_PROXY, proxy ? proxy->CurlProxy().constData() : "");
    if (proxy) {
        m_host.AddLog(QStringLiteral("Используем прокси ") + proxy->LogText());
        if (!proxy->User.isEmpty()) {
            curl_easy_setopt(m_curl, CURLOPT_PROXYUSERNAME, proxy->User.toUtf8().constData());
            curl_easy_setopt(m_curl, CURLOPT_PROXYPASSWORD, proxy->Password.toUtf8().constData());
        }
    }
}

QString TPageFetcher::DecodePageBody(const QByteArray &body) {
    return QString::fromUtf8(body);
}

TPageFetcher::GetResult TPageFetcher::Get(const QString &url, QString *message, long *status) {
    TransferLimits limits;
    limits.PortalOrigin = m_settings.PortalOrigin;
    limits.MaxBodyBytes = MaxPageBytes;
    limits.RequestSeconds = m_settings.RequestSeconds;
    limits.StopRequested = [this] { return m_host.StopRequested(); };
    ++m_requests;
    const TransferResult r = m_transfer.Get(m_curl, url, limits, m_body);
    *status = r.Status;
    *message = r.Message;
    switch (r.Outcome) {
    case TransferResult::Stopped:
        return GetResult::Stopped;
    case TransferResult::TooLarge:
        return GetResult::TooLarge;
    case TransferResult::Failed:
        return GetResult::Failed;
    case TransferResult::Completed:
        break;
    }
    // 401 and 407 are answers like any other: their body is read as the page.
    if (*status >= 400 && *status != 401 && *status != 407) {
        *message = ReasonOf(r.StatusLine, *status);
        return GetResult::Failed;
    }
    ++m_answered;
    return GetResult::Loaded;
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
        const GetResult got = Get(url, &message, &status);
        // A stop that came while the request ran: the transfer was cut short, or the page it
        // brought is dropped.
        if (got == GetResult::Stopped)
            return FetchOutcome::Stopped;
        if (got == GetResult::Loaded) {
            if (m_host.StopRequested())
                return FetchOutcome::Stopped;
            m_lastRequestTick = m_settings.Tick();
            page = DecodePageBody(m_body);
            return FetchOutcome::Loaded;
        }
        m_host.ReportResult(category == PageCategory::ResultPage && status == 434
                                ? MaintenanceErrorText()
                                : RequestErrorText(searchText, message));
        // Asking again for a page over the size cap would bring the same page.
        if (got == GetResult::TooLarge || attempt >= limit)
            return FetchOutcome::Failed;
    }
}

} // namespace foltrin
