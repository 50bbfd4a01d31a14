#pragma once
// Settings that are not inputs of the window: where the portal is and how to unlock the TLS
// client key. Each comes from the environment or, failing that, from settings.ini in the program
// folder.

#include "scraper/store/storeconnection.h"

#include <QString>
#include <QStringList>

namespace foltrin {

// [mail] in settings.ini: the digest a run mails when it wrote new notices. No url: no mail.
struct TMailSettings {
    QString Url;      // [mail] url=: smtp://host[:port] (STARTTLS required) or smtps://host[:port]
    QString From;     // [mail] from=
    QStringList To;   // [mail] to=: one or more addresses, separated by commas
    QString User;     // [mail] user=: empty, no login
    QString Password; // FOLTRIN_MAIL_PASSWORD, [mail] password=; never said anywhere
    QString CaFile;   // [mail] ca_file=: the CA file that verifies the mail server; empty: the
                      // system's trust store. Relative: beside settings.ini
    bool OnFailure = false; // [mail] on_failure=: a failed run mails why, too
    bool Attach = true;     // [mail] attach=: the run's workbook goes with the mail
};

struct TSettings {
    QString PortalOrigin;     // FOLTRIN_PORTAL_ORIGIN, [portal] origin=
    QString TlsKeyPassPhrase; // FOLTRIN_TLS_KEY_PASSPHRASE, [tls] key_passphrase=
    QString CaFile;           // FOLTRIN_CA_FILE, [tls] ca_file=: replaces the system's trust
                              // store and the bundled CA; empty: both verify the portal. A
                              // relative path in settings.ini is relative to the program folder
    QString Layout;           // FOLTRIN_LAYOUT, [portal] layout=: 2026 (empty), classic or a file
    int StallSeconds = 30;    // FOLTRIN_STALL_SECONDS, [net] stall_seconds=: a request without
                              // any data for this long fails
    bool Xlsx = true;         // FOLTRIN_XLSX, [output] xlsx=: the workbook beside the result file
    int RequestSeconds = 120; // FOLTRIN_REQUEST_SECONDS, [net] request_seconds=: no request,
                              // however steadily data trickles, lasts longer than this
    int RetryMaxSeconds = 30; // FOLTRIN_RETRY_MAX_SECONDS, [net] retry_max_seconds=: the longest
                              // back-off before a page is asked for again (0: none)
    QString StoreUrl;         // FOLTRIN_STORE, [store] url=: a server store,
                              // postgresql://user@host:port/dbname; empty: notices.sqlite
    QString StorePassword;    // FOLTRIN_STORE_PASSWORD, [store] password=: never logged or shown
    QString StoreUser;        // FOLTRIN_STORE_USER, [store] user=: whose marks; the login name
    // FOLTRIN_STORE_STATEMENT_SECONDS, [store] statement_seconds=: the longest a statement on the
    // server may run or wait for a lock
    int StoreStatementSeconds = 30;
    TMailSettings Mail;

    static TSettings Load(const QString &programFolder);
    // The store these settings name; its local file is notices.sqlite in programFolder.
    TStoreLocation Store(const QString &programFolder) const;
    // The pass phrase the installation's key files have always been shipped with: the one used
    // when none is set.
    static QString DefaultTlsKeyPassPhrase();
};

// A file named in settings.ini lies beside it: a relative path is taken from the program folder.
// Empty and absolute paths stay as they are.
QString BesideSettings(const QString &programFolder, const QString &path);

// The values the settings dialog edits, as settings.ini holds them: paths as written, the
// environment not looked at. Empty: not in the file, the default applies.
struct TSettingsFileValues {
    QString PortalOrigin;     // [portal] origin
    QString Layout;           // [portal] layout
    QString CaFile;           // [tls] ca_file
    QString TlsKeyPassPhrase; // [tls] key_passphrase

    static TSettingsFileValues Read(const QString &programFolder);
    // Into settings.ini of the program folder; an empty value removes its key, every other key of
    // the file stays. Empty when written, else why not.
    QString Write(const QString &programFolder) const;
};

} // namespace foltrin
