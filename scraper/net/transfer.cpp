/*
 * Fetches one URL through libcurl's multi interface, following redirects itself so that each hop
 * is checked against the portal's origin before it is requested. Get runs the loop: Prepare points
 * the caller's curl handle at this hop's buffers, Perform drives it until it finishes, is stopped
 * or runs late, and OnBody and OnHeader fill the buffers meanwhile. Get then turns the ending,
 * libcurl's code and the status into one TransferResult. The multi handle lives as long as the
 * TTransfer, so connections can be reused between calls.
 */
#include "scraper/net/transfer.h"

#include "scraper/net/curlglobal.h"
#include "scraper/net/netcheck.h"

#include <QElapsedTimer>
#include <QScopeGuard>

#include <curl/curl.h>

namespace foltrin {

namespace {

struct Sink {
    QByteArray *Body;
    qint64 Max;
    bool Over = false;
};

size_t OnBody(char *data, size_t size, size_t count, void *target) {
    Sink &sink = *static_cast<Sink *>(target);
    const size_t n = size * count;
    // Without a Content-Length the cap can only be seen coming: stop before holding more.
    if (sink.Body->size() + qint64(n) > sink.Max) {
        // Returning less than n makes libcurl end the transfer with a write error; Over lets Get
        // tell that this one was about size. A body of exactly Max bytes still passes.
        sink.Over = true;
        return 0;
    }
    sink.Body->append(data, qsizetype(n));
    return n;
}

// What is kept of a response's head: the last one's, when a 1xx came first.
struct Head {
    QByteArray StatusLine;
    QByteArray RetryAfter;
};

size_t OnHeader(char *data, size_t size, size_t count, void *target) {
    Head &head = *static_cast<Head *>(target);
    const QByteArray line(data, qsizetype(size * count));
    if (line.startsWith("HTTP/")) {
        head = {line.trimmed(), QByteArray()};
    } else if (const qsizetype colon = line.indexOf(':');
               colon > 0 &&
               line.left(colon).trimmed().compare("Retry-After", Qt::CaseInsensitive) == 0) {
        head.RetryAfter = line.mid(colon + 1).trimmed();
    }
    return size * count;
}

QString Info(CURL *curl, CURLINFO what) {
    char *value = nullptr;
    if (curl_easy_getinfo(curl, what, &value) != CURLE_OK || !value)
        return QString();
    return QString::fromUtf8(value);
}

} // namespace

int RetryAfterSeconds(const QByteArray &value, const QDateTime &now) {
    bool ok = false;
    const qint64 seconds = value.toLongLong(&ok);
    // A negative number counts as no header (-1), and 1 << 30 keeps a huge one within int. A
    // number too large for qint64 fails to parse, is tried as a date and ends as -1.
    if (ok)
        return seconds < 0 ? -1 : int(qMin<qint64>(seconds, 1 << 30));
    // "Wed, 16 Dec 2026 02:00:00 GMT"
    QByteArray text = value.trimmed();
    if (text.endsWith(" GMT")) {
        text.chop(4);
        text.append(" +0000");
    }
    const QDateTime at = QDateTime::fromString(QString::fromLatin1(text), Qt::RFC2822Date);
    if (!at.isValid())
        return -1;
    // A date already past gives 0, not -1, so it still counts as a header that was there. With now
    // at 01:58:30 GMT that day, the date above gives 90.
    return int(qBound(qint64(0), now.secsTo(at), qint64(1) << 30));
}

QString TooLargeMessage(qint64 maxBodyBytes) {
    return QStringLiteral("страница больше %1 МБ").arg(double(maxBodyBytes) / (1 << 20));
}

// libcurl is set up before the first handle, whoever makes it.
TTransfer::TTransfer() : m_multi((InitCurlOnce(), curl_multi_init())) {}

TTransfer::~TTransfer() {
    curl_multi_cleanup(m_multi);
}

namespace {
// One hop of a request on curl: the body into sink, the status line and Retry-After into head,
// libcurl's own message into error.
void Prepare(CURL *curl, const QString &url, Sink &sink, Head &head, char *error) {
    curl_easy_setopt(curl, CURLOPT_URL, url.toUtf8().constData());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    // libcurl keeps only the pointers to sink, head and error, so all three must outlive the
    // transfer; the URL text is copied.
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &head);
    // A Content-Length over the cap fails the request before any of the body is read.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(sink.Max));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
}
} // namespace

TTransfer::Ending TTransfer::Perform(CURL *curl, const TransferLimits &limits,
                                     const QElapsedTimer &clock, int *code) {
    const qint64 deadlineMs = qint64(limits.RequestSeconds) * 1000;
    curl_multi_add_handle(m_multi, curl);
    // Runs on every way out. After a stop or a time-out it is what breaks off the transfer, and it
    // lets Get add the same handle again for the next hop.
    const auto removed = qScopeGuard([this, curl] { curl_multi_remove_handle(m_multi, curl); });
    // The multi interface rather than curl_easy_perform: the easy loop sleeps up to a second
    // between looks at its progress callback, and a stop must be seen far sooner.
    for (;;) {
        int running = 0;
        if (curl_multi_perform(m_multi, &running) != CURLM_OK) {
            *code = CURLE_FAILED_INIT;
            return Ending::Done;
        }
        // Looked at before the stop and the deadline, so a transfer that has finished keeps its
        // result. *code is written only on paths that return Done.
        if (!running) {
            int left = 0;
            while (CURLMsg *msg = curl_multi_info_read(m_multi, &left)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == curl)
                    *code = msg->data.result;
            }
            return Ending::Done;
        }
        if (limits.StopRequested && limits.StopRequested())
            return Ending::Stopped;
        if (clock.elapsed() >= deadlineMs)
            return Ending::Late;
        curl_multi_poll(m_multi, nullptr, 0, StopPollMs, nullptr);
    }
}

TransferResult TTransfer::Get(CURL *curl, const QString &url, const TransferLimits &limits,
                              QByteArray &body) {
    TransferResult r;
    if (!m_multi) {
        r.Message = QStringLiteral("не удалось создать HTTPS-клиент");
        return r;
    }
    // Started once for all hops, so RequestSeconds limits the whole chain of redirects, not each
    // request in it.
    QElapsedTimer clock;
    clock.start();
    QString current = url;
    for (int redirects = 0;; ++redirects) {
        // Only the portal gets requests: checked before connecting, for every hop.
        if (!IsSameSite(current, limits.PortalOrigin)) {
            r.Message = (redirects ? QStringLiteral("переадресация на другой сайт: ")
                                   : QStringLiteral("ссылка на другой сайт: ")) +
                        current;
            return r;
        }
        body.resize(0);
        Head head;
        Sink sink{&body, limits.MaxBodyBytes};
        char error[CURL_ERROR_SIZE] = {};
        Prepare(curl, current, sink, head, error);
        // error is gone at the end of this pass, while the handle lives on and would still point
        // at it. Being declared after error, the guard runs first.
        const auto noBuffer =
            qScopeGuard([curl] { curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr); });
        int code = 0;
        const Ending ending = Perform(curl, limits, clock, &code);
        r.Status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.Status);
        r.StatusLine = head.StatusLine;
        r.RetryAfterSeconds =
            head.RetryAfter.isEmpty()
                ? -1
                : RetryAfterSeconds(head.RetryAfter, QDateTime::currentDateTimeUtc());

        // Stopped and Late are settled before code is looked at: Perform leaves it at 0 for them,
        // which would pass for success.
        if (ending == Ending::Stopped) {
            r.Outcome = TransferResult::Stopped;
            return r;
        }
        if (ending == Ending::Late) {
            r.Message =
                QStringLiteral("ответ не получен целиком за %1 с").arg(limits.RequestSeconds);
            return r;
        }
        // Comes before the general check of code, where the abort from OnBody would show as a mere
        // write error. Assigning a new array lets go of the large buffer, which resize(0) would
        // keep.
        if (sink.Over || code == CURLE_FILESIZE_EXCEEDED) {
            body = QByteArray();
            r.Outcome = TransferResult::TooLarge;
            r.Message = TooLargeMessage(limits.MaxBodyBytes);
            return r;
        }
        if (code != CURLE_OK) {
            r.CurlCode = code;
            r.Message = QString::fromUtf8(error[0] ? error : curl_easy_strerror(CURLcode(code)));
            return r;
        }
        const QString location = Info(curl, CURLINFO_REDIRECT_URL);
        // A 3xx without a target, such as a 304, is an answer like any other, and so is a 404:
        // Completed means that a response came whole, not that its status is good.
        if (r.Status < 300 || r.Status > 399 || location.isEmpty()) {
            r.Outcome = TransferResult::Completed;
            return r;
        }
        // redirects counts those already followed, so one call makes at most MaxRedirects + 1
        // requests.
        if (redirects >= MaxRedirects) {
            r.Message = QStringLiteral("больше %1 переадресаций подряд").arg(MaxRedirects);
            return r;
        }
        current = location;
    }
}

} // namespace foltrin
