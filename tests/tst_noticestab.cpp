// The window's "Заявки" tab over a notice store filled by hand: search as you type, the date
// range, sorting, "only new", open, hide and unhide, the clipboard and the export, read back; the
// pages of rows it reads as the table scrolls. The tab answers later than it is asked: a check
// waits for the store's answer (Settle, Shown), bounded.
#include "app/mainform.h"
#include "app/noticestab.h"
#include "scraper/store/noticepage.h"
#include "tests/support/noticestore.h"
#include "tests/support/workbookreader.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace foltrin;
using namespace foltrin::test;
using namespace Qt::StringLiterals;

namespace {
struct TRecorded {
    QList<QUrl> Opened;
    QStringList Errors, Suggested;
    QString ExportTo; // what the save dialog answers
};

// A QVERIFY that fails in a helper returns from the helper only; the test is marked failed but its
// next lines still run. The same goes for the other void helpers here.
void Touch(const QString &path) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

// Three notices (numbers ending 1, 2, 3, found in that order) and a hidden one (4).
QList<TStoredNotice> Notices() {
    QList<TStoredNotice> notices(4);
    notices[0] = SampleNotice(u"0373100000126000001"_s, u"Бумага офисная А4"_s, u"ООО «Ромашка»"_s);
    // One millisecond before midnight, and the next notice exactly at midnight, so that a range
    // off by the smallest step picks the wrong one.
    notices[0].FirstSeen = u"2026-03-01T23:59:59.999+03:00"_s;
    notices[0].Deadline = u"20.03.2026 10:00"_s;
    notices[1] =
        SampleNotice(u"0373100000126000002"_s, u"Ведро пластиковое"_s, u"МБОУ Школа № 5"_s);
    notices[1].FirstSeen = u"2026-03-02T00:00:00.000+03:00"_s;
    // No price, to check that rows without a value sort last in both directions.
    notices[1].Price = QString();
    notices[1].Phrases = u"ведро\nхозтовары"_s;
    notices[2] =
        SampleNotice(u"0373100000126000003"_s, u"Бумага для принтера"_s, u"ГБУ Больница"_s);
    notices[2].FirstSeen = u"2026-03-03T12:00:00.000+03:00"_s;
    notices[2].Price = u"99 000,00"_s;
    // Earlier than the deadline of the first notice, though this one was found later, so sorting
    // by deadline and sorting by time found give different orders.
    notices[2].Deadline = u"15.03.2026 10:00"_s;
    notices[3] = SampleNotice(u"0373100000126000004"_s, u"Бумага, скрытая"_s, u"АО Завод"_s);
    notices[3].FirstSeen = u"2026-03-04T12:00:00.000+03:00"_s;
    // Matches the search for "бумага" and is the newest of the four, so it would stand first in a
    // list that forgot to leave hidden notices out.
    notices[3].Mark = int(NoticeMark::Hidden);
    return notices;
}

// Eighteen digits and one more make the nineteen of a notice number, so the values must be single
// digits: 3 gives 0373100000126000003.
QStringList Numbered(const QList<int> &last) {
    QStringList numbers;
    for (const int n : last)
        numbers << u"037310000012600000"_s + QString::number(n);
    return numbers;
}

// Until the worker has answered what the tab asked of it.
bool Settled(TNoticesTab *tab) {
    // Waiting runs the event loop, which is what lets the answers arrive. It returns at once if
    // the tab has asked nothing yet, so a search still held back by the typing timer is not waited
    // for.
    return QTest::qWaitFor([tab] { return !tab->Busy(); }, 5000);
}

void Settle(TNoticesTab *tab) {
    QVERIFY2(Settled(tab), "the store did not answer the tab");
}

// The numbers the table shows once the store has answered, every row fetched.
QStringList Shown(TNoticesTab *tab) {
    TNoticeModel *model = tab->Model();
    // A function with a result cannot use QVERIFY, so a timeout is returned as a list that no
    // expectation matches, and the caller's comparison prints it.
    if (!Settled(tab))
        return {u"(no answer)"_s};
    // Each fetch only asks for a page, so the answer is awaited before the model is asked whether
    // there is more.
    while (model->canFetchMore()) {
        model->fetchMore();
        if (!Settled(tab))
            return {u"(no answer)"_s};
    }
    QStringList numbers;
    for (int row = 0; row < model->rowCount(); ++row)
        numbers << model->Value(row, TNoticeModel::Number);
    return numbers;
}

// Gives -1 when the notice is not shown. It waits and fetches every page first, so the row is good
// until the tab reads again.
int RowOf(TNoticesTab *tab, const QString &number) {
    return int(Shown(tab).indexOf(number));
}

// Typed key by key, Cyrillic too (QTest::keyClicks takes only Latin letters).
void Type(QWidget *widget, const QString &text) {
    // The character travels as the event's text with a key code of 0. sendEvent delivers before it
    // returns, so events on the stack are enough.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

// Finds the item by its exact text and returns right after triggering it, so the list of actions
// is not walked further once the action has run.
void Trigger(QMenu *menu, const QString &text) {
    for (QAction *action : menu->actions()) {
        if (action->text() == text) {
            action->trigger();
            menu->close();
            return;
        }
    }
    QFAIL(qPrintable(u"no menu item "_s + text));
}
} // namespace

// Each test writes its own store under a fresh program folder, opens the real main window over it
// and works the tab through its widgets. Results are checked twice where it matters: in the
// table's model, and in the store's file once the tab has settled. The store is filled before the
// window is made, except where a later run is played.
class TestNoticesTab : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void init();
    void noStoreYet();
    void searchAsYouType_data();
    void searchAsYouType();
    void firstSeenRange_data();
    void firstSeenRange();
    void sortByHeader_data();
    void sortByHeader();
    void openMarksViewed();
    void hideAndUnhide();
    void copyNumberAndLink();
    void onlyNewSinceLastLook();
    void changedNotices();
    void deadlineSoon_data();
    void deadlineSoon();
    void exportWritesTheRowsShown();
    void refreshesInARowShowTheLatestFilter();
    void pagesAsTheTableScrolls();
    void pageReader_data();
    void pageReader();

  private:
    // Replaces the dialogs and the desktop with recorders and empty answers, so no test stops at a
    // modal window. An unexpected message box fails the test, while errors are gathered for the
    // test to count.
    TFormServices Services(TRecorded &rec) {
        TFormServices s;
        s.ProgramFolder = m_home->path() + u'/';
        s.MessageBox = [](const QString &, const QString &text) { QFAIL(qPrintable(text)); };
        s.ErrorBox = [&rec](const QString &text) { rec.Errors << text; };
        s.ChooseFile = [] { return QString(); };
        s.OpenFile = [](const QString &) {};
        s.OpenFolder = [](const QString &) {};
        s.ChooseSettingsFile = [](const QString &, const QString &) { return QString(); };
        s.Quit = [] {};
        s.OpenUrl = [&rec](const QUrl &url) { rec.Opened << url; };
        // An empty ExportTo acts as a cancelled dialog; a test sets the path to let the export go
        // on.
        s.ChooseExportFile = [&rec](const QString &suggested) {
            rec.Suggested << suggested;
            return rec.ExportTo;
        };
        return s;
    }
    // The window shown with the "Заявки" tab in front.
    static void ShowTab(TMainForm &form) {
        // The window has to be exposed before geometry is used: mouse positions and visibility
        // checks mean nothing on a window that is not yet shown.
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.LogTabs->setCurrentWidget(form.NoticesTab);
        QVERIFY(form.NoticesTab->isVisible());
    }
    QString Store() const { return m_home->path() + u"/notices.sqlite"_s; }
    // Reads the file, not the model, so the caller must let the tab settle first or it may see the
    // mark from before the change.
    int MarkOf(const QString &number) const {
        // The mark the tab's person set, else the store's.
        return StoreValue(Store(),
                          u"SELECT COALESCE((SELECT user_mark FROM notice_marks m WHERE "
                          u"m.notice_key = notices.notice_key), mark) FROM notices "
                          u"WHERE number = ?"_s,
                          number)
            .toInt();
    }
    // Replaced before each test, which deletes the folders of the previous one with their stores.
    std::unique_ptr<QTemporaryDir> m_home, m_cwd;
};

// Runs before every test function and every data row, so no row sees marks or looks left by
// another.
void TestNoticesTab::init() {
    // A program folder that is set up, so that no settings dialog comes up by itself.
    m_home = std::make_unique<QTemporaryDir>();
    m_cwd = std::make_unique<QTemporaryDir>();
    Touch(m_cwd->path() + u"/01cert.pem"_s);
    Touch(m_cwd->path() + u"/01key.pem"_s);
    QVERIFY(QDir::setCurrent(m_cwd->path()));
    // The settings object is a temporary: it writes the file when the statement ends, before the
    // form is built.
    QSettings(m_home->path() + u"/settings.ini"_s, QSettings::IniFormat)
        .setValue(u"portal/origin"_s, u"https://portal.example"_s);
}

// With no file yet, searching, filtering and leaving the tab must neither report an error nor
// create the store.
void TestNoticesTab::noStoreYet() {
    TRecorded rec;
    TMainForm form(Services(rec));
    ShowTab(form);
    TNoticesTab *tab = form.NoticesTab;
    Settle(tab);
    QCOMPARE(tab->Model()->rowCount(), 0);
    QVERIFY(tab->HintLabel->isVisible());
    QVERIFY(tab->HintLabel->text().contains(u"пока нет"_s));
    QVERIFY(!tab->ExportButton->isEnabled());
    Type(tab->SearchEdit, u"бумага"_s);
    tab->NewOnlyCheckBox->setChecked(true);
    form.LogTabs->setCurrentIndex(0); // leaving the tab would note the look in a store
    Settle(tab);
    QVERIFY(rec.Errors.isEmpty());
    QVERIFY(!QFile::exists(Store()));
}

void TestNoticesTab::searchAsYouType_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<int>>("numbers");
    // Newest found first, the order the tab starts with. The hidden fourth notice has the word too
    // and must not appear.
    QTest::newRow("a word of the title") << u"бумага"_s << QList<int>{3, 1};
    QTest::newRow("capitals find lower case") << u"БУМАГА ДЛЯ"_s << QList<int>{3};
    QTest::newRow("the customer") << u"ромаш"_s << QList<int>{1};
    QTest::newRow("part of the number") << u"26000002"_s << QList<int>{2};
    // An underscore matches any character in an SQL LIKE pattern. Unescaped, it would find every
    // notice instead of none.
    QTest::newRow("a wildcard is a character") << u"_"_s << QList<int>{};
    QTest::newRow("no match") << u"кирпич"_s << QList<int>{};
}

void TestNoticesTab::searchAsYouType() {
    QFETCH(QString, typed);
    QFETCH(QList<int>, numbers);
    QVERIFY(FillNoticeStore(Store(), Notices()));
    TRecorded rec;
    TMainForm form(Services(rec));
    ShowTab(form);
    TNoticesTab *tab = form.NoticesTab;
    QCOMPARE(Shown(tab), Numbered({3, 2, 1}));
    Type(tab->SearchEdit, typed);
    // One query once the typing pauses, not one per key.
    QVERIFY(tab->SearchTimer->isActive());
    // The timer is still running and the store has not been asked, so the old rows stand.
    QCOMPARE(Shown(tab), Numbered({3, 2, 1}));
    // Retries until the timer has fired and the new rows are in. A single wait would not do,
    // because the tab is not busy during the pause.
    QTRY_COMPARE(Shown(tab), Numbered(numbers));
    QCOMPARE(tab->HintLabel->isVisible(), numbers.isEmpty());
}

void TestNoticesTab::firstSeenRange_data() {
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QList<int>>("numbers");
    // Notice 1 was found a moment before midnight, notice 2 at midnight.
    QTest::newRow("to: the whole day") << QDate() << QDate(2026, 3, 1) << QList<int>{1};
    QTest::newRow("from: from its midnight") << QDate(2026, 3, 2) << QDate() << QList<int>{3, 2};
    // Both ends count as whole days: the notice from the last millisecond of 1 March and the one
    // from noon on 3 March fall outside.
    QTest::newRow("one day") << QDate(2026, 3, 2) << QDate(2026, 3, 2) << QList<int>{2};
}

void TestNoticesTab::firstSeenRange() {
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QList<int>, numbers);
    QVERIFY(FillNoticeStore(Store(), Notices()));
    TRecorded rec;
    TMainForm form(Services(rec));
    ShowTab(form);
    TNoticesTab *tab = form.NoticesTab;
    // An invalid date leaves its picker alone, which makes that end of the range open.
    if (from.isValid())
        tab->FromPicker->setDate(from);
    if (to.isValid())
        tab->ToPicker->setDate(to);
    QCOMPARE(Shown(tab), Numbered(numbers));
}

void TestNoticesTab::sortByHeader_data() {
    QTest::addColumn<int>("section");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QList<int>>("numbers");
    // Notice 2 has no price and no deadline: it stays last either way.
    QTest::newRow("price: dearest first") << int(TNoticeModel::Price) << 1 << QList<int>{3, 1, 2};
    QTest::newRow("price: cheapest first") << int(TNoticeModel::Price) << 2 << QList<int>{1, 3, 2};
    QTest::newRow("deadline: nearest first")
        << int(TNoticeModel::Deadline) << 1 << QList<int>{3, 1, 2};
    QTest::newRow("deadline: latest first")
        << int(TNoticeModel::Deadline) << 2 << QList<int>{1, 3, 2};
    QTest::newRow("number") << int(TNoticeModel::Number) << 1 << QList<int>{1, 2, 3};
    // The tab starts with the latest found first, so a single click on this column already turns
    // the order round.
    QTest::newRow("found: first found first")
        << int(TNoticeModel::FirstSeen) << 1 << QList<int>{1, 2, 3};
}

void TestNoticesTab::sortByHeader() {
    QFETCH(int, section);
    QFETCH(int, clicks);
    QFETCH(QList<int>, numbers);
    QVERIFY(FillNoticeStore(Store(), Notices()));
    TRecorded rec;
    TMainForm form(Services(rec));
    form.resize(1400, 600); // every column in view
    ShowTab(form);
    TNoticesTab *tab = form.NoticesTab;
    QHeaderView *header = tab->Table->horizontalHeader();
    for (int i = 0; i < clicks; ++i) {
        // Ten pixels in from the section's left edge, to press the heading itself and not the
        // border used for resizing. The position is taken anew for each click.
        const QPoint at(header->sectionViewportPosition(section) + 10, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }
    QCOMPARE(Shown(tab), Numbered(numbers));
}

void TestNoticesTab::openMarksViewed() {
    QVERIFY(FillNoticeStore(Store(), Notices()));
    TRecorded rec;
    TMainForm form(Services(rec));
    ShowTab(form);
    TNoticesTab *tab = form.NoticesTab;
    const QString number = Numbered({1})[0];
    const int row = RowOf(tab, number);
    const QModelIndex cell = tab->Model()->index(row, TNoticeModel::Title);
    // Bold stands for a notice not yet viewed, so this checks the starting state that opening must
    // change.
    QVERIFY(tab->Model()->data(cell, Qt::FontRole).value<QFont>().bold());
    const QPoint at = tab->Table->visualRect(cell).center();
    // A double-click as the platform delivers it: a click, then the second press.
    QTest::mouseClick(tab->Table->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tab->Table->viewport(), Qt::LeftButton, {}, at);
    // The click and the double-click together must open the address once, not twice.
    QCOMPARE(rec.Opened, QList<QUrl>{QUrl(Notices()[0].Url())});
    Settle(tab);
    QCOMPARE(MarkOf(number), int(NoticeMark::Viewed));
    // Read again: the row is no longer bold, and still the current one.
    const QModelIndex again = tab->Model()->index(RowOf(tab, number), TNoticeModel::Title);
    QVERIFY(!tab->Model()->data(again, Qt::FontRole).value<QFont>().bold());
    QCOMPARE(tab->Table->currentIndex().row(), again.row());

    // A hidden notice opened stays hidden.
    tab->ShowHiddenCheckBox->setChecked(true);
    const QString hidden = Numbered({4})[0];
    // Called directly, since here only the effect on the mark matters, not the mouse.
    tab->OpenNotice(RowOf(tab, hidden));
    QCOMPARE(rec.Opened.size(), 2);
    Settle(tab);
    // Viewed must not overwrite Hidden, or opening a hidden notice would bring it back into the
    // list.
    QCOMPARE(MarkOf(hidden), int(NoticeMark::Hidden));
}

void TestNoticesTab::hideAndUnhide() {
    QVERIFY(FillNoticeStore(Store(), Notices()));
    TRecorded rec;
    TMainForm form(Services(rec));
    ShowTab(form);
    TNoticesTab *tab = form.NoticesTab;
    const QString number = Numbered({2})[0];
    // The row is found just before the menu is made, as hiding and showing shift the rows.
    Trigger(tab->ContextMenu(RowOf(tab, number)), u"Скрыть"_s);
    Settle(tab);
    QCOMPARE(MarkOf(number), int(NoticeMark::Hidden));
    // The row leaves the table without a refresh being asked for here; the tab reads again by
    // itself after changing a mark.
    QCOMPARE(Shown(tab), Numbered({3, 1}));

    tab->ShowHiddenCheckBox->setChecked(true);
    QCOMPARE(Shown(tab), Numbered({4, 3, 2, 1}));
    const QModelIndex cell = tab->Model()->index(RowOf(tab, number), TNoticeModel::Title);
    // Italic tells hidden rows apart once they are listed among the others.
    QVERIFY(tab->Model()->data(cell, Qt::FontRole).value<QFont>().italic());
    Trigger(tab->ContextMenu(RowOf(tab, number)), u"Вернуть из скрытых"_s);
    Settle(tab);
    // A notice taken out of hiding counts as viewed and does not become new again.
    QCOMPARE(MarkOf(number), int(NoticeMark::Viewed));

    tab->ShowHiddenCheckBox->setChecked(false);
    QCOMPARE(Shown(tab), Numbered({3, 2, 1}));
    QVERIFY(rec.Errors.isEmpty());
}

void TestNoticesTab::copyNumberAndLink() {
    QVERIFY(FillNoticeStore(Store(), Notices()));
    TRecorded rec;
    TMainForm form(Services(rec));
    ShowTab(form);
    TNoticesTab *tab = form.NoticesTab;
    const int row = RowOf(tab, Numbered({3})[0]);
    Trigger(tab->ContextMenu(row), u"Копировать номер"_s);
    QCOMPARE(QGuiApplication::clipboard()->text(), Numbered({3})[0]);
    Trigger(tab->ContextMenu(row), u"Копировать ссылку"_s);
    QCOMPARE(QGuiApplication::clipboard()->text(), Notices()[2].Url());
    // Copying marks nothing.
    QCOMPARE(MarkOf(Numbered({3})[0]), int(NoticeMark::New));
}

// Times are set around the present because the tab stamps its look with the real clock. The last
// look is put a day back: notice 1 was found before it, notices 2 and 3 after.
void TestNoticesTab::onlyNewSinceLastLook() {
    QList<TStoredNotice> notices = Notices();
    const QDateTime now = QDateTime::currentDateTime();
    notices[0].FirstSeen = SeenAt(now.addDays(-2));
    notices[1].FirstSeen = SeenAt(now.addSecs(-3600));
    notices[2].FirstSeen = SeenAt(now.addSecs(-60));
    QVERIFY(FillNoticeStore(Store(), notices));
    // This is the shared entry with no person in its name. The tab starts from it as long as the
    // person has no look of their own.
    StoreValue(Store(), u"INSERT INTO store_meta (name, value) VALUES ('last_look', ?)"_s,
               SeenAt(now.addDays(-1)));
    TRecorded rec;
    TMainForm form(Services(rec));
    ShowTab(form);
    TNoticesTab *tab = form.NoticesTab;
    tab->NewOnlyCheckBox->setChecked(true);
    QCOMPARE(Shown(tab), Numbered({3, 2}));

    // Leaving the tab is a look: back on it, those are no longer new.
    form.LogTabs->setCurrentIndex(0);
    Settle(tab);
    // The look is this person's own.
    const QString look =
        StoreValue(Store(), u"SELECT value FROM store_meta WHERE name LIKE ?"_s, u"last_look/%"_s)
            .toString();
    // Compared as text, which works because the times are written in one form, from year down to
    // millisecond, where text order is time order.
    QVERIFY2(look >= SeenAt(now), qPrintable(look));
    // A later run's notice, shown when the tab comes back.
    TStoredNotice later = SampleNotice(u"0373100000126000005"_s, u"Бумага новая"_s, u"ООО Лист"_s);
    // A minute ahead, so that it is later than the look just noted however fast the test runs.
    later.FirstSeen = SeenAt(QDateTime::currentDateTime().addSecs(60));
    QVERIFY(FillNoticeStore(Store(), {later}));
    // Coming back must read the store again: the notice was written while the tab was out of
    // sight.
    form.LogTabs->setCurrentWidget(tab);
    QCOMPARE(Shown(tab), Numbered({5}));
    tab->NewOnlyCheckBox->setChecked(false);
    // Filling again added to the store and did not replace it: notices 1, 2, 3 and 5 are listed,
    // and 4 stays hidden.
    QCOMPARE(Shown(tab).size(), 4);
}

void TestNoticesTab::changedNotices() {
    // 1 is old, 2 is old but changed since the last look, 3 is new.
    QList<TStoredNotice> notices = Notices();
    const QDateTime now = QDateTime::currentDateTime();
    notices[0].FirstSeen = SeenAt(now.addDays(-2));
    notices[1].FirstSeen = SeenAt(now.addDays(-2));
    notices[1].Price = u"1 800,00"_s;
    notices[1].ChangedAt = SeenAt(now.addSecs(-3600));
    // Field names joined by commas; they decide which cells are marked. The note has one line per
    // field and is shown as it is in the tooltips.
    notices[1].Changes = u"deadline,price"_s;
    notices[1].ChangeNote = u"срок: 20.03.2026 10:00 → 27.03.2026 10:00\nцена: — → 1 800,00"_s;
    notices[2].FirstSeen = SeenAt(now.addSecs(-60));
    QVERIFY(FillNoticeStore(Store(), notices));
    StoreValue(Store(), u"INSERT INTO store_meta (name, value) VALUES ('last_look', ?)"_s,
               SeenAt(now.addDays(-1)));
    TRecorded rec;
    TMainForm form(Services(rec));
    ShowTab(form);
    TNoticesTab *tab = form.NoticesTab;
    TNoticeModel *model = tab->Model();
    const int row = RowOf(tab, Numbered({2})[0]);
    const auto cell = [&](int column) { return model->index(row, column); };
    // The stored names "deadline,price" come out as the words the window uses, in the same order.
    QCOMPARE(model->data(cell(TNoticeModel::Changes)).toString(), u"срок, цена"_s);
    QCOMPARE(model->headerData(TNoticeModel::Changes, Qt::Horizontal).toString(), u"Изменения"_s);
    // The changed cells are marked and tell old → new; the others are not.
    for (const int column : {TNoticeModel::Changes, TNoticeModel::Deadline, TNoticeModel::Price}) {
        QVERIFY(model->data(cell(column), Qt::BackgroundRole).isValid());
        QCOMPARE(model->data(cell(column), Qt::ToolTipRole).toString(), notices[1].ChangeNote);
    }
    // The customer is not among the stored changes, so its cell stays plain although the row has
    // changed.
    QVERIFY(!model->data(cell(TNoticeModel::Customer), Qt::BackgroundRole).isValid());
    const int unchanged = RowOf(tab, Numbered({1})[0]);
    QCOMPARE(model->data(model->index(unchanged, TNoticeModel::Changes)).toString(), QString());
    QVERIFY(
        !model->data(model->index(unchanged, TNoticeModel::Price), Qt::BackgroundRole).isValid());

    tab->NewOnlyCheckBox->setChecked(true);
    QCOMPARE(Shown(tab), Numbered({3}));
    tab->WithChangedCheckBox->setChecked(true);
    // The changed notice joins the new one instead of replacing it. Notice 1, found just as long
    // ago but unchanged, stays out.
    QCOMPARE(Shown(tab), Numbered({3, 2}));
    // Both boxes are cleared first, so that the last filter is checked by itself.
    tab->NewOnlyCheckBox->setChecked(false);
    tab->WithChangedCheckBox->setChecked(false);
    tab->ChangedOnlyCheckBox->setChecked(true);
    QCOMPARE(Shown(tab), Numbered({2}));
}

void TestNoticesTab::deadlineSoon_data() {
    QTest::addColumn<int>("hoursAhead"); // the deadline from now; 0: none
    QTest::addColumn<bool>("soon");
    QTest::newRow("in two hours") << 2 << true;
    // The limit lies between 71 and 73 hours. An hour's distance on either side keeps the dropped
    // seconds and the time the test takes from tipping a row over. A deadline already passed is
    // not soon.
    QTest::newRow("in 71 hours") << 71 << true;
    QTest::newRow("in 73 hours") << 73 << false;
    QTest::newRow("passed an hour ago") << -1 << false;
    QTest::newRow("no deadline") << 0 << false;
}

void TestNoticesTab::deadlineSoon() {
    QFETCH(int, hoursAhead);
    QFETCH(bool, soon);
    TStoredNotice notice = SampleNotice(u"0373100000126000001"_s, u"Бумага"_s, u"ООО Лист"_s);
    notice.FirstSeen = SeenAt(QDateTime::currentDateTime());
    // Zero leaves the deadline as the sample has it, which is none.
    if (hoursAhead != 0)
        notice.Deadline =
            QDateTime::currentDateTime().addSecs(hoursAhead * 3600).toString(u"dd.MM.yyyy HH:mm"_s);
    QVERIFY(FillNoticeStore(Store(), {notice}));
    TRecorded rec;
    TMainForm form(Services(rec));
    ShowTab(form);
    QCOMPARE(Shown(form.NoticesTab).size(), 1);
    TNoticeModel *model = form.NoticesTab->Model();
    const QModelIndex deadline = model->index(0, TNoticeModel::Deadline);
    QCOMPARE(model->data(deadline, Qt::BackgroundRole).isValid(), soon);
    // Every string contains the empty string, so without the second condition the row with no
    // deadline would pass as having a tooltip.
    QCOMPARE(model->data(deadline, Qt::ToolTipRole).toString().contains(notice.Deadline) &&
                 !notice.Deadline.isEmpty(),
             soon);
    // Only the deadline's cell.
    QVERIFY(!model->data(model->index(0, TNoticeModel::Title), Qt::BackgroundRole).isValid());
}

void TestNoticesTab::exportWritesTheRowsShown() {
    QVERIFY(FillNoticeStore(Store(), Notices()));
    TRecorded rec;
    TMainForm form(Services(rec));
    ShowTab(form);
    TNoticesTab *tab = form.NoticesTab;
    tab->SearchEdit->setText(u"бумага"_s);
    // Setting the sort makes the tab read at once, with the text already in the search field, so
    // the next check need not wait for the typing pause. From the cheapest, notice 1 comes before
    // 3.
    tab->Table->horizontalHeader()->setSortIndicator(TNoticeModel::Price, Qt::AscendingOrder);
    QCOMPARE(Shown(tab), Numbered({1, 3}));

    // Cancelled: nothing written.
    QTest::mouseClick(tab->ExportButton, Qt::LeftButton);
    QCOMPARE(rec.Suggested.size(), 1);
    QVERIFY(rec.Suggested[0].startsWith(m_home->path()));
    QVERIFY(rec.Suggested[0].endsWith(u".xlsx"_s));

    rec.ExportTo = m_home->path() + u"/выгрузка.xlsx"_s;
    QTest::mouseClick(tab->ExportButton, Qt::LeftButton);
    Settle(tab);
    QVERIFY(rec.Errors.isEmpty());
    // The count is of the rows matching the filter, not of the whole store.
    QVERIFY(tab->HintLabel->text().contains(u"Записано заявок: 2"_s));
    const QJsonObject sheet = ReadWorkbook(rec.ExportTo);
    // One row of headings and two notices.
    QCOMPARE(sheet[u"rows"_s].toArray().size(), 3);
    for (int row : {1, 2}) {
        // The number must be text: nineteen digits are more than a spreadsheet's floating-point
        // number can hold exactly, and a leading zero would be lost.
        const QJsonObject number = WorkbookCell(sheet, row, int(NoticeColumn::Number));
        QCOMPARE(number[u"type"_s].toString(), u"text"_s);
        // Row 0 has the headings, so sheet row 1 is the first notice; the order is that of the
        // table.
        QCOMPARE(number[u"value"_s].toString(), Numbered({1, 3})[row - 1]);
        QCOMPARE(WorkbookCell(sheet, row, int(NoticeColumn::Price))[u"type"_s].toString(),
                 u"number"_s);
        QCOMPARE(WorkbookCell(sheet, row, int(NoticeColumn::Deadline))[u"type"_s].toString(),
                 u"date"_s);
        // Columns count from 0, so this index is the one just past the notice's own columns.
        QCOMPARE(WorkbookCell(sheet, row, NoticeColumnCount)[u"value"_s].toString(), u"бумага"_s);
    }

    // A file that cannot be written is said in a box; the tab goes on.
    rec.ExportTo = m_home->path() + u"/нет такой папки/выгрузка.xlsx"_s;
    QTest::mouseClick(tab->ExportButton, Qt::LeftButton);
    Settle(tab);
    QCOMPARE(rec.Errors.size(), 1);
    // The button must come back after a failure too, or the person could not try another place.
    QVERIFY(tab->ExportButton->isEnabled());
    QCOMPARE(Shown(tab), Numbered({1, 3}));
}

// Refreshes asked in a row while the first read is on its way: the rows shown are those of the
// last filter, not of a read that answered late.
void TestNoticesTab::refreshesInARowShowTheLatestFilter() {
    QVERIFY(FillNoticeStore(Store(), Notices()));
    TRecorded rec;
    TMainForm form(Services(rec));
    ShowTab(form);
    TNoticesTab *tab = form.NoticesTab;
    QCOMPARE(Shown(tab), Numbered({3, 2, 1}));
    // The four texts find different rows: 3 and 1, then 2, then 1, then 3. A late answer to any of
    // the first three would show up in the final check.
    for (const QString &typed : {u"бумага"_s, u"ведро"_s, u"ромашка"_s, u"принтер"_s}) {
        tab->SearchEdit->setText(typed);
        // Asks at once instead of waiting for the typing timer, so the requests pile up.
        tab->Refresh();
    }
    // Still busy for certain: the loop has not returned to the event loop, so no answer could be
    // taken in.
    QVERIFY(tab->Busy());
    QCOMPARE(Shown(tab), Numbered({3}));
    QVERIFY(!tab->HintLabel->isVisible());
}

// A file's rows come a page at a time as the table scrolls to the end, as when the table read the
// file itself: a store of many notices costs the window only what it shows. A refresh keeps the
// current row, however far down.
void TestNoticesTab::pagesAsTheTableScrolls() {
    // Two full pages and a short third one, so both a full page with more behind it and the last
    // page are met.
    const int count = TNoticesTab::PageRows * 2 + 10;
    QList<TStoredNotice> notices;
    const QDateTime start(QDate(2026, 3, 1), QTime(9, 0));
    for (int i = 0; i < count; ++i) {
        // Five digits padded with zeros after the fixed fourteen keep the numbers at nineteen
        // digits.
        notices << SampleNotice(u"03731000001260%1"_s.arg(i, 5, 10, QChar(u'0')), u"Бумага"_s,
                                u"ООО Лист"_s);
        // A minute apart, so that the order by time found is definite: row r shows notice count -
        // 1 - r.
        notices.back().FirstSeen = SeenAt(start.addSecs(i * 60));
    }
    QVERIFY(FillNoticeStore(Store(), notices));
    TRecorded rec;
    TMainForm form(Services(rec));
    ShowTab(form);
    TNoticesTab *tab = form.NoticesTab;
    TNoticeModel *model = tab->Model();
    Settle(tab);
    // Only the first page has been read, although the store holds more.
    QCOMPARE(model->rowCount(), TNoticesTab::PageRows);
    QVERIFY(model->canFetchMore());
    tab->Table->scrollToBottom();
    // Reaching the bottom brings one more page. The answer comes later, so the count is polled,
    // and the table is scrolled again for the rest.
    QTRY_COMPARE(model->rowCount(), 2 * TNoticesTab::PageRows);
    tab->Table->scrollToBottom();
    QTRY_COMPARE(model->rowCount(), count);
    Settle(tab);
    QVERIFY(!model->canFetchMore());
    QCOMPARE(model->Value(count - 1, TNoticeModel::Number), notices[0].Number); // newest first

    // Lies in the last page, so a refresh that read only the first page would lose it. Row count -
    // 5 is notice 4 by the rule above.
    const int far = count - 5;
    tab->Table->setCurrentIndex(model->index(far, TNoticeModel::Title));
    tab->Refresh();
    Settle(tab);
    QCOMPARE(tab->Table->currentIndex().row(), far);
    QCOMPARE(model->Value(far, TNoticeModel::Number), notices[4].Number);
}

void TestNoticesTab::pageReader_data() {
    QTest::addColumn<int>("pageRows");
    QTest::addColumn<QList<int>>("pages"); // the rows of each page up to the end
    QTest::newRow("one a page") << 1 << QList<int>{1, 1, 1};
    QTest::newRow("pages of two") << 2 << QList<int>{2, 1};
    // The rows fill the page exactly. The reader must know at once that nothing follows, or the
    // sizes would end with an extra 0.
    QTest::newRow("a page of them all ends") << 3 << QList<int>{3};
    QTest::newRow("a page larger than the rows") << 10 << QList<int>{3};
}

// The reader the tab's worker pages with, without a window: pages go on where the last stopped,
// and the last page knows it is the last (the table asks for no page that would be empty).
void TestNoticesTab::pageReader() {
    QFETCH(int, pageRows);
    QFETCH(QList<int>, pages);
    QVERIFY(FillNoticeStore(Store(), Notices()));
    TStoreConnection connection;
    QString error;
    QVERIFY2(OpenNoticeStore(connection, Store(), true, &error), qPrintable(error));
    QSqlDatabase db = connection.Database();
    TNoticePageReader reader;
    connection.BeforeClose(&reader, [&reader] { reader.Finish(); });
    // The default filter leaves the hidden notice out, so three rows are there to be paged.
    QVERIFY2(reader.Start(db, TNoticeFilter(), TNoticeModel::QueryColumns(), &error),
             qPrintable(error));
    QList<int> sizes;
    QStringList numbers;
    // The cap turns a reader that never reports its end into a failed comparison instead of an
    // endless loop.
    while (reader.HasMore() && sizes.size() < 10) {
        const TNoticePage page = reader.Next(pageRows, &error);
        QCOMPARE(error, QString());
        // The flag on the page and the reader's own state must agree after every page, since the
        // table relies on the former and this loop on the latter.
        QCOMPARE(page.AtEnd, !reader.HasMore());
        sizes << int(page.Rows.size());
        // The rows hold the values in the order of the columns asked for at the start, so the
        // model's column numbers serve as positions.
        for (const QVariantList &row : page.Rows)
            numbers << row.value(TNoticeModel::Number).toString();
    }
    QCOMPARE(sizes, pages);
    QCOMPARE(numbers, Numbered({3, 2, 1}));
    // Asking past the end is allowed and gives an empty page.
    QVERIFY(reader.Next(pageRows, &error).Rows.isEmpty());

    // A statement the store cannot run says why, and leaves nothing to read.
    QVERIFY(!reader.Start(db, TNoticeFilter(), {u"no_such_column"_s}, &error));
    QVERIFY(error.contains(u"no_such_column"_s));
    QVERIFY(!reader.HasMore());
}

// Widgets, the clipboard and key events need a full application object, which this macro creates
// before the tests run.
QTEST_MAIN(TestNoticesTab)
#include "tst_noticestab.moc"
