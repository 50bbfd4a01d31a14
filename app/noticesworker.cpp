#include "app/noticesworker.h"

#include "app/noticemodel.h"
#include "scraper/common/runerror.h"

#include <QFileInfo>
#include <QSqlQuery>

namespace foltrin {

void TNoticesWorkerControl::Attach(TStoreConnection *connection) {
    QMutexLocker lock(&m_mutex);
    m_connection = connection;
}

void TNoticesWorkerControl::Interrupt() {
    m_interrupted = true;
    QMutexLocker lock(&m_mutex);
    if (m_connection)
        m_connection->Interrupt();
}

TNoticesWorker::TNoticesWorker(QString storePath, TStoreLocation location,
                               std::shared_ptr<TNoticesWorkerControl> control)
    : m_storePath(std::move(storePath)), m_location(std::move(location)),
      m_control(std::move(control)) {
    qRegisterMetaType<TNoticeAnswer>();
    m_control->Attach(&m_store);
    // The page's statement goes before its connection.
    m_store.BeforeClose(&m_reader, [this] { m_reader.Finish(); });
}

TNoticesWorker::~TNoticesWorker() {
    m_control->Attach(nullptr);
    m_store.Close();
}

bool TNoticesWorker::Open(TNoticeAnswer &answer) {
    if (m_control->TakeInterrupted())
        m_store.Close();
    if (m_store.IsOpen())
        return true;
    if (m_control->Stopped()) {
        answer.Failure = TNoticeAnswer::TFailure::Failed;
        return false;
    }
    // No run has written a notice yet: nothing to show, and nothing is created here.
    if (!m_location.OnServer() && !QFileInfo::exists(m_storePath)) {
        answer.Failure = TNoticeAnswer::TFailure::NoStore;
        return false;
    }
    QString error;
    const bool open = m_location.OnServer() ? OpenNoticeStore(m_store, m_location, false, &error)
                                            : OpenNoticeStore(m_store, m_storePath, false, &error);
    if (open)
        return true;
    // A server that cannot be reached is said so by OpenNoticeStore's first words; one that
    // answers with a store this program cannot read, otherwise.
    const bool unreachable =
        m_location.OnServer() && error.startsWith(QStringLiteral("Не удалось подключиться"));
    answer.Failure =
        unreachable ? TNoticeAnswer::TFailure::Unreachable : TNoticeAnswer::TFailure::Failed;
    answer.Error = error;
    return false;
}

bool TNoticesWorker::ConnectionHolds() {
    if (!m_store.IsOpen())
        return false;
    if (!m_store.OnServer())
        return true;
    // A broken connection fails this at once (the driver may have given it up already); one
    // that still answers, in no time.
    bool holds = false;
    {
        const TStoreConnection::TBusy busy(m_store);
        QSqlDatabase db = m_store.Database();
        holds = db.isOpen() && QSqlQuery(db).exec(QStringLiteral("SELECT 1"));
    }
    if (!holds)
        m_store.Close();
    return holds;
}

TNoticeAnswer::TFailure TNoticesWorker::ReadFailure() {
    return ConnectionHolds() ? TNoticeAnswer::TFailure::Failed
                             : TNoticeAnswer::TFailure::Unreachable;
}

void TNoticesWorker::Read(quint64 read, const TNoticeFilter &filter, int rows) {
    if (m_control->Stopped())
        return;
    m_reader.Finish();
    m_readerRead = read;
    TNoticeAnswer answer;
    answer.Read = read;
    if (Open(answer)) {
        QString error;
        {
            // A statement that waits on the server past the store's bound is cut short: the
            // worker then connects afresh for the next request instead of waiting for ever.
            const TStoreConnection::TBusy busy(m_store);
            QSqlDatabase db = m_store.Database();
            if (m_reader.Start(db, filter, TNoticeModel::QueryColumns(), &error))
                answer.Page = m_reader.Next(rows, &error);
        }
        if (!error.isEmpty()) {
            answer.Failure = ReadFailure();
            answer.Error = QStringLiteral("Не удалось прочитать базу заявок: ") + error;
        }
    }
    Q_EMIT Answered(answer);
}

void TNoticesWorker::ReadMore(quint64 read, int rows) {
    if (m_control->Stopped())
        return;
    TNoticeAnswer answer;
    answer.Read = read;
    answer.First = false;
    // A later read or a write let the statement go: the tab has asked for other rows by then.
    if (read == m_readerRead) {
        QString error;
        {
            const TStoreConnection::TBusy busy(m_store);
            answer.Page = m_reader.Next(rows, &error);
        }
        if (!error.isEmpty()) {
            answer.Failure = ReadFailure();
            answer.Error = QStringLiteral("Не удалось прочитать базу заявок: ") + error;
        }
    }
    Q_EMIT Answered(answer);
}

void TNoticesWorker::Release() {
    m_reader.Finish();
    m_readerRead = 0;
}

bool TNoticesWorker::Write(const std::function<bool(QSqlDatabase &)> &write) {
    // A file's write commits only once no statement of its connection is open: the page's
    // would keep the mark from every other reader, the runs' included.
    Release();
    TNoticeAnswer opened;
    if (!Open(opened))
        return false;
    bool written = false;
    {
        const TStoreConnection::TBusy busy(m_store);
        QSqlDatabase db = m_store.Database();
        written = write(db);
    }
    if (!written)
        ConnectionHolds();
    return written;
}

void TNoticesWorker::SetMark(const QString &key, NoticeMark mark) {
    const bool written =
        Write([&](QSqlDatabase &db) { return SetNoticeMark(db, key, mark, m_location.Person); });
    Q_EMIT Written(written ? QString()
                           : QStringLiteral("Не удалось изменить отметку заявки: база занята или "
                                            "недоступна для записи."));
}

void TNoticesWorker::MarkViewed(const QString &key) {
    const bool written =
        Write([&](QSqlDatabase &db) { return MarkNoticeViewed(db, key, m_location.Person); });
    Q_EMIT Written(written ? QString()
                           : QStringLiteral("Не удалось отметить заявку просмотренной: база "
                                            "занята или недоступна для записи."));
}

void TNoticesWorker::WriteLastLook(const QDateTime &when) {
    // A look that cannot be noted leaves "only new" where it was: nothing to tell.
    if (m_store.IsOpen())
        Write(
            [&](QSqlDatabase &db) { return foltrin::WriteLastLook(db, when, m_location.Person); });
    Q_EMIT Written(QString());
}

void TNoticesWorker::Export(const TNoticeFilter &filter, const QString &path) {
    TNoticeAnswer opened;
    if (!Open(opened)) {
        Q_EMIT Exported(0, path,
                        opened.Error.isEmpty()
                            ? QStringLiteral("Базы заявок ещё нет: её создаёт первый сбор")
                            : opened.Error);
        return;
    }
    try {
        int rows = 0;
        {
            // Without the statement bound: a whole store's export reads longer than one
            // statement may wait. One stuck on a server is cut short by the next refresh, which
            // finds its read overdue behind it.
            QSqlDatabase db = m_store.Database();
            rows = ExportNotices(db, filter, path);
        }
        Q_EMIT Exported(rows, path, QString());
    } catch (const RunError &e) {
        ConnectionHolds();
        Q_EMIT Exported(0, path, e.Message());
    }
}

} // namespace foltrin
