#include "scraper/run/folderlock.h"

#include "scraper/common/platform.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace foltrin {

TFolderLock::TFolderLock(QString folder) : m_folder(std::move(folder)) {}

TFolderLock::~TFolderLock() {
    // Closing the last descriptor releases the lock; the file itself stays for the next run.
    if (m_fd >= 0)
        ::close(m_fd);
}

TFolderLock::Result TFolderLock::TryLock() {
    if (m_locked)
        return Result::Locked;
    if (m_fd < 0) {
        const QString path = m_folder + QStringLiteral(".foltrin.lock");
        // Close-on-exec: a program the window starts (the result file's viewer) must not keep
        // the folder locked after the run.
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (m_fd < 0) {
            const int error = errno;
            m_message = QStringLiteral("Не удалось заблокировать папку ") + m_folder +
                        QStringLiteral(": ") + SystemErrorText(error);
            return Result::Failed;
        }
    }
    int result = 0;
    int error = 0;
    do {
        result = ::flock(m_fd, LOCK_EX | LOCK_NB);
        error = result == 0 ? 0 : errno;
    } while (error == EINTR);
    if (result == 0) {
        m_locked = true;
        m_message.clear();
        return Result::Locked;
    }
    if (error == EWOULDBLOCK) {
        m_message = QStringLiteral("Папка ") + m_folder +
                    QStringLiteral(" занята: в ней уже идёт сбор данных");
        return Result::Busy;
    }
    m_message = QStringLiteral("Не удалось заблокировать папку ") + m_folder +
                QStringLiteral(": ") + SystemErrorText(error);
    return Result::Failed;
}

} // namespace foltrin
