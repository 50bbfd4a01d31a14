#pragma once
// The notices earlier runs wrote, kept in an SQLite file so that a run can skip them. A notice is
// known by the path and query of its URL: the same notice reached through another origin (the
// portal under a new address, a stand-in on another port) is still the same notice.

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <memory>
#include <optional>

class QSqlQuery;

namespace foltrin {

struct TSeenNotice {
    QString Number;
    QString Title;
    QDateTime FirstSeen;
    QDateTime LastSeen;
};

// Used from one thread only: the thread that calls Open (a Qt SQL connection belongs to it).
class TSeenStore {
  public:
    TSeenStore();
    TSeenStore(const TSeenStore &) = delete;
    TSeenStore &operator=(const TSeenStore &) = delete;
    ~TSeenStore();

    // Opens or creates the store and checks that it is one. Throws RunError naming the file.
    void Open(const QString &path);
    void Close();
    bool IsOpen() const { return m_open; }
    QString Path() const { return m_path; }

    // Throw RunError when the store cannot be read or written.
    bool Contains(const QString &url) const { return Find(url).has_value(); }
    std::optional<TSeenNotice> Find(const QString &url) const;
    // A new notice is seen first and last now; a known one gets the new number, title and last
    // seen, and keeps its first seen.
    void Record(const QString &url, const QString &number, const QString &title,
                const QDateTime &when = QDateTime::currentDateTime());

    // Commits what Record gathered. Throws RunError.
    void Commit();
    // Tries a write that it takes back: a store that can be read but not written (a read-only
    // file, another program's lock) throws RunError naming the file.
    void CheckWritable();

    // The key of a notice URL: its path and query, without scheme, host, port and fragment.
    static QString Key(const QString &url);

  private:
    QString m_connection;
    QString m_path;
    bool m_open = false;
    // Records are gathered in one transaction, committed at most once a second and at Close: a
    // commit per notice would cost a dozen system calls for each row of a run.
    std::unique_ptr<QSqlQuery> m_insert;
    bool m_inTransaction = false;
    QElapsedTimer m_sinceCommit;
};

} // namespace foltrin
