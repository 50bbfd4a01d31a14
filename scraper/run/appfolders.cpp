#include "scraper/run/appfolders.h"

#include <QDir>
#include <QFileInfo>

namespace foltrin {

namespace {
QString WithSeparator(QString folder) {
    folder = QDir::cleanPath(QDir(folder).absolutePath());
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}
} // namespace

QString UserDataFolder() {
    // A relative or empty XDG_DATA_HOME is invalid and ignored, as the base directory rules say.
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return WithSeparator(base + QStringLiteral("/foltrin"));
}

TProgramFolder FindProgramFolder(const QString &executableFolder, const QString &homeOption,
                                 const std::function<bool(const QString &)> &isWritable) {
    const QString named = homeOption.isEmpty() ? qEnvironmentVariable("FOLTRIN_HOME") : homeOption;
    if (!named.isEmpty())
        return {WithSeparator(named), QString()};
    const auto writable = [&isWritable](const QString &folder) {
        return isWritable ? isWritable(folder) : QFileInfo(folder).isWritable();
    };
    // Root may write to /usr/bin, but the system's program folders are no place for phrase
    // lists, logs and result files.
    const QString executable = WithSeparator(executableFolder);
    const bool systemFolder = executable.startsWith(QStringLiteral("/usr/")) ||
                              executable == QStringLiteral("/bin/") ||
                              executable == QStringLiteral("/sbin/");
    if (!systemFolder && writable(executableFolder))
        return {executable, QString()};
    const QString folder = UserDataFolder();
    if (!QDir().mkpath(folder))
        return {QString(), QStringLiteral("Не удалось создать папку программы %1").arg(folder)};
    return {folder, QString()};
}

TCertificateFiles FindCertificateFiles(const QString &currentFolder, const QString &programFolder) {
    TCertificateFiles files;
    for (const QString &f : {currentFolder, programFolder}) {
        const QString folder = WithSeparator(f);
        if (files.Searched.contains(folder))
            continue;
        files.Searched << folder;
        const QString cert = folder + TCertificateFiles::CertName();
        const QString key = folder + TCertificateFiles::KeyName();
        if (files.CertFile.isEmpty() && QFileInfo(cert).isFile() && QFileInfo(key).isFile()) {
            files.CertFile = cert;
            files.KeyFile = key;
        }
    }
    return files;
}

} // namespace foltrin
