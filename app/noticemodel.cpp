/*
 * Holds query rows as plain values and answers a Qt table view's questions about text, tooltip,
 * font, colour and alignment, while loading further rows page by page. A read starts with Show,
 * which replaces the rows; when the view wants more, fetchMore raises m_fetching and emits
 * MoreWanted, and Append or EndRows lowers the flag again. data() hands each role to a helper, and
 * the helpers read their cells through Value, so a short or missing row gives empty text instead
 * of a failure.
 */
#include "app/noticemodel.h"

#include "scraper/store/noticeview.h"

#include <QColor>
#include <QFont>

namespace foltrin {

namespace {
// Used both by the test and by the tooltip's wording, so the two stay in step.
constexpr int SoonDays = 3;
const QString ShownTime = QStringLiteral("dd.MM.yyyy HH:mm");
} // namespace

// The order must match the Column enum, because Value uses the enumerator as the index into a row.
// A column added or moved in only one of them still compiles but shows the wrong data.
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

int TNoticeModel::rowCount(const QModelIndex &parent) const {
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TNoticeModel::columnCount(const QModelIndex &parent) const {
    // The same columns with rows and without (no store yet): the headers, their widths and the
    // hidden columns stay as they are.
    return parent.isValid() ? 0 : Count;
}

bool TNoticeModel::canFetchMore(const QModelIndex &parent) const {
    // The m_fetching test keeps a view that asks repeatedly while scrolling from requesting the
    // same page twice.
    return !parent.isValid() && m_more && !m_fetching;
}

void TNoticeModel::fetchMore(const QModelIndex &parent) {
    if (!canFetchMore(parent))
        return;
    // Set before the signal: a directly connected slot may call Append at once, and setting the
    // flag afterwards would leave it raised and block further pages.
    m_fetching = true;
    Q_EMIT MoreWanted();
}

void TNoticeModel::Show(QList<QVariantList> rows, bool more) {
    beginResetModel();
    m_rows = std::move(rows);
    m_more = more;
    m_fetching = false;
    endResetModel();
}

void TNoticeModel::Append(QList<QVariantList> rows, bool more) {
    // Both flags change before the empty check, so an empty page still ends the request.
    m_more = more;
    m_fetching = false;
    if (rows.isEmpty())
        return;
    // The last index is inclusive: with 100 rows held and 50 arriving, the range is 100 to 149. An
    // empty page would make it end before it starts, which Qt does not allow.
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + rows.size()) - 1);
    m_rows.append(std::move(rows));
    endInsertRows();
}

void TNoticeModel::Clear() {
    Show({}, false);
}

void TNoticeModel::EndRows() {
    // No row signal is needed since the rows stay; paging resumes only through a later Show or
    // Append.
    m_more = false;
    m_fetching = false;
}

QString TNoticeModel::Value(int row, Column column) const {
    if (row < 0 || row >= m_rows.size())
        return {};
    return m_rows[row].value(column).toString();
}

NoticeMark TNoticeModel::MarkOf(int row) const {
    return NoticeMark(Value(row, Mark).toInt());
}

bool TNoticeModel::ChangedIn(int row, const QString &kind) const {
    // Whole items are compared, so "deadline,price" matches "price" but not "pric". Empty text
    // matches no named kind.
    return Value(row, Changes).split(u',').contains(kind);
}

bool TNoticeModel::DeadlineSoon(const QString &deadlineAt, const QDateTime &now) {
    const QDateTime deadline = QDateTime::fromString(deadlineAt, Qt::ISODate);
    // Both ends count: at 12:00 on 10 March, a deadline at 12:00 on 13 March is soon and one at
    // 12:01 is not. Empty or unreadable text gives an invalid date and so false.
    return deadline.isValid() && deadline >= now && deadline <= now.addDays(SoonDays);
}

QVariant TNoticeModel::Display(int row, int column) const {
    const QString value = Value(row, Column(column));
    if (column == Phrase)
        return FirstPhrase(value);
    if (column == FirstSeen) {
        // Text that does not parse is shown as stored. A value of 2026-03-01T09:05:00.000Z appears
        // as 01.03.2026 12:05 on a machine at UTC+3.
        const QDateTime seen = QDateTime::fromString(value, Qt::ISODateWithMs);
        return seen.isValid() ? seen.toLocalTime().toString(ShownTime) : value;
    }
    if (column == Changes)
        return ChangeWords(value);
    return value;
}

QVariant TNoticeModel::ToolTip(int row, int column) const {
    // What changed, old → new, where the change shows.
    const bool changed = column == Changes ||
                         (column == Deadline && ChangedIn(row, QStringLiteral("deadline"))) ||
                         (column == Price && ChangedIn(row, QStringLiteral("price")));
    const QString note = changed ? Value(row, ChangeNote) : QString();
    if (column == Deadline && DeadlineSoon(Value(row, DeadlineAt), QDateTime::currentDateTime())) {
        const QString soon =
            QStringLiteral("Приём заявок заканчивается %1: осталось меньше %2 дней")
                .arg(Value(row, Deadline))
                .arg(SoonDays);
        // A near deadline that was also changed gets both texts, the warning first.
        return note.isEmpty() ? soon : soon + u'\n' + note;
    }
    if (!note.isEmpty())
        return note;
    // A long title or customer is read whole here; a notice found by several phrases lists them
    // all.
    if (column == Title || column == Customer || column == Phrase)
        return Value(row, Column(column));
    return {};
}

// An empty result leaves the view's own font in place. Any mark other than Viewed and New gives
// italics, hidden rows included.
QVariant TNoticeModel::Font(int row) const {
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

QVariant TNoticeModel::Background(int row, int column) const {
    // Tested before the change tint, so a moved deadline that is also near gets this colour; the
    // move still shows in its tooltip.
    if (column == Deadline && DeadlineSoon(Value(row, DeadlineAt), QDateTime::currentDateTime()))
        return QColor(255, 205, 205);
    if ((column == Changes && !Value(row, Changes).isEmpty()) ||
        (column == Deadline && ChangedIn(row, QStringLiteral("deadline"))) ||
        (column == Price && ChangedIn(row, QStringLiteral("price"))))
        return QColor(255, 236, 160);
    return {};
}

QVariant TNoticeModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const int row = index.row();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return Display(row, column);
    case Qt::ToolTipRole:
        return ToolTip(row, column);
    case Qt::FontRole:
        return Font(row);
    case Qt::ForegroundRole:
        if (MarkOf(row) == NoticeMark::Hidden)
            return QColor(128, 128, 128);
        return {};
    case Qt::BackgroundRole:
        return Background(row, column);
    case Qt::TextAlignmentRole:
        if (column == Price)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

QVariant TNoticeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole) {
        static const QStringList names{QStringLiteral("Номер"),
                                       QStringLiteral("Наименование"),
                                       QStringLiteral("Заказчик"),
                                       QStringLiteral("Цена"),
                                       QStringLiteral("Окончание подачи"),
                                       QStringLiteral("Фраза"),
                                       QStringLiteral("Найдена"),
                                       QStringLiteral("Изменения")};
        // Sections past the eight named ones, such as Key or Mark, get an empty header.
        return names.value(section);
    }
    // The first click on a header shows the most useful end first: the dearest and the latest
    // found, the nearest deadline.
    if (role == Qt::InitialSortOrderRole)
        return section == Price || section == FirstSeen ? Qt::DescendingOrder : Qt::AscendingOrder;
    return {};
}

} // namespace foltrin
