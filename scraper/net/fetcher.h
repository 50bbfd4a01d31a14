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
    };
    Kind Outcome = Transport;
    long Status = 0; // the last response's status; 0 without one
    QString Message; // why it failed, as the portal or the HTTPS client says it
    bool Failed() const { return Outcome != Loaded && Outcome != Stopped; }
};

// How often a page is asked for before it is given up: 21 times for a result page, 11 for a
// notice page, once for a page over the size cap. The shape of TPaging: ask, then after each
// failure whether to ask again.
class TAttempts {
  public:
    static constexpr int ResultPageAttempts = 21;
    static constexpr int NoticePageAttempts = 11;
    explicit TAttempts(PageCategory category)
        : m_limit(category == PageCategory::ResultPage ? ResultPageAttempts : NoticePageAttempts) {}
    // The attempt failed so; true when the page is to be asked for again.
    bool RetryAfter(const FetchResult &failure) {
        if (failure.Outcome == FetchResult::TooLarge || m_attempt >= m_limit)
            return false;
        ++m_attempt;
        return true;
    }

  private:
    int m_limit;
    int m_attempt = 1;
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
    FetcherSettings m_settings;
    CURL *m_curl = nullptr;
    struct curl_slist *m_headers = nullptr;
    std::vector<x509_st *> m_bundle; // added to the trust store of every new connection
    QByteArray m_body;               // keeps its capacity from page to page
    TTransfer m_transfer;
    int m_requests = 0, m_answered = 0;
};

} // namespace foltrin
