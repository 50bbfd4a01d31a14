#include "app/noticestab.h"

#include "app/mainform.h"
#include "scraper/common/runerror.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QSqlError>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace foltrin {

namespace {
constexpr int SoonDays = 3;
const QString ShownTime = QStringLiteral("dd.MM.yyyy HH:mm");
} // namespace

QStringList TNoticeModel::QueryColumns() {
    return {NoticeStoreColumn(NoticeColumn::Number),
            NoticeStoreColumn(NoticeColumn::Title),
            NoticeStoreColumn(NoticeColumn::Customer),
            NoticeStoreColumn(NoticeColumn::Price),
            NoticeStoreColumn(NoticeColumn::Deadline),
            QStringLiteral("phrases"),
            QStringLiteral("first_seen"),
            QStringLiteral("changes"),
            QStringLiteral("notice_key"),
            NoticeStoreColumn(NoticeColumn::Url),
            QStringLiteral("mark"),
            QStringLiteral("deadline_at"),
            QStringLiteral("change_note")};
}

int TNoticeModel::columnCount(const QModelIndex &parent) const {
    // The same columns with a query and without (no store yet): the headers, their widths and
    // the hidden columns stay as they are.
    return parent.isValid() ? 0 : Count;
}

QString TNoticeModel::Value(int row, Column column) const {
    return QSqlQueryModel::data(index(row, column)).toString();
}

NoticeMark TNoticeModel::MarkOf(int row) const {
    return NoticeMark(QSqlQueryModel::data(index(row, Mark)).toInt());
}

bool TNoticeModel::ChangedIn(int row, const QString &kind) const {
    return Value(row, Changes).split(u',').contains(kind);
}

bool TNoticeModel::DeadlineSoon(const QString &deadlineAt, const QDateTime &now) {
    const QDateTime deadline = QDateTime::fromString(deadlineAt, Qt::ISODate);
    return deadline.isValid() && deadline >= now && deadline <= now.addDays(SoonDays);
}

QVariant TNoticeModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid())
        return {};
    const int row = index.row();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole: {
        const QString value = QSqlQueryModel::data(index).toString();
        if (column == Phrase)
            return FirstPhrase(value);
        if (column == FirstSeen) {
            const QDateTime seen = QDateTime::fromString(value, Qt::ISODateWithMs);
            return seen.isValid() ? seen.toLocalTime().toString(ShownTime) : value;
        }
        if (column == Changes)
            return ChangeWords(value);
        return value;
    }
    case Qt::ToolTipRole: {
        // What changed, old → new, where the change shows.
        const bool changed = column == Changes ||
                             (column == Deadline && ChangedIn(row, QStringLiteral("deadline"))) ||
                             (column == Price && ChangedIn(row, QStringLiteral("price")));
        const QString note = changed ? Value(row, ChangeNote) : QString();
        if (column == Deadline &&
            DeadlineSoon(Value(row, DeadlineAt), QDateTime::currentDateTime())) {
            const QString soon =
                QStringLiteral("Приём заявок заканчивается %1: осталось меньше %2 дней")
                    .arg(Value(row, Deadline))
                    .arg(SoonDays);
            return note.isEmpty() ? soon : soon + u'\n' + note;
        }
        if (!note.isEmpty())
            return note;
        // A long title or customer is read whole here; a notice found by several phrases lists
        // them all.
        if (column == Title || column == Customer || column == Phrase)
            return Value(row, Column(column));
        return {};
    }
    case Qt::FontRole: {
        const NoticeMark mark = MarkOf(row);
        if (mark == NoticeMark::Viewed)
            return {};
        QFont font;
        if (mark == NoticeMark::New)
            font.setBold(true);
        else
            font.setItalic(true);
        return font;
    }
    case Qt::ForegroundRole:
        if (MarkOf(row) == NoticeMark::Hidden)
            return QColor(128, 128, 128);
        return {};
    case Qt::BackgroundRole:
        if (column == Deadline &&
            DeadlineSoon(Value(row, DeadlineAt), QDateTime::currentDateTime()))
            return QColor(255, 205, 205);
        if ((column == Changes && !Value(row, Changes).isEmpty()) ||
            (column == Deadline && ChangedIn(row, QStringLiteral("deadline"))) ||
            (column == Price && ChangedIn(row, QStringLiteral("price"))))
            return QColor(255, 236, 160);
        return {};
    case Qt::TextAlignmentRole:
        if (column == Price)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return QSqlQueryModel::data(index, role);
    }
}

QVariant TNoticeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return QSqlQueryModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole) {
        static const QStringList names{QStringLiteral("Номер"),
                                       QStringLiteral("Наименование"),
                                       QStringLiteral("Заказчик"),
                                       QStringLiteral("Цена"),
                                       QStringLiteral("Окончание подачи"),
                                       QStringLiteral("Фраза"),
                                       QStringLiteral("Найдена"),
                                       QStringLiteral("Изменения")};
        return names.value(section);
    }
    // The first click on a header shows the most useful end first: the dearest and the latest
    // found, the nearest deadline.
    if (role == Qt::InitialSortOrderRole)
        return section == Price || section == FirstSeen ? Qt::DescendingOrder : Qt::AscendingOrder;
    return {};
}

TNoticesTab::TNoticesTab(TServices services, QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_model(new TNoticeModel(this)) {
    // The model's statement goes before its connection.
    m_store.BeforeClose(m_model, [this] { m_model->clear(); });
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
    connect(header, &QHeaderView::sortIndicatorChanged, this,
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
    ExportButton->setEnabled(false);
}

TNoticesTab::~TNoticesTab() {
    m_store.Close();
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

bool TNoticesTab::OpenStore() {
    if (m_store.IsOpen())
        return true;
    // No run has written a notice yet: nothing to show, and nothing is created here.
    if (!m_services.Store.OnServer() && !QFileInfo::exists(m_services.StorePath)) {
        ShowHint(QStringLiteral("Заявок пока нет: здесь появятся заявки, которые запишут сборы."));
        return false;
    }
    QString error;
    const bool open = m_services.Store.OnServer()
                          ? OpenNoticeStore(m_store, m_services.Store, false, &error)
                          : OpenNoticeStore(m_store, m_services.StorePath, false, &error);
    if (!open)
        ShowHint(error);
    return open;
}

void TNoticesTab::Refresh() {
    SearchTimer->stop();
    const QModelIndex current = Table->currentIndex();
    const int keptRow = current.row();
    const int keptScroll = Table->verticalScrollBar()->value();
    if (!OpenStore()) {
        m_model->clear();
        ExportButton->setEnabled(false);
        return;
    }
    QSqlQuery query(m_store.Database());
    QString error;
    // A server's driver hands the whole answer over at once, where SQLite's is read as the table
    // scrolls: from a server the table takes the first rows only (an export takes them all).
    TNoticeFilter filter = Filter();
    if (m_services.Store.OnServer())
        filter.Limit = ServerRows;
    if (!PrepareNoticeQuery(query, BuildNoticeQuery(filter, TNoticeModel::QueryColumns()),
                            &error) ||
        !query.exec()) {
        if (error.isEmpty())
            error = query.lastError().text();
        m_model->clear();
        ExportButton->setEnabled(false);
        ShowHint(QStringLiteral("Не удалось прочитать базу заявок: ") + error);
        return;
    }
    m_model->setQuery(std::move(query));
    ExportButton->setEnabled(true);
    if (m_model->rowCount() == 0)
        ShowHint(QStringLiteral("Нет заявок, которые подходят под условия."));
    else if (filter.Limit > 0 && m_model->rowCount() >= filter.Limit)
        ShowHint(QStringLiteral("Показаны первые %1 заявок: уточните поиск или даты, чтобы "
                                "увидеть остальные. «В Excel» выгружает все подходящие.")
                     .arg(filter.Limit));
    else
        ShowHint(QString());
    if (keptRow >= 0 && m_model->rowCount() > 0) {
        // The rows are fetched as the table scrolls: those up to the kept one are fetched now.
        while (m_model->rowCount() <= keptRow && m_model->canFetchMore())
            m_model->fetchMore();
        Table->setCurrentIndex(
            m_model->index(qMin(keptRow, m_model->rowCount() - 1), qMax(0, current.column())));
        Table->verticalScrollBar()->setValue(keptScroll);
    }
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
    if (!m_store.IsOpen())
        return;
    // What was shown counts as looked at: the next "only new" starts from here.
    QSqlDatabase db = m_store.Database();
    WriteLastLook(db, QDateTime::currentDateTime(), m_services.Store.Person);
    // Nothing is held while nobody looks: the rows are read again when the tab comes back.
    m_model->clear();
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
    if (!m_store.IsOpen() || url.isEmpty())
        return;
    m_services.OpenUrl(QUrl(url));
    QSqlDatabase db = m_store.Database();
    if (!MarkNoticeViewed(db, key, m_services.Store.Person)) {
        ShowHint(QStringLiteral("Не удалось отметить заявку просмотренной: база занята или "
                                "недоступна для записи."));
        return;
    }
    Refresh();
}

void TNoticesTab::SetHidden(const QString &key, bool hidden) {
    if (!m_store.IsOpen())
        return;
    QSqlDatabase db = m_store.Database();
    if (!SetNoticeMark(db, key, hidden ? NoticeMark::Hidden : NoticeMark::Viewed,
                       m_services.Store.Person)) {
        ShowHint(QStringLiteral("Не удалось изменить отметку заявки: база занята или "
                                "недоступна для записи."));
        return;
    }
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
    if (!OpenStore())
        return;
    const QString suggested =
        QFileInfo(m_services.StorePath).absolutePath() + QStringLiteral("/Заявки ") +
        QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(".xlsx");
    const QString path = m_services.ChooseExportFile(suggested);
    if (path.isEmpty())
        return;
    QSqlDatabase db = m_store.Database();
    try {
        const int rows = ExportNotices(db, Filter(), path);
        ShowHint(QStringLiteral("Записано заявок: %1, файл %2")
                     .arg(rows)
                     .arg(QDir::toNativeSeparators(path)));
    } catch (const RunError &e) {
        m_services.ErrorBox(e.Message());
    }
}

} // namespace foltrin
