#include "scraper/run/settings.h"

#include "scraper/notices/layout.h"

#include <QFileInfo>
#include <QSettings>

#include <pwd.h>
#include <unistd.h>

namespace foltrin {

namespace {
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

const QString OriginKey = QStringLiteral("portal/origin");
const QString LayoutKey = QStringLiteral("portal/layout");
const QString CaFileKey = QStringLiteral("tls/ca_file");
const QString PassPhraseKey = QStringLiteral("tls/key_passphrase");
// The person at the machine, by the name they logged in with.
QString LoginName() {
    for (const char *name : {"USER", "LOGNAME", "USERNAME"}) {
        if (const QString login = qEnvironmentVariable(name); !login.isEmpty())
            return login;
    }
    if (const passwd *entry = ::getpwuid(::getuid()); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return QStringLiteral("?");
}

TMailSettings ReadMailSettings(const QSettings &ini, const QString &programFolder) {
    TMailSettings m;
    m.Url = ini.value(QStringLiteral("mail/url")).toString().trimmed();
    m.From = ini.value(QStringLiteral("mail/from")).toString().trimmed();
    // An unquoted "a@x, b@y" comes back from the ini file as a list already.
    const QString to = ini.value(QStringLiteral("mail/to")).toStringList().join(u',');
    for (const QString &address : to.split(u',', Qt::SkipEmptyParts)) {
        if (!address.trimmed().isEmpty())
            m.To << address.trimmed();
    }
    m.User = ini.value(QStringLiteral("mail/user")).toString();
    m.Password = Read(ini, "FOLTRIN_MAIL_PASSWORD", QStringLiteral("mail/password"));
    m.CaFile = BesideSettings(programFolder, ini.value(QStringLiteral("mail/ca_file")).toString());
    m.OnFailure = ReadSwitch(ini, "", QStringLiteral("mail/on_failure"), false);
    m.Attach = ReadSwitch(ini, "", QStringLiteral("mail/attach"), true);
    return m;
}
} // namespace

QString BesideSettings(const QString &programFolder, const QString &path) {
    if (path.isEmpty() || !QFileInfo(path).isRelative())
        return path;
    return programFolder + path;
}

QString TSettings::DefaultTlsKeyPassPhrase() {
    return QStringLiteral("qembrite");
}

TSettings TSettings::Load(const QString &programFolder) {
    const QSettings ini(programFolder + QStringLiteral("settings.ini"), QSettings::IniFormat);
    TSettings s;
    s.PortalOrigin = Read(ini, "FOLTRIN_PORTAL_ORIGIN", OriginKey);
    s.TlsKeyPassPhrase =
        Read(ini, "FOLTRIN_TLS_KEY_PASSPHRASE", PassPhraseKey, DefaultTlsKeyPassPhrase());
    s.CaFile = Read(ini, "FOLTRIN_CA_FILE", CaFileKey);
    s.Layout = Read(ini, "FOLTRIN_LAYOUT", LayoutKey);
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
    s.StoreUrl = Read(ini, "FOLTRIN_STORE", QStringLiteral("store/url")).trimmed();
    s.StorePassword = Read(ini, "FOLTRIN_STORE_PASSWORD", QStringLiteral("store/password"));
    s.StoreUser = Read(ini, "FOLTRIN_STORE_USER", QStringLiteral("store/user")).trimmed();
    if (s.StoreUser.isEmpty())
        s.StoreUser = LoginName();
    const int statement =
        Read(ini, "FOLTRIN_STORE_STATEMENT_SECONDS", QStringLiteral("store/statement_seconds"))
            .toInt(&ok);
    if (ok && statement > 0)
        s.StoreStatementSeconds = statement;
    s.Mail = ReadMailSettings(ini, programFolder);
    // A trailing slash would double the one every path starts with.
    while (s.PortalOrigin.endsWith(u'/'))
        s.PortalOrigin.chop(1);
    return s;
}

TStoreLocation TSettings::Store(const QString &programFolder) const {
    return {StoreUrl, StorePassword, StoreUser, programFolder + QStringLiteral("notices.sqlite"),
            StoreStatementSeconds};
}

TSettingsFileValues TSettingsFileValues::Read(const QString &programFolder) {
    const QSettings ini(programFolder + QStringLiteral("settings.ini"), QSettings::IniFormat);
    TSettingsFileValues v;
    v.PortalOrigin = ini.value(OriginKey).toString();
    v.Layout = ini.value(LayoutKey).toString();
    v.CaFile = ini.value(CaFileKey).toString();
    v.TlsKeyPassPhrase = ini.value(PassPhraseKey).toString();
    return v;
}

QString TSettingsFileValues::Write(const QString &programFolder) const {
    const QString path = programFolder + QStringLiteral("settings.ini");
    QSettings ini(path, QSettings::IniFormat);
    const std::pair<const QString &, const QString &> values[] = {
        {OriginKey, PortalOrigin},
        {LayoutKey, Layout},
        {CaFileKey, CaFile},
        // An empty pass phrase in the file would replace the default one.
        {PassPhraseKey, TlsKeyPassPhrase}};
    for (const auto &[key, value] : values) {
        if (value.isEmpty())
            ini.remove(key);
        else
            ini.setValue(key, value);
    }
    ini.sync();
    if (ini.status() != QSettings::NoError)
        return QStringLiteral("Не удалось записать файл %1").arg(path);
    return QString();
}

} // namespace foltrin
