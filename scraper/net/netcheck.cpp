/*
 * Decides which hosts a run may talk to, by taking apart the settings' origin, page links and the
 * proxy line. Origins and links go through libcurl's own URL parser, so CheckPortalOrigin and
 * IsSameSite judge the host a transfer would connect to. The proxy line is split by hand in
 * ParseProxyLine, which reports a bad line in Error; ReadProxyFile turns that into a RunError. The
 * only state kept between calls is the last origin IsSameSite parsed, one per thread.
 */
#include "scraper/net/netcheck.h"

#include "scraper/common/runerror.h"
#include "scraper/common/textfile.h"
#include "scraper/common/textutil.h"

#include <QFile>

#include <curl/curl.h>

#include <memory>

namespace foltrin {

namespace {

// The parts of a URL as libcurl sees them; nothing when it does not parse.
struct UrlParts {
    QString Scheme, Host, Port, User;
};

// A part the URL lacks makes curl_url_get fail, so an empty result also means absent. The string
// is libcurl's allocation: it is copied first, then given back with curl_free.
QString Part(CURLU *url, CURLUPart part, unsigned flags = 0) {
    char *value = nullptr;
    if (curl_url_get(url, part, &value, flags) != CURLUE_OK || !value)
        return QString();
    const QString text = QString::fromUtf8(value);
    curl_free(value);
    return text;
}

std::optional<UrlParts> ParseUrl(const QString &text) {
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    // The flags libcurl itself uses for a transfer's URL, less the guessing of a scheme: a link
    // without one is not the portal's.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.toUtf8().constData(),
                             CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    UrlParts p;
    p.Scheme = Part(url.get(), CURLUPART_SCHEME).toLower();
    p.Host = Part(url.get(), CURLUPART_HOST);
    p.Port = Part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    p.User = Part(url.get(), CURLUPART_USER);
    return p;
}

// The origin as it may be shown: an account in it is replaced by "***".
QString Shown(const QString &origin) {
    const TextSpan authority = UrlAuthority(origin);
    const qsizetype at = origin.lastIndexOf(u'@', authority.To - 1);
    if (at < authority.From)
        return origin;
    return origin.left(authority.From) + QStringLiteral("***") + origin.mid(at);
}

bool IsHostName(const QString &host) {
    if (host.isEmpty())
        return false;
    for (const QChar c : host) {
        if (!(c.isDigit() || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'.' ||
              c == u'-' || c == u'_'))
            return false;
    }
    return true;
}

bool IsBracketedIpv6(const QString &host) {
    if (host.size() < 3 || !host.startsWith(u'[') || !host.endsWith(u']'))
        return false;
    for (const QChar c : QStringView(host).mid(1, host.size() - 2)) {
        if (!(c.isDigit() || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') || c == u':' ||
              c == u'.'))
            return false;
    }
    return true;
}

const QString ProxyForm = QStringLiteral("host:port или user:password@host:port");

} // namespace

QString CheckPortalOrigin(const QString &origin) {
    const QString wrong = QStringLiteral("адрес портала должен иметь вид https://host[:port] без "
                                         "пути, а задан \"") +
                          Shown(origin) + u'"';
    if (!origin.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive))
        return wrong;
    // Anything after the authority (a path, a query, a fragment) or an account in it would be
    // carried into every URL the run builds on the origin.
    const QStringView authority = QStringView(origin).mid(8);
    for (const QChar c : authority) {
        if (c == u'/' || c == u'?' || c == u'#' || c == u'@' || c == u'\\' || c <= u' ')
            return wrong;
    }
    const std::optional<UrlParts> parts = ParseUrl(origin);
    if (!parts || parts->Host.isEmpty() || !parts->User.isEmpty())
        return wrong;
    bool ok = false;
    const int port = parts->Port.toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        return wrong;
    return QString();
}

bool IsSameSite(const QString &url, const QString &origin) {
    // Asked for every notice and every hop with the same origin: it is parsed once.
    thread_local std::optional<QString> parsedOrigin;
    thread_local std::optional<UrlParts> b;
    // The optional starts empty, so the first call parses even an empty origin. An origin that
    // does not parse is remembered as nothing, and every URL is then refused.
    if (parsedOrigin != origin) {
        parsedOrigin = origin;
        b = ParseUrl(origin);
    }
    const std::optional<UrlParts> a = ParseUrl(url);
    return a && b && !a->Host.isEmpty() && a->Scheme == b->Scheme &&
           a->Host.compare(b->Host, Qt::CaseInsensitive) == 0 && a->Port == b->Port;
}

QString TProxyLine::LogText() const {
    return Host + u':' + QString::number(Port);
}

QByteArray TProxyLine::CurlProxy() const {
    return QByteArrayLiteral("http://") + LogText().toUtf8();
}

TProxyLine ParseProxyLine(const QString &line) {
    TProxyLine proxy;
    QString hostPort = Trim(line);
    // The password may hold "@" or ":" itself; the host and port never do.
    const qsizetype at = hostPort.lastIndexOf(u'@');
    if (at >= 0) {
        const QString account = hostPort.left(at);
        hostPort = hostPort.mid(at + 1);
        const qsizetype colon = account.indexOf(u':');
        // Refuses a missing colon (-1) and an empty user name (0). The password may be empty or
        // hold further colons: "bob:p:1@q@host:3128" gives user bob and password p:1@q.
        if (colon <= 0) {
            proxy.Error = QStringLiteral("учётная запись прокси должна иметь вид user:password");
            return proxy;
        }
        proxy.User = account.left(colon);
        proxy.Password = account.mid(colon + 1);
    }
    // The last colon, because an IPv6 address has its own: "[::1]:3128" splits into [::1] and
    // 3128. Without a port, "[::1]" splits at an inner colon and fails the host check below.
    const qsizetype colon = hostPort.lastIndexOf(u':');
    if (colon < 0) {
        proxy.Error = QStringLiteral("не указан порт прокси");
        return proxy;
    }
    proxy.Host = hostPort.left(colon);
    if (!IsHostName(proxy.Host) && !IsBracketedIpv6(proxy.Host)) {
        proxy.Error = QStringLiteral("недопустимое имя хоста прокси");
        return proxy;
    }
    const QString port = hostPort.mid(colon + 1);
    // Five digits at most keep toInt within range; 65536 to 99999 fall to the range test below. An
    // empty port passes the loop, but toInt makes it 0, which is refused too.
    bool ok = port.size() <= 5;
    for (const QChar c : port)
        ok = ok && c >= u'0' && c <= u'9';
    proxy.Port = ok ? port.toInt() : 0;
    if (proxy.Port < 1 || proxy.Port > 65535) {
        proxy.Port = 0;
        proxy.Error = QStringLiteral("порт прокси должен быть числом от 1 до 65535");
    }
    return proxy;
}

std::optional<TProxyLine> ReadProxyFile(const QString &path) {
    if (!QFile::exists(path))
        return std::nullopt;
    const QString first = TextLines(ReadTextFile(path).Text).value(0);
    if (Trim(first).isEmpty())
        return std::nullopt;
    TProxyLine proxy = ParseProxyLine(first);
    if (!proxy.Error.isEmpty())
        throw RunError(path + QStringLiteral(": первая строка должна иметь вид ") + ProxyForm +
                       QStringLiteral(" (") + proxy.Error + u')');
    return proxy;
}

} // namespace foltrin
