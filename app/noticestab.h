#pragma once
// TNoticesTab: the "Заявки" tab beside the log, the notices every run wrote (notices.sqlite in
// the program folder) as a table to search, sort, open, hide and export. It reads the store with
// its own connection on the UI thread; the runs write it from theirs.

#include "scraper/store/noticeview.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <functional>

class QMenu;

namespace foltrin {

class TDatePicker;

// The store's rows as the table shows them: not yet viewed rows bold, hidden ones grey, a
// deadline within three days tinted, and what changed in a new edition (deadline, price,
// status) named in its column and its cells tinted, old → new in their tooltips.
class TNoticeModel : public QSqlQueryModel {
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

    using QSqlQueryModel::QSqlQueryModel;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    QString Value(int row, Column column) const;
    NoticeMark MarkOf(int row) const;
    // Whether the row's noted change touched this kind ("deadline", "price").
    bool ChangedIn(int row, const QString &kind) const;
    // A deadline (yyyy-MM-ddTHH:mm) that has not passed and comes within three days of now.
    static bool DeadlineSoon(const QString &deadlineAt, const QDateTime &now);
};

class TNoticesTab : public QWidget {
    Q_OBJECT
  public:
    struct TServices {
        QString StorePath;
        // A store on a server, when Store.OnServer(); otherwise StorePath is read.
        TStoreLocation Store;
        std::function<void(const QUrl &url)> OpenUrl;
        // The name of the workbook to write, the suggested one in; empty: cancelled.
        std::function<QString(const QString &suggested)> ChooseExportFile;
        std::function<void(const QString &text)> ErrorBox;
    };
    // The rows the table takes from a store on a server, the first in its order.
    static constexpr int ServerRows = 2000;

    TNoticesTab(TServices services, QWidget *parent);
    ~TNoticesTab() override;

    // Reads the rows again, keeping the current row where it can.
    void Refresh();
    // Only the notices the run (its log name) was the first to write, until a filter changes.
    void ShowRun(const QString &run);
    TNoticeFilter Filter() const;
    TNoticeModel *Model() const { return m_model; }

    // What the context menu and a double-click do, for one row of the table.
    QMenu *ContextMenu(int row);
    void OpenNotice(int row);
    void SetHidden(int row, bool hidden);
    void ExportShown();

    QLineEdit *SearchEdit;
    TDatePicker *FromPicker, *ToPicker;
    QCheckBox *NewOnlyCheckBox, *WithChangedCheckBox, *ChangedOnlyCheckBox, *ShowHiddenCheckBox;
    QPushButton *ExportButton;
    QLabel *HintLabel; // no store yet, no rows, only the first rows, or what went wrong
    QTableView *Table;
    QTimer *SearchTimer; // a search waits for a pause in the typing

  protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

  private:
    // Opens the store when it is there; false (and the hint says why) when it cannot be read.
    bool OpenStore();
    void ShowHint(const QString &text);
    // By the notice's key: a refresh between a menu's opening and its choice may move rows.
    void Open(const QString &key, const QString &url);
    void SetHidden(const QString &key, bool hidden);

    TServices m_services;
    TStoreConnection m_store; // the tab's own connection, opened on the window's thread
    TNoticeModel *m_model;
    NoticeSort m_sort = NoticeSort::FirstSeen;
    Qt::SortOrder m_order = Qt::DescendingOrder;
    QString m_run; // ShowRun's run
};

} // namespace foltrin
