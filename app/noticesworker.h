#pragma once
// TNoticesWorker: everything the "Заявки" tab asks of the store (its rows a page at a time, the
// marks, the last look, the export), done on a thread of the tab's own with a connection opened
// there. A server that does not answer holds up that thread, never the window's: the tab sends
// its requests as queued calls and shows the answers, plain values, when they come.

#include "scraper/store/noticepage.h"
#include "scraper/store/storeconnection.h"

#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <atomic>
#include <memory>

namespace foltrin {

// The answer to a read (its first page) or to the next page of it.
struct TNoticeAnswer {
    enum class TFailure {
        None,
        NoStore,     // no run has written a notice yet (no file)
        Unreachable, // the store's server could not be reached, or the connection broke
        Failed       // the store was there but could not be read
    };
    quint64 Read = 0;
    bool First = true; // the read's first page: its rows take the place of those shown
    TNoticePage Page;
    TFailure Failure = TFailure::None;
    QString Error; // why, in Russian, when Failure is not None
};

// What the window's thread may do to a worker at any time, even one stuck in a statement or one
// that has just ended: shared by the tab and the worker, so that neither outlives it.
class TNoticesWorkerControl {
  public:
    // The tab is gone: reads asked for are skipped (nobody will show them), and the writes left
    // go only into a connection still open (none waits for a new one).
    void Stop() { m_stopped = true; }
    bool Stopped() const { return m_stopped; }
    // Cuts short a statement waiting on the store's server, so that it fails at once; the
    // worker's next request connects afresh (the cut connection talks to the server no more,
    // even when its statement had its answer just before).
    void Interrupt();

  private:
    friend class TNoticesWorker;
    void Attach(TStoreConnection *connection);
    // Whether Interrupt came since the last call.
    bool TakeInterrupted() { return m_interrupted.exchange(false); }

    QMutex m_mutex; // over m_connection: the worker lets it go on its own thread
    TStoreConnection *m_connection = nullptr;
    std::atomic_bool m_stopped = false;
    std::atomic_bool m_interrupted = false;
};

class TNoticesWorker : public QObject {
    Q_OBJECT
  public:
    // The store at storePath, or on the server of location when location.OnServer(); marks and
    // the last look are location.Person's.
    TNoticesWorker(QString storePath, TStoreLocation location,
                   std::shared_ptr<TNoticesWorkerControl> control);
    ~TNoticesWorker() override;

    // The requests, each run on the worker's thread and answered by one signal.
    // The filter's first rows (at least rows of them): Answered.
    void Read(quint64 read, const TNoticeFilter &filter, int rows);
    // The next rows of the read, when it is still the last one: Answered.
    void ReadMore(quint64 read, int rows);
    // Lets the last read's statement go (nobody looks): no answer.
    void Release();
    void SetMark(const QString &key, NoticeMark mark); // Written
    void MarkViewed(const QString &key);               // Written
    // Only into a store already open: a look at nothing is no look. Written.
    void WriteLastLook(const QDateTime &when);
    void Export(const TNoticeFilter &filter, const QString &path); // Exported

  Q_SIGNALS:
    void Answered(const foltrin::TNoticeAnswer &answer);
    // failure: empty when the write went through, else what to tell the user.
    void Written(const QString &failure);
    void Exported(int rows, const QString &path, const QString &failure);

  private:
    // The store open on this thread; false with the answer's failure set when it cannot be.
    bool Open(TNoticeAnswer &answer);
    // After a statement failed on a server: whether the connection still answers. A broken one
    // is closed, so that the next request connects afresh.
    bool ConnectionHolds();
    TNoticeAnswer::TFailure ReadFailure();
    // A mark's write; false with a connection that broke closed.
    bool Write(const std::function<bool(QSqlDatabase &)> &write);

    const QString m_storePath;
    const TStoreLocation m_location;
    std::shared_ptr<TNoticesWorkerControl> m_control;
    TStoreConnection m_store;
    TNoticePageReader m_reader;
    quint64 m_readerRead = 0; // the read m_reader's statement belongs to
};

} // namespace foltrin

Q_DECLARE_METATYPE(foltrin::TNoticeAnswer)
