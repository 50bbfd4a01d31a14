#pragma once
// Every page a run reads comes through FetchPage: paced, retried, stoppable, over one HTTPS
// client per run with TLS 1.2 and the installation's client certificate.

#include "scraper/net/transfer.h"
#include "scraper/run/runhost.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

typedef void CURL;
struct curl_slist;
struct x509_st;

namespace foltrin {

enum class PageCategory { ResultPage, NoticePage };
enum class FetchOutcome { Loaded, Failed, Stopped };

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
    std::function<quint32()> Tick;
};

// The portal's certificate authority (the Russian Trusted Root CA and its Sub CAs), which
// Debian's trust store does not hold, as installed with the program: FOLTRIN_CA_BUNDLE when set
// (tests, an administrator's own copy), else <executable's folder>/../share/foltrin/
// russian-trusted-ca.pem. That is /usr/share/foltrin/ for the package and build/share/foltrin/
// for a program in build/bin.
QString CaBundlePath();

// What the search harvest needs from a fetcher; tests give it canned pages.
class IPageSource {
  public:
    virtual ~IPageSource() = default;
    // On Loaded, page holds the decoded page; otherwise it is left as it was.
    virtual FetchOutcome FetchPage(const QString &url, PageCategory category,
                                   const QString &searchText, QString &page) = 0;
};

class TPageFetcher : public IPageSource {
  public:
    TPageFetcher(IRunHost &host, FetcherSettings settings);
    ~TPageFetcher() override;
    TPageFetcher(const TPageFetcher &) = delete;
    TPageFetcher &operator=(const TPageFetcher &) = delete;

    // Creates the client, reads the CA bundle unless CaFile replaces it, and reads the proxy
    // file (may log "Используем прокси host:port"). Throws RunError when the bundle cannot be
    // read or holds no certificate, and when the proxy file exists but cannot be read or names
    // no proxy.
    void Setup();

    FetchOutcome FetchPage(const QString &url, PageCategory category, const QString &searchText,
                           QString &page) override;

    // The body as UTF-8; a malformed sequence becomes U+FFFD, whatever the page says its
    // character set is.
    static QString DecodePageBody(const QByteArray &body);

    static constexpr int ResultPageAttempts = 21;
    static constexpr int NoticePageAttempts = 11;
    // A page larger than this fails at once, without further attempts: the portal's pages are
    // far smaller, and reading on would only cost memory.
    static constexpr qint64 MaxPageBytes = qint64(32) << 20;

    // Attempts made so far, and those that loaded a page.
    int Requests() const { return m_requests; }
    int Answered() const { return m_answered; }

  private:
    enum class GetResult { Loaded, Failed, TooLarge, Stopped };
    // One GET; on failure a message and the status (0 when there was no response).
    GetResult Get(const QString &url, QString *message, long *status);

    IRunHost &m_host;
    FetcherSettings m_settings;
    CURL *m_curl = nullptr;
    struct curl_slist *m_headers = nullptr;
    std::vector<x509_st *> m_bundle; // added to the trust store of every new connection
    QByteArray m_body;               // keeps its capacity from page to page
    quint32 m_lastRequestTick = 0;   // end of the last successful request; 0 at the start of a run
    TTransfer m_transfer;
    int m_requests = 0, m_answered = 0;
};

} // namespace foltrin
