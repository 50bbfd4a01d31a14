#pragma once
// Every page a run reads comes through FetchPage: paced, retried, stoppable, over one HTTPS
// client per run with TLS 1.2 and the installation's client certificate.

#include "scraper/net/transfer.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

typedef void CURL;
struct curl_slist;
struct x509_st;

namespace foltrin {

enum class PageCategory { ResultPage, NoticePage };

// What one request, or all the attempts at a page, came to.
struct FetchResult {
    enum Kind {
        Loaded,      // the page is in the caller's buffer
        ErrorStatus, // the portal answered with an error status (Status; its reason in Message)
        Transport,   // no usable answer: connection, TLS, time-out, a redirect off the portal
        TooLarge,    // the page is over the size cap; asking again would bring the same page
        Stopped,     // the stop request ended it
        Fatal,       // every request would fail alike (our certificate refused, the portal's
                     // not verified): the run ends; Message says so plainly
        Unreachable, // the run's first result page found no portal at all: the run ends
    };
    Kind Outcome = Transport;
    long Status = 0;            // the last response's status; 0 without one
    QString Message;            // why it failed, as the portal or the HTTPS client says it
    int RetryAfterSeconds = -1; // an error answer's Retry-After; -1 without one
    bool Failed() const { return Outcome != Loaded && Outcome != Stopped; }
    // The run cannot go on after it.
    bool EndsRun() const { return Outcome == Fatal || Outcome == Unreachable; }
};

// How often a page is asked for before it is given up, and how long to wait before asking again.
// 21 attempts for a result page, 11 for a notice page, one for a page over the size cap or a
// failure that can only repeat. The shape of TPaging: ask, then after each failure whether to
// ask again.
class TAttempts {
  public:
    static constexpr int ResultPageAttempts = 21;
    static constexpr int NoticePageAttempts = 11;
    // The longest Retry-After that is obeyed, whatever the portal asks.
    static constexpr int MaxRetryAfterSeconds = 300;
    // retryMaxSeconds caps the doubling back-off; 0 leaves only the run's interval.
    TAttempts(PageCategory category, int retryMaxSeconds)
        : m_limit(category == PageCategory::ResultPage ? ResultPageAttempts : NoticePageAttempts),
          m_retryMaxSeconds(retryMaxSeconds) {}
    // The attempt failed so; true when the page is to be asked for again, after WaitMs().
    bool RetryAfter(const FetchResult &failure);
    // Before attempt k+1: min(2^(k-1), the cap) seconds, or at least the Retry-After of a 429 or
    // 503 answer. The run waits this or its interval, whichever is longer.
    quint32 WaitMs() const { return m_waitMs; }

  private:
    int m_limit;
    int m_retryMaxSeconds;
    int m_attempt = 1;
    quint32 m_waitMs = 0;
};

struct FetcherSettings {
    QString ProxyFile;        // "proxy.txt" in the program folder
    QString TlsKeyPassPhrase; // never logged
    // When set, the only CAs that verify the portal: it replaces the system's trust store and
    // the bundle alike.
    QString CaFile;
    QString CertFile = QStringLiteral("01cert.pem"); // from the current folder
    QString KeyFile = QStringLiteral("01key.pem");
    int StallSeconds = 30;    // a request fails after this long without any data
    int RequestSeconds = 120; // and after this long whatever comes
    QString PortalOrigin;     // the only site that gets requests
};

// The portal's certificate authority (the Russian Trusted Root CA and its Sub CAs), which
// Debian's trust store does not hold, as installed with the program: FOLTRIN_CA_BUNDLE when set
// (tests, an administrator's own copy), else <executable's folder>/../share/foltrin/
// russian-trusted-ca.pem. That is /usr/share/foltrin/ for the package and build/share/foltrin/
// for a program in build/bin.
QString CaBundlePath();

// What the search harvest needs: a page, asked for as often as its category allows. The run gives
// it (paced, logged, held while paused); tests give canned pages.
class IPageSource {
  public:
    virtual ~IPageSource() = default;
    // On Loaded, page holds the decoded page; otherwise it is left as it was.
    virtual FetchResult FetchPage(const QString &url, PageCategory category, QString &page) = 0;
};

class TPageFetcher {
  public:
    explicit TPageFetcher(FetcherSettings settings);
    ~TPageFetcher();
    TPageFetcher(const TPageFetcher &) = delete;
    TPageFetcher &operator=(const TPageFetcher &) = delete;

    // Creates the client, reads the CA bundle unless CaFile replaces it, and reads the proxy
    // file. Returns the proxy it goes through as the log shows it ("host:port", no account), or
    // an empty text. Throws RunError when the bundle cannot be read or holds no certificate, and
    // when the proxy file exists but cannot be read or names no proxy.
    QString Setup();

    // One GET of url, ended at once when stopRequested turns true. On Loaded, body holds the
    // page as it came (DecodePageBody reads it); otherwise body is left as it was. The buffers
    // change places, so both keep their capacity from page to page.
    FetchResult Get(const QString &url, const std::function<bool()> &stopRequested,
                    QByteArray &body);

    // The body as UTF-8; a malformed sequence becomes U+FFFD, whatever the page says its
    // character set is.
    static QString DecodePageBody(const QByteArray &body);

    // A page larger than this fails at once, without further attempts: the portal's pages are
    // far smaller, and reading on would only cost memory.
    static constexpr qint64 MaxPageBytes = qint64(32) << 20;

    // Requests made so far, and those that loaded a page.
    int Requests() const { return m_requests; }
    int Answered() const { return m_answered; }

  private:
    // TLS 1.2 with the client certificate, verified against the CA file or the system's store
    // and the bundle. Throws RunError as Setup says.
    void SetUpTls();

    FetcherSettings m_settings;
    CURL *m_curl = nullptr;
    struct curl_slist *m_headers = nullptr;
    std::vector<x509_st *> m_bundle; // added to the trust store of every new connection
    QByteArray m_body;               // keeps its capacity from page to page
    TTransfer m_transfer;
    int m_requests = 0, m_answered = 0;
};

} // namespace foltrin
