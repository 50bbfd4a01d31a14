#include "scraper/store/exporttarget.h"

#include "scraper/common/platform.h"
#include "scraper/common/runerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace foltrin {

namespace {
// The folder, links followed, without a trailing separator; empty when it is not there.
QString CanonicalFolder(const QString &folder) {
    return QFileInfo(folder).canonicalFilePath();
}
} // namespace

QString CheckExportTarget(const QString &path, const QString &programFolder, bool replace) {
    const QFileInfo target(path);
    const QString shown = QDir::toNativeSeparators(target.absoluteFilePath());
    if (!target.exists()) {
        // A link to nowhere would have the export create its target wherever it points.
        if (target.isSymLink())
            return QStringLiteral("%1 — ссылка на несуществующий файл, выгрузка её не заменяет")
                .arg(shown);
        return {};
    }
    const QFileInfo resolved(target.canonicalFilePath());
    const QString home = CanonicalFolder(programFolder);
    if (!home.isEmpty() && CanonicalFolder(resolved.absolutePath()) == home)
        return QStringLiteral("%1 — файл папки программы (там база заявок, результаты, журналы и "
                              "настройки), выгрузка его не заменяет: выберите другое имя")
            .arg(shown);
    if (!replace)
        return QStringLiteral("файл %1 уже есть; чтобы заменить его, добавьте --replace")
            .arg(shown);
    if (!resolved.isFile())
        return QStringLiteral("%1 — не обычный файл (папка, устройство или канал), выгрузка его "
                              "не заменяет")
            .arg(shown);
    return {};
}

QString ReserveExportFile(const QString &path) {
    const QFileInfo target(path);
    const QString stem = target.absolutePath() + QStringLiteral("/.") + target.fileName();
    for (int n = 1;; ++n) {
        const QString partial = stem + QStringLiteral(".%1-%2.part").arg(::getpid()).arg(n);
        // 0666 less the umask, as the file would have been made in place.
        const int fd = ::open(QFile::encodeName(partial).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return partial;
        }
        if (errno != EEXIST) {
            const int error = errno;
            throw RunError(QStringLiteral("Не удалось создать файл ") + path +
                           QStringLiteral(": ") + SystemErrorText(error));
        }
    }
}

void PutExportInPlace(const QString &partial, const QString &path) {
    const QFileInfo old(path);
    // A file that is replaced keeps who may read it.
    if (old.exists())
        QFile::setPermissions(partial, old.permissions());
    // On the disk before its name is: a crash right after the rename must not leave an empty
    // file where the old one was.
    if (const int fd = ::open(QFile::encodeName(partial).constData(), O_RDONLY | O_CLOEXEC);
        fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(path).constData()) !=
        0) {
        const int error = errno;
        throw RunError(QStringLiteral("Не удалось записать книгу ") + path + QStringLiteral(": ") +
                       SystemErrorText(error));
    }
}

} // namespace foltrin
