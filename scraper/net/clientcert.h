#pragma once
// The installation's TLS client certificate, checked once before a run makes its first request:
// a missing file or a wrong pass phrase would otherwise fail every request alike, and the run
// would look like a portal that answers nothing.

#include <QString>
#include <QStringList>

namespace foltrin {

// Empty when the certificate file and the key file load, the key opens with the pass phrase and
// belongs to the certificate; otherwise one message that names both files and the folder they
// were looked for in (an absolute path), or the folders of `searched` when the pair was looked
// for in several and found in none. Relative names are taken from the current folder, as the
// transfer takes them. The pass phrase appears in no message.
QString CheckClientCertificate(const QString &certFile, const QString &keyFile,
                               const QString &passPhrase,
                               const QStringList &searched = QStringList());

} // namespace foltrin
