#pragma once
// Settings that are not inputs of the window: where the portal is and how to unlock the TLS
// client key. Each comes from the environment or, failing that, from settings.ini in the program
// folder.

#include <QString>

namespace foltrin {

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

    static TSettings Load(const QString &programFolder);
};

} // namespace foltrin
