#pragma once
// Where a run may send requests: the portal origin as the settings give it, the proxy that
// proxy.txt names, and for every link a page hands us, whether it points at the portal at all.
// Pages and files are outside input; nothing here lets them pick another host.

#include <QByteArray>
#include <QString>

#include <optional>

namespace foltrin {

// Empty when the origin is "https://host" or "https://host:port" with nothing after it;
// otherwise why not, for the run's "ERROR_" line. An account written into the origin is never
// repeated in the text.
QString CheckPortalOrigin(const QString &origin);

// True when the URL's scheme, host (letter case ignored) and port are the origin's; a URL
// without a port has its scheme's default (443 for https). Parsed the way the transfer itself
// parses it, so that the check and the connection agree on the host. A URL that does not parse
// is not the portal's.
bool IsSameSite(const QString &url, const QString &origin);

// The first line of proxy.txt: "host:port" or "user:password@host:port".
struct TProxyLine {
    QString Host; // an IPv6 address keeps its brackets
    int Port = 0;
    QString User, Password; // both empty when the line names no account
    QString Error;          // empty when the line is well formed; never holds the line itself

    // What the log shows: host and port, never the account.
    QString LogText() const;
    // The value for CURLOPT_PROXY; the account goes apart, through CURLOPT_PROXYUSERNAME and
    // CURLOPT_PROXYPASSWORD, so no character of it needs escaping.
    QByteArray CurlProxy() const;
};

TProxyLine ParseProxyLine(const QString &line);

// Reads proxy.txt: nothing when there is no file or its first line is blank, otherwise its
// first line parsed. Throws RunError when the file cannot be read or the line is not a proxy.
std::optional<TProxyLine> ReadProxyFile(const QString &path);

} // namespace foltrin
