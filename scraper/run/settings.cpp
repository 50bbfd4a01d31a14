#include "scraper/run/settings.h"

#include "scraper/notices/layout.h"

#include <QFileInfo>
#include <QSettings>

namespace foltrin {

namespace {
// The pass phrase that the installation's key files have always been shipped with.
const char *const DefaultTlsKeyPassPhrase = "qembrite";

QString Read(const QSettings &ini, const char *envName, const QString &key,
             const QString &fallback = QString()) {
    if (qEnvironmentVariableIsSet(envName))
        return qEnvironmentVariable(envName);
    return ini.value(key, fallback).toString();
}

// true/false, yes/no, on/off, 1/0 in any case; anything else keeps the default.
bool ReadSwitch(const QSettings &ini, const char *envName, const QString &key, bool fallback) {
    const QString value = Read(ini, envName, key).toLower();
    if (value == u"true" || value == u"yes" || value == u"on" || value == u"1")
        return true;
    if (value == u"false" || value == u"no" || value == u"off" || value == u"0")
        return false;
    return fallback;
}

QString BesideSettings(const QString &programFolder, const QString &path) {
    if (path.isEmpty() || !QFileInfo(path).isRelative())
        return path;
    return programFolder + path;
}
} // namespace

TSettings TSettings::Load(const QString &programFolder) {
    const QSettings ini(programFolder + QStringLiteral("settings.ini"), QSettings::IniFormat);
    TSettings s;
    s.PortalOrigin = Read(ini, "FOLTRIN_PORTAL_ORIGIN", QStringLiteral("portal/origin"));
    s.TlsKeyPassPhrase =
        Read(ini, "FOLTRIN_TLS_KEY_PASSPHRASE", QStringLiteral("tls/key_passphrase"),
             QString::fromLatin1(DefaultTlsKeyPassPhrase));
    s.CaFile = Read(ini, "FOLTRIN_CA_FILE", QStringLiteral("tls/ca_file"));
    s.Layout = Read(ini, "FOLTRIN_LAYOUT", QStringLiteral("portal/layout"));
    // A file named in settings.ini lies beside it, whatever folder the program runs in.
    if (!qEnvironmentVariableIsSet("FOLTRIN_LAYOUT") && !BuiltInLayoutNames().contains(s.Layout))
        s.Layout = BesideSettings(programFolder, s.Layout);
    if (!qEnvironmentVariableIsSet("FOLTRIN_CA_FILE"))
        s.CaFile = BesideSettings(programFolder, s.CaFile);
    bool ok = false;
    const int stall =
        Read(ini, "FOLTRIN_STALL_SECONDS", QStringLiteral("net/stall_seconds")).toInt(&ok);
    if (ok && stall > 0)
        s.StallSeconds = stall;
    s.Xlsx = ReadSwitch(ini, "FOLTRIN_XLSX", QStringLiteral("output/xlsx"), true);
    const int request =
        Read(ini, "FOLTRIN_REQUEST_SECONDS", QStringLiteral("net/request_seconds")).toInt(&ok);
    if (ok && request > 0)
        s.RequestSeconds = request;
    const int retry =
        Read(ini, "FOLTRIN_RETRY_MAX_SECONDS", QStringLiteral("net/retry_max_seconds")).toInt(&ok);
    if (ok && retry >= 0)
        s.RetryMaxSeconds = retry;
    // A trailing slash would double the one every path starts with.
    while (s.PortalOrigin.endsWith(u'/'))
        s.PortalOrigin.chop(1);
    return s;
}

} // namespace foltrin
