#include "app/noticestab.h"

#include "app/mainform.h"
#include "app/noticesworker.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QThread>
#include <QVBoxLayout>

namespace foltrin {

namespace {
// How long the tab's end waits for the worker: first for the writes asked for (the last look),
// then once more after cutting a waiting statement short.
constexpr int CloseWaitMs = 1000;
} // namespace

TNoticesTab::TNoticesTab(TServices services, QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_model(new TNoticeModel(this)),
      m_control(std::make_shared<TNoticesWorkerControl>()) {
    MakeControls();
    LayOut();
    ConnectControls();
    StartWorker();
}

void TNoticesTab::MakeControls() {
    SearchEdit = new QLineEdit(this);
    SearchEdit->setPlaceholderText(QStringLiteral("Поиск по номеру, наименованию, заказчику"));
    SearchEdit->setClearButtonEnabled(true);
    FromPicker = new TDatePicker(this);
    ToPicker = new TDatePicker(this);
    NewOnlyCheckBox = new QCheckBox(QStringLiteral("Только новые с прошлого просмотра"), this);
    WithChangedCheckBox = new QCheckBox(QStringLiteral("и изменённые"), this);
    WithChangedCheckBox->setToolTip(QStringLiteral("Вместе с новыми показывать заявки, которые "
                                                   "изменились за то же время"));
    ChangedOnlyCheckBox = new QCheckBox(QStringLiteral("Только изменённые"), this);
    ChangedOnlyCheckBox->setToolTip(QStringLiteral("Заявки, у которых изменились срок, цена, "
                                                   "статус или другие данные"));
    ShowHiddenCheckBox = new QCheckBox(QStringLiteral("Показать скрытые"), this);
    ExportButton = new QPushButton(QStringLiteral("В Excel"), this);
    ExportButton->setToolTip(QStringLiteral("Записать показанные заявки в файл .xlsx"));
    ExportButton->setEnabled(false);
    HintLabel = new QLabel(this);
    HintLabel->setTextFormat(Qt::PlainText);
    HintLabel->setWordWrap(true);
    HintLabel->hide();
    Table = new QTableView(this);
    Table->setModel(m_model);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setSelectionMode(QAbstractItemView::SingleSelection);
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->setContextMenuPolicy(Qt::CustomContextMenu);
    Table->setWordWrap(false);
    Table->verticalHeader()->hide();
    Table->verticalHeader()->setDefaultSectionSize(Table->fontMetrics().height() + 6);
    QHeaderView *header = Table->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(TNoticeModel::FirstSeen, Qt::DescendingOrder);
    header->setHighlightSections(false);
    const int widths[] = {150, 260, 200, 90, 110, 90, 105, 110};
    for (int column = 0; column <= TNoticeModel::Shown; ++column)
        header->resizeSection(column, widths[column]);
    for (int column = TNoticeModel::Shown + 1; column < TNoticeModel::Count; ++column)
        Table->setColumnHidden(column, true);
    SearchTimer = new QTimer(this);
    SearchTimer->setSingleShot(true);
    SearchTimer->setInterval(150);
    m_loadingTimer = new QTimer(this);
    m_loadingTimer->setSingleShot(true);
    m_loadingTimer->setInterval(LoadingAfterMs);
    m_noAnswerTimer = new QTimer(this);
    m_noAnswerTimer->setSingleShot(true);
    m_noAnswerTimer->setInterval(NoAnswerAfterMs);
}

void TNoticesTab::LayOut() {
    auto *filters = new QHBoxLayout;
    filters->addWidget(SearchEdit, 1);
    filters->addWidget(new QLabel(QStringLiteral("Найдены с"), this));
    filters->addWidget(FromPicker);
    filters->addWidget(new QLabel(QStringLiteral("по"), this));
    filters->addWidget(ToPicker);
    auto *switches = new QHBoxLayout;
    switches->addWidget(NewOnlyCheckBox);
    switches->addWidget(WithChangedCheckBox);
    switches->addWidget(ChangedOnlyCheckBox);
    switches->addWidget(ShowHiddenCheckBox);
    switches->addStretch(1);
    switches->addWidget(ExportButton);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(4, 4, 4, 4);
    page->setSpacing(4);
    page->addLayout(filters);
    page->addLayout(switches);
    page->addWidget(HintLabel);
    page->addWidget(Table, 1);
}

void TNoticesTab::ConnectControls() {
    // Connected first: a filter the user changes shows every run's notices again.
    connect(SearchEdit, &QLineEdit::textChanged, this, [this] { m_run.clear(); });
    for (TDatePicker *picker : {FromPicker, ToPicker})
        connect(picker, &QDateEdit::dateChanged, this, [this] { m_run.clear(); });
    for (QCheckBox *box : {NewOnlyCheckBox, ShowHiddenCheckBox})
        connect(box, &QCheckBox::toggled, this, [this] { m_run.clear(); });
    connect(SearchEdit, &QLineEdit::textChanged, SearchTimer, qOverload<>(&QTimer::start));
    connect(SearchTimer, &QTimer::timeout, this, &TNoticesTab::Refresh);
    for (TDatePicker *picker : {FromPicker, ToPicker})
        connect(picker, &QDateEdit::dateChanged, this, &TNoticesTab::Refresh);
    for (QCheckBox *box :
         {NewOnlyCheckBox, WithChangedCheckBox, ChangedOnlyCheckBox, ShowHiddenCheckBox})
        connect(box, &QCheckBox::toggled, this, &TNoticesTab::Refresh);
    connect(Table->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            [this](int section, Qt::SortOrder order) {
                if (section < 0 || section > TNoticeModel::Shown)
                    return;
                m_sort = NoticeSort(section); // the shown columns are NoticeSort's, in order
                m_order = order;
                Refresh();
            });
    connect(Table, &QTableView::doubleClicked, this,
            [this](const QModelIndex &index) { OpenNotice(index.row()); });
    connect(Table, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        const QModelIndex index = Table->indexAt(pos);
        if (!index.isValid())
            return;
        Table->setCurrentIndex(index);
        ContextMenu(index.row())->popup(Table->viewport()->mapToGlobal(pos));
    });
    connect(ExportButton, &QPushButton::clicked, this, &TNoticesTab::ExportShown);
    connect(m_loadingTimer, &QTimer::timeout, this,
            [this] { ShowHint(QStringLiteral("Загрузка…")); });
    connect(m_noAnswerTimer, &QTimer::timeout, this, &TNoticesTab::NoAnswer);
    connect(m_model, &TNoticeModel::MoreWanted, this, [this] {
        const quint64 read = m_read;
        Ask([read](TNoticesWorker &worker) { worker.ReadMore(read, PageRows); });
    });
}

void TNoticesTab::StartWorker() {
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("foltrin-notices"));
    m_worker = new TNoticesWorker(m_services.StorePath, m_services.Store, m_control);
    m_worker->moveToThread(m_thread);
    connect(m_worker, &TNoticesWorker::Answered, this, &TNoticesTab::TakeAnswer,
            Qt::QueuedConnection);
    connect(m_worker, &TNoticesWorker::Written, this, &TNoticesTab::TakeWrite,
            Qt::QueuedConnection);
    connect(m_worker, &TNoticesWorker::Exported, this, &TNoticesTab::TakeExport,
            Qt::QueuedConnection);
    m_thread->start();
}

TNoticesTab::~TNoticesTab() {
    // Reads nobody will see are skipped; the writes asked for (the last look as the window
    // closes) still go, into the connection open. The worker goes on its own thread, its
    // connection with it.
    m_control->Stop();
    // A read already overdue waits on a server that stopped answering: the writes behind it
    // would wait as long, and the window with them.
    if (m_stalledRead != 0)
        m_control->Interrupt();
    QThread *thread = m_thread;
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker, thread] {
            worker->deleteLater(); // on its thread as that ends, before wait() returns
            thread->quit();
        },
        Qt::QueuedConnection);
    if (!thread->wait(CloseWaitMs)) {
        // A statement waits on a server that stopped answering: cut it short.
        m_control->Interrupt();
        thread->wait(CloseWaitMs);
    }
    if (thread->isFinished()) {
        delete thread;
        return;
    }
    // Still waiting (connecting to a server that does not answer, which no interrupt reaches
    // before the connection is made, only its connect_timeout): the thread is left to end by
    // itself and then goes. It is never terminated: killed inside the client library, it would
    // leave that library's locks taken for every other connection. It touches nothing of the
    // window's: its signals went with the tab, and what it shares is the control, which it holds
    // too.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    if (thread->isFinished())
        delete thread;
}

void TNoticesTab::Ask(std::function<void(TNoticesWorker &)> request, bool answered) {
    if (answered)
        ++m_requests;
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, request = std::move(request)] { request(*worker); },
        Qt::QueuedConnection);
}

TNoticeFilter TNoticesTab::Filter() const {
    TNoticeFilter filter;
    filter.Search = SearchEdit->text();
    if (FromPicker->IsSet())
        filter.FirstSeenFrom = FromPicker->date();
    if (ToPicker->IsSet())
        filter.FirstSeenTo = ToPicker->date();
    filter.OnlyNewSinceLastLook = NewOnlyCheckBox->isChecked();
    filter.WithChanged = WithChangedCheckBox->isChecked();
    filter.OnlyChanged = ChangedOnlyCheckBox->isChecked();
    filter.Person = m_services.Store.Person;
    filter.ShowHidden = ShowHiddenCheckBox->isChecked();
    filter.FirstRun = m_run;
    filter.Sort = m_sort;
    filter.Order = m_order;
    return filter;
}

void TNoticesTab::ShowHint(const QString &text) {
    HintLabel->setText(text);
    HintLabel->setVisible(!text.isEmpty());
}

void TNoticesTab::UpdateExportButton() {
    ExportButton->setEnabled(m_readable && !m_exporting);
}

QString TNoticesTab::UnreachableText(const QString &reason) const {
    QString text = QStringLiteral("Сервер базы заявок %1 не отвечает")
                       .arg(ShownStoreLocation(m_services.Store));
    text += reason.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + reason;
    if (m_model->rowCount() > 0)
        text += QStringLiteral(" Показаны заявки, прочитанные раньше.");
    return text;
}

void TNoticesTab::Refresh() {
    SearchTimer->stop();
    if (!m_reading) {
        SendRead();
        return;
    }
    // The read on its way is for a filter that has changed since: the latest is read when it
    // answers. One overdue waits on a server that stopped answering: cut short, its connection
    // is dropped and the next read connects afresh.
    m_refreshQueued = true;
    if (m_stalledRead != 0)
        m_control->Interrupt();
}

void TNoticesTab::SendRead() {
    m_refreshQueued = false;
    m_reading = true;
    const quint64 read = ++m_read;
    TNoticeFilter filter = Filter();
    // A server's driver hands the whole answer over at once, where a file's is read as the table
    // scrolls: from a server the table takes the first rows only (an export takes them all).
    // The first page holds the rows up to the current one, so that the table stays where it is.
    if (m_services.Store.OnServer())
        filter.Limit = ServerRows;
    const int rows = std::max(PageRows, Table->currentIndex().row() + 1);
    m_model->EndRows(); // the rows shown get no more pages
    Ask([read, filter, rows](TNoticesWorker &worker) { worker.Read(read, filter, rows); });
    StartWaiting();
}

void TNoticesTab::StartWaiting() {
    if (m_waiting)
        return;
    m_waiting = true;
    m_loadingTimer->start();
    m_noAnswerTimer->start();
}

void TNoticesTab::EndWaiting() {
    m_waiting = false;
    m_loadingTimer->stop();
    m_noAnswerTimer->stop();
}

void TNoticesTab::NoAnswer() {
    // A file that takes this long is read all the same ("Загрузка…" stays): nothing to cut.
    if (!m_services.Store.OnServer())
        return;
    m_stalledRead = m_read;
    ShowHint(UnreachableText(QString()));
}

void TNoticesTab::TakeAnswer(const TNoticeAnswer &answer) {
    --m_requests;
    // The worker has got past the overdue read, whether or not anyone waits for it still.
    if (m_stalledRead != 0 && answer.Read >= m_stalledRead)
        m_stalledRead = 0;
    // A later read was asked for, or the tab was hidden since.
    if (answer.Read != m_read)
        return;
    if (!answer.First) {
        TakePage(answer);
        return;
    }
    m_reading = false;
    if (m_refreshQueued) {
        SendRead();
        return;
    }
    EndWaiting();
    if (answer.Failure == TNoticeAnswer::TFailure::None)
        ShowRows(answer);
    else
        ShowFailure(answer);
}

void TNoticesTab::ShowRows(const TNoticeAnswer &answer) {
    const QModelIndex current = Table->currentIndex();
    const int keptScroll = Table->verticalScrollBar()->value();
    m_model->Show(answer.Page.Rows, !answer.Page.AtEnd);
    m_readable = true;
    UpdateExportButton();
    const int rows = m_model->rowCount();
    if (!m_writeFailure.isEmpty())
        ShowHint(std::exchange(m_writeFailure, QString()));
    else if (rows == 0)
        ShowHint(QStringLiteral("Нет заявок, которые подходят под условия."));
    else if (m_services.Store.OnServer() && answer.Page.Size >= ServerRows)
        ShowHint(QStringLiteral("Показаны первые %1 заявок: уточните поиск или даты, чтобы "
                                "увидеть остальные. «В Excel» выгружает все подходящие.")
                     .arg(ServerRows));
    else
        ShowHint(QString());
    if (current.row() >= 0 && rows > 0) {
        Table->setCurrentIndex(
            m_model->index(qMin(current.row(), rows - 1), qMax(0, current.column())));
        Table->verticalScrollBar()->setValue(keptScroll);
    }
}

void TNoticesTab::ShowFailure(const TNoticeAnswer &answer) {
    using TFailure = TNoticeAnswer::TFailure;
    if (answer.Failure == TFailure::Unreachable) {
        // The rows shown stay: they are the last the server gave.
        m_model->EndRows();
        ShowHint(UnreachableText(answer.Error));
        return;
    }
    m_model->Clear();
    m_readable = false;
    UpdateExportButton();
    if (answer.Failure == TFailure::NoStore)
        ShowHint(QStringLiteral("Заявок пока нет: здесь появятся заявки, которые запишут сборы."));
    else
        ShowHint(answer.Error);
}

void TNoticesTab::TakePage(const TNoticeAnswer &answer) {
    if (answer.Failure == TNoticeAnswer::TFailure::None) {
        m_model->Append(answer.Page.Rows, !answer.Page.AtEnd);
        return;
    }
    m_model->EndRows();
    ShowHint(answer.Failure == TNoticeAnswer::TFailure::Unreachable ? UnreachableText(answer.Error)
                                                                    : answer.Error);
}

void TNoticesTab::TakeWrite(const QString &failure) {
    --m_requests;
    if (failure.isEmpty())
        return;
    // The read after the write would clear the hint: it says this instead.
    m_writeFailure = failure;
    ShowHint(failure);
}

void TNoticesTab::TakeExport(int rows, const QString &path, const QString &failure) {
    --m_requests;
    m_exporting = false;
    UpdateExportButton();
    if (!failure.isEmpty()) {
        ShowHint(QString());
        m_services.ErrorBox(failure);
        return;
    }
    ShowHint(QStringLiteral("Записано заявок: %1, файл %2")
                 .arg(rows)
                 .arg(QDir::toNativeSeparators(path)));
}

void TNoticesTab::ShowRun(const QString &run) {
    // The other filters off, without a refresh each, and without forgetting the run.
    for (QWidget *control : std::initializer_list<QWidget *>{SearchEdit, FromPicker, ToPicker,
                                                             NewOnlyCheckBox, ShowHiddenCheckBox})
        control->blockSignals(true);
    SearchEdit->clear();
    FromPicker->Clear();
    ToPicker->Clear();
    NewOnlyCheckBox->setChecked(false);
    ShowHiddenCheckBox->setChecked(false);
    for (QWidget *control : std::initializer_list<QWidget *>{SearchEdit, FromPicker, ToPicker,
                                                             NewOnlyCheckBox, ShowHiddenCheckBox})
        control->blockSignals(false);
    m_run = run;
    Refresh();
}

void TNoticesTab::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    Refresh();
}

void TNoticesTab::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // What was shown counts as looked at: the next "only new" starts from here. The worker
    // notes it in a store it has open, and creates none.
    const QDateTime now = QDateTime::currentDateTime();
    Ask([now](TNoticesWorker &worker) { worker.WriteLastLook(now); });
    // Nothing is held while nobody looks: the rows are read again when the tab comes back, and
    // a read on its way is shown to nobody.
    ++m_read;
    m_reading = false;
    m_refreshQueued = false;
    EndWaiting();
    m_model->Clear();
    Ask([](TNoticesWorker &worker) { worker.Release(); }, false);
}

void TNoticesTab::OpenNotice(int row) {
    if (row >= 0 && row < m_model->rowCount())
        Open(m_model->Value(row, TNoticeModel::Key), m_model->Value(row, TNoticeModel::Url));
}

void TNoticesTab::SetHidden(int row, bool hidden) {
    if (row >= 0 && row < m_model->rowCount())
        SetHidden(m_model->Value(row, TNoticeModel::Key), hidden);
}

void TNoticesTab::Open(const QString &key, const QString &url) {
    if (!m_readable || url.isEmpty())
        return;
    m_services.OpenUrl(QUrl(url));
    Ask([key](TNoticesWorker &worker) { worker.MarkViewed(key); });
    Refresh();
}

void TNoticesTab::SetHidden(const QString &key, bool hidden) {
    if (!m_readable)
        return;
    const NoticeMark mark = hidden ? NoticeMark::Hidden : NoticeMark::Viewed;
    Ask([key, mark](TNoticesWorker &worker) { worker.SetMark(key, mark); });
    Refresh();
}

QMenu *TNoticesTab::ContextMenu(int row) {
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QString key = m_model->Value(row, TNoticeModel::Key);
    const QString number = m_model->Value(row, TNoticeModel::Number);
    const QString url = m_model->Value(row, TNoticeModel::Url);
    const bool hidden = m_model->MarkOf(row) == NoticeMark::Hidden;
    menu->addAction(QStringLiteral("Открыть в браузере"), this,
                    [this, key, url] { Open(key, url); })
        ->setEnabled(!url.isEmpty());
    menu->addAction(QStringLiteral("Копировать номер"), this,
                    [number] { QGuiApplication::clipboard()->setText(number); })
        ->setEnabled(!number.isEmpty());
    menu->addAction(QStringLiteral("Копировать ссылку"), this,
                    [url] { QGuiApplication::clipboard()->setText(url); })
        ->setEnabled(!url.isEmpty());
    menu->addSeparator();
    menu->addAction(hidden ? QStringLiteral("Вернуть из скрытых") : QStringLiteral("Скрыть"), this,
                    [this, key, hidden] { SetHidden(key, !hidden); });
    return menu;
}

void TNoticesTab::ExportShown() {
    if (!m_readable || m_exporting)
        return;
    const QString suggested =
        QFileInfo(m_services.StorePath).absolutePath() + QStringLiteral("/Заявки ") +
        QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(".xlsx");
    const QString path = m_services.ChooseExportFile(suggested);
    if (path.isEmpty())
        return;
    m_exporting = true;
    UpdateExportButton();
    ShowHint(QStringLiteral("Выгрузка заявок в файл…"));
    const TNoticeFilter filter = Filter();
    Ask([filter, path](TNoticesWorker &worker) { worker.Export(filter, path); });
}

} // namespace foltrin
