#pragma once
// TNoticesTab: the "Заявки" tab beside the log, the notices every run wrote (notices.sqlite in
// the program folder, or the team's server) as a table to search, sort, open, hide and export.
// It never waits on the store: a worker of its own (noticesworker.h) reads and writes it on a
// thread the tab starts and joins, and the tab shows the answers when they come, keeping the rows
// it showed until then. The runs write the store from their own threads.

#include "app/noticemodel.h"
#include "scraper/store/noticeview.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>

class QMenu;
class QThread;

namespace foltrin {

class TDatePicker;
class TNoticesWorker;
class TNoticesWorkerControl;
struct TNoticeAnswer;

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
    // The rows a read hands over at a time: the first, and the next as the table scrolls to
    // the end.
    static constexpr int PageRows = 256;
    // A read that takes longer says "Загрузка…"; a quick one does not make the hint flicker.
    static constexpr int LoadingAfterMs = 200;
    // A server that has not answered a read by then is said not to answer.
    static constexpr int NoAnswerAfterMs = 3000;

    TNoticesTab(TServices services, QWidget *parent);
    ~TNoticesTab() override;

    // Reads the rows again, keeping the current row where it can. Returns at once: the rows come
    // when the worker answers; a refresh asked while a read is on its way is read after it, with
    // the filter as it is then.
    void Refresh();
    // A read, a page, a write or an export is on its way to the store or back.
    bool Busy() const { return m_requests > 0 || m_refreshQueued; }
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
    void MakeControls();
    void LayOut();
    void ConnectControls();
    void StartWorker();
    // request runs on the worker's thread, after those asked for before it; answered: it ends
    // with a signal, and the tab is busy until then.
    void Ask(std::function<void(TNoticesWorker &)> request, bool answered = true);
    void SendRead();
    void TakeAnswer(const TNoticeAnswer &answer);
    void ShowRows(const TNoticeAnswer &answer);
    void ShowFailure(const TNoticeAnswer &answer);
    void TakePage(const TNoticeAnswer &answer);
    void TakeWrite(const QString &failure);
    void TakeExport(int rows, const QString &path, const QString &failure);
    void StartWaiting();
    void EndWaiting();
    void NoAnswer();
    // What the hint says of a server that does not answer; reason: the client library's, if any.
    QString UnreachableText(const QString &reason) const;
    void ShowHint(const QString &text);
    void UpdateExportButton();
    // By the notice's key: a refresh between a menu's opening and its choice may move rows.
    void Open(const QString &key, const QString &url);
    void SetHidden(const QString &key, bool hidden);

    TServices m_services;
    TNoticeModel *m_model;
    std::shared_ptr<TNoticesWorkerControl> m_control;
    QThread *m_thread = nullptr;        // the worker's; no parent: it may outlive the tab
    TNoticesWorker *m_worker = nullptr; // lives on m_thread, deleted there
    quint64 m_read = 0;                 // the last read asked for; answers to others are late
    bool m_reading = false;             // its first rows have not come
    bool m_refreshQueued = false;       // a refresh waits for them
    int m_requests = 0;                 // asked of the worker, not answered yet
    bool m_readable = false;            // the last read had rows to show (or none that match)
    bool m_exporting = false;
    bool m_waiting = false;    // rows were asked for, and none shown since
    quint64 m_stalledRead = 0; // a read overdue on a server, until the worker gets past it
    QString m_writeFailure;    // what the next rows' hint says first
    QTimer *m_loadingTimer, *m_noAnswerTimer;
    NoticeSort m_sort = NoticeSort::FirstSeen;
    Qt::SortOrder m_order = Qt::DescendingOrder;
    QString m_run; // ShowRun's run
};

} // namespace foltrin
