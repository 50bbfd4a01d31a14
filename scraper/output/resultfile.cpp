#include "scraper/output/resultfile.h"

#include "scraper/common/codepage.h"
#include "scraper/common/textutil.h"
#include "scraper/output/workbook.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace foltrin {

QString ResultFileName(bool startedFromCommandLine, QDate datePublished, quint32 tickCount) {
    if (startedFromCommandLine)
        return ShortDate(datePublished) + QStringLiteral(".csv");
    return QStringLiteral("data%1.csv").arg(qint32(tickCount));
}

QString SafeCsvValue(const QString &value) {
    const QString cell = BlankControlCharacters(value);
    if (cell.isEmpty())
        return cell;
    const QChar first = cell.at(0);
    bool formula = first == u'=' || first == u'@' || first == u'\t' || first == u'\r';
    if (first == u'+' || first == u'-') {
        // A phone "+7 (495) 000-00-01" or a sum "-1 500,00" stays as it is; "+HYPERLINK(" or
        // "-2*21" would be evaluated.
        for (const QChar c : cell)
            if ((c < u'0' || c > u'9') && !QStringView(u" ()+-.,/").contains(c))
                formula = true;
    }
    return formula ? u'\'' + cell : cell;
}

QByteArray ResultLine(const std::array<QString, NoticeColumnCount> &values) {
    QString line;
    for (int i = 0; i < NoticeColumnCount; ++i) {
        line += u'"' + SafeCsvValue(values[i]).replace(u'"', QStringLiteral("\"\"")) + u'"';
        if (i + 1 < NoticeColumnCount)
            line += u';';
    }
    line += QStringLiteral("\r\n");
    return EncodeWindows1251(line);
}

TResultFile::TResultFile(std::function<quint32()> tick) : m_sync(std::move(tick)) {}

TResultFile::~TResultFile() {
    // Whoever listens may be gone by now, and a destructor could not pass on what it throws.
    m_durable = nullptr;
    try {
        CloseResultFile();
    } catch (const ResultFileError &) {
        // A destructor has nobody to tell; the run closes the file itself and reports.
    }
}

namespace {
// More than the header line: anything after the first line break. A first line longer than the
// header could ever be is not ours and counts as rows as well.
bool HoldsRows(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true; // what we cannot read may hold rows all the same
    const QByteArray head = file.read(64 * 1024);
    const qsizetype lineEnd = head.indexOf('\n');
    if (lineEnd < 0)
        return file.size() > head.size();
    return file.size() > lineEnd + 1;
}

// Whether a run may not write under path: a name that is there and is anything but a regular
// file whose owner may read it (a folder, a FIFO that would hang the run, a device, a file kept
// from reading with chmod 200) is somebody else's. Judged by the mode, not by a failed open:
// root opens a file of mode 0200 all the same.
bool TakenByOther(const QString &path) {
    const QFileInfo info(path);
    return info.exists() && (!info.isFile() || !info.permission(QFile::ReadOwner));
}
} // namespace

QString FreeResultFileName(const QString &folder, const QString &name) {
    const QString base =
        name.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive) ? name.chopped(4) : name;
    for (int n = 1;; ++n) {
        const QString candidate = n == 1 ? base : base + QStringLiteral(" (%1)").arg(n);
        const QString csv = folder + candidate + QStringLiteral(".csv");
        const QString xlsx = WorkbookPathFor(csv);
        // A workbook without its result file beside it is one the user kept on its own; one
        // beside a header-only file belongs to that file's run, which found nothing.
        const bool workbookKept = QFileInfo::exists(xlsx) && !QFileInfo::exists(csv);
        const bool taken = TakenByOther(csv) || TakenByOther(xlsx) || workbookKept;
        if (!taken && (!QFileInfo::exists(csv) || !HoldsRows(csv)))
            return candidate + QStringLiteral(".csv");
    }
}

namespace {
// The new name and the kept earlier file reach the disk with the folder's entry.
void SyncFolder(const QString &folder) {
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd); // some file systems cannot sync a folder; the rows are synced on their own
    ::close(fd);
}
} // namespace

void TResultFile::OpenResultFile(const QString &folder, const QString &name) {
    CloseResultFile();
    m_path = folder + name;
    // Non-blocking only for the open: a FIFO put under the name after FreeResultFileName chose
    // it fails here instead of waiting for a reader; a regular file's writes never block.
    m_fd = ::open(QFile::encodeName(m_path).constData(),
                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    QString reason = m_fd < 0 ? SystemErrorText(errno) : QString();
    struct stat status {};
    if (m_fd >= 0 && (::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode))) {
        ::close(m_fd);
        m_fd = -1;
        reason = QStringLiteral("это не обычный файл");
    }
    if (m_fd < 0)
        throw ResultFileError(QStringLiteral("Не удалось создать файл ") + m_path +
                              QStringLiteral(": ") + reason);
    SyncFolder(folder.isEmpty() ? QStringLiteral(".") : folder);
    m_complete = 0;
    m_sync.Opened();
    Write(ResultLine(NoticeColumnHeaders()));
}

void TResultFile::WriteNoticeRow(const NoticeRecord &record) {
    Write(ResultLine(record.Values));
    SyncIfDue();
}

void TResultFile::Write(const QByteArray &line) {
    if (m_fd < 0)
        throw ResultFileError(QStringLiteral("Файл результата не открыт"));
    // Unbuffered: every row reaches the file with its own write, so another reader and a crash
    // see whole rows only.
    qint64 written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(m_fd, line.constData() + written, size_t(line.size() - written));
        if (n > 0) {
            written += n;
            continue;
        }
        const int error = n < 0 ? errno : 0;
        if (error == EINTR)
            continue;
        QString message = QStringLiteral("Не удалось записать в файл ") + m_path +
                          QStringLiteral(": ") +
                          (error != 0 ? SystemErrorText(error)
                                      : QStringLiteral("система не приняла ни одного байта"));
        if (written > 0) {
            message += QStringLiteral(" (записано %1 байт из %2)").arg(written).arg(line.size());
            // Later rows must not be glued onto a partial one when space comes back.
            if (::ftruncate(m_fd, m_complete) != 0 ||
                ::lseek(m_fd, m_complete, SEEK_SET) != m_complete) {
                const int cutError = errno;
                message += QStringLiteral("; обрезать файл до последней целой строки не "
                                          "удалось: ") +
                           SystemErrorText(cutError);
            }
        }
        throw ResultFileError(message);
    }
    m_complete += written;
    m_sync.Written();
}

void TResultFile::SyncIfDue() {
    if (m_sync.Due())
        Sync();
}

void TResultFile::Sync() {
    if (m_fd < 0)
        return;
    SyncToDisk();
    if (m_durable)
        m_durable();
}

void TResultFile::SyncToDisk() {
    if (const int error = m_sync.Sync(m_fd))
        throw ResultFileError(QStringLiteral("Не удалось сохранить на диск файл ") + m_path +
                              QStringLiteral(": ") + SystemErrorText(error));
}

void TResultFile::CloseResultFile() {
    if (m_fd < 0)
        return;
    m_sync.Close<ResultFileError>([this] { SyncToDisk(); },
                                  [this] {
                                      QString error;
                                      if (::close(m_fd) != 0) {
                                          const int closeError = errno;
                                          error = QStringLiteral("Не удалось закрыть файл ") +
                                                  m_path + QStringLiteral(": ") +
                                                  SystemErrorText(closeError);
                                      }
                                      m_fd = -1;
                                      return error;
                                  });
    if (m_durable)
        m_durable();
}

} // namespace foltrin
