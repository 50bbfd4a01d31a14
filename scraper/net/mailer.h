#pragma once
// One mail to one SMTP server: smtp:// upgraded with STARTTLS (required: a server that does not
// offer it gets nothing), or smtps:// with TLS from the first byte. The server's certificate is
// verified, by the system's trust store or by the CA file given. The password goes to the server
// in its login and nowhere else: it is in no message this returns. The whole delivery, the
// goodbye to the server included, lasts at most TotalSeconds, and a stop asked for is heard
// within a second whatever the server keeps it waiting for.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace foltrin {

struct MailServer {
    QString Url;  // smtp://host[:port] or smtps://host[:port]
    QString User; // empty: no login
    QString Password;
    QString CaFile; // empty: the system's trust store
    int ConnectSeconds = 30;
    int TotalSeconds = 120; // the whole delivery, attachment included
};

// The url as it may be shown: without user or password, should it hold them.
QString ShownMailUrl(const QString &url);

// Sends message (RFC 5322, CR LF line ends) from the address from to every address of to.
// Empty when the server took it; otherwise why not, in Russian. stopRequested, when given, is
// asked at least once a second from the calling thread; once it says true the mail is given up
// (or not begun).
QString SendMail(const MailServer &server, const QString &from, const QStringList &to,
                 const QByteArray &message, const std::function<bool()> &stopRequested = {});

} // namespace foltrin
