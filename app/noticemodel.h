#pragma once
// TNoticeModel: the rows of the "Заявки" tab as the table shows them. The rows are plain values
// read on the tab's worker (noticesworker.h): the first page when a read answers, the next ones
// when the table scrolls to the end and asks for more.

#include "scraper/store/noticeschema.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QVariantList>

namespace foltrin {

// The store's rows as the table shows them: not yet viewed rows bold, hidden ones grey, a
// deadline within three days tinted, and what changed in a new edition (deadline, price,
// status) named in its column and its cells tinted, old → new in their tooltips.
class TNoticeModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    // The query's columns: those the table shows first, then those it keeps for itself.
    enum Column {
        Number,
        Title,
        Customer,
        Price,
        Deadline,
        Phrase,
        FirstSeen,
        Changes,
        Shown = Changes,
        Key,
        Url,
        Mark,
        DeadlineAt,
        ChangeNote,
        Count
    };
    static QStringList QueryColumns();

    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // More rows follow those shown, and none are asked for yet.
    bool canFetchMore(const QModelIndex &parent = QModelIndex()) const override;
    // Asks for them (MoreWanted); they come with Append.
    void fetchMore(const QModelIndex &parent = QModelIndex()) override;

    // A read's first rows, in place of those shown; more: the read has rows after these.
    void Show(QList<QVariantList> rows, bool more);
    // The next rows of the same read.
    void Append(QList<QVariantList> rows, bool more);
    void Clear();
    // The rows shown stay, but no more of them will come (a new read is on its way, or the last
    // page failed).
    void EndRows();

    QString Value(int row, Column column) const;
    NoticeMark MarkOf(int row) const;
    // Whether the row's noted change touched this kind ("deadline", "price").
    bool ChangedIn(int row, const QString &kind) const;
    // A deadline (yyyy-MM-ddTHH:mm) that has not passed and comes within three days of now.
    static bool DeadlineSoon(const QString &deadlineAt, const QDateTime &now);

  Q_SIGNALS:
    void MoreWanted();

  private:
    QVariant Display(int row, int column) const;
    QVariant ToolTip(int row, int column) const;
    QVariant Font(int row) const;
    QVariant Background(int row, int column) const;

    QList<QVariantList> m_rows;
    bool m_more = false;     // the read has rows after those shown
    bool m_fetching = false; // and they are asked for
};

} // namespace foltrin
