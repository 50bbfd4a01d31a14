#pragma once
// One GET over the run's HTTPS client, bounded whatever the other side does: the body may not
// grow past a cap, the whole request has a deadline, a stop request ends it at once, and a
// redirect is followed only while it stays on the portal. The client certificate goes to no
// other host, so no other host is even connected to.

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QString>

#include <functional>

typedef void CURL;
typedef void CURLM;

namespace foltrin {

struct TransferLimits {
    QString PortalOrigin; // the only site requests and redirects may go to
    qint64 MaxBodyBytes = qint64(32) << 20;
    int RequestSeconds = 120; // the whole request, connection and redirects included
    std::function<bool()> StopRequested;
};

struct TransferResult {
    enum Kind {
        Completed, // a response came whole; its status may still be an error
        Failed,    // no response, or one that may not be followed; Message says why
        TooLarge,  // the body is over the cap; asking again would not help
        Stopped,   // the stop request ended it
    };
    Kind Outcome = Failed;
    long Status = 0;            // status of the last response; 0 without one
    QByteArray StatusLine;      // "HTTP/1.1 434 Reason" of the last response
    int RetryAfterSeconds = -1; // the last response's Retry-After; -1 without a readable one
    int CurlCode = 0;           // libcurl's code of a Failed transfer; 0 otherwise
    QString Message;
};

// A Retry-After value in seconds from now: delta seconds or an HTTP date; -1 when it is neither.
int RetryAfterSeconds(const QByteArray &value, const QDateTime &now);

class TTransfer {
  public:
    TTransfer();
    ~TTransfer();
    TTransfer(const TTransfer &) = delete;
    TTransfer &operator=(const TTransfer &) = delete;

    // A GET of url on a handle already set up for TLS, proxy and headers. The handle's write,
    // header, redirect and size options are set here, for each call. The last response's body
    // goes into body, which keeps its capacity from call to call (it is released when a body
    // was over the cap). Connections stay open between calls, as long as this object lives.
    TransferResult Get(CURL *curl, const QString &url, const TransferLimits &limits,
                       QByteArray &body);

    static constexpr int StopPollMs = 50; // a stop is seen this often, at the latest
    static constexpr int MaxRedirects = 20;

  private:
    enum class Ending { Done, Stopped, Late };
    // Runs the request set up on curl until it is done (its libcurl result in code), stopped,
    // or past the request's deadline on clock.
    Ending Perform(CURL *curl, const TransferLimits &limits, const QElapsedTimer &clock, int *code);
    // Whether one hop ended the request without a page (stopped, late, too large, failed): r
    // then says how.
    static bool Failed(Ending ending, bool over, int code, const char *error,
                       const TransferLimits &limits, QByteArray &body, TransferResult &r);

    CURLM *m_multi = nullptr;
};

// The failure text of a page over the cap ("страница больше 32 МБ").
QString TooLargeMessage(qint64 maxBodyBytes);

} // namespace foltrin
