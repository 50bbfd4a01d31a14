#pragma once
// seen.sqlite, the store of the notices earlier versions recorded (by the key of their URL, with
// number, title and when they were first and last seen). The notice store takes its notices in
// once, when it is created; the file is only read, never written again.

#include "scraper/store/storeconnection.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace foltrin {

struct TSeenNotice {
    QString Number;
    QString Title;
    QDateTime FirstSeen;
    QDateTime LastSeen;
};

// One notice as the file stores it: its key and its times as the ISO 8601 text they are.
struct TSeenRow {
    QString Key, Number, Title, FirstSeen, LastSeen;
};

// Used from one thread only: the thread that calls Open (a Qt SQL connection belongs to it).
class TSeenStore {
  public:
    TSeenStore();
    TSeenStore(const TSeenStore &) = delete;
    TSeenStore &operator=(const TSeenStore &) = delete;
    ~TSeenStore();

    // Opens the store read-only and checks that it is one. Throws RunError naming the file.
    void Open(const QString &path);
    void Close();
    bool IsOpen() const { return m_open; }
    QString Path() const { return m_path; }

    // Throw RunError when the store cannot be read.
    bool Contains(const QString &url) const { return Find(url).has_value(); }
    std::optional<TSeenNotice> Find(const QString &url) const;
    QList<TSeenRow> Notices() const;

    // The key of a notice URL: its path and query, without scheme, host, port and fragment.
    static QString Key(const QString &url);

  private:
    TStoreConnection m_db;
    QString m_path;
    bool m_open = false;
};

} // namespace foltrin
