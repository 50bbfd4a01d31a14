#include "app/mainform.h"

#include "app/desktopnotice.h"
#include "app/noticestab.h"
#include "app/phrasememo.h"

#include "scraper/common/platform.h"
#include "scraper/common/runerror.h"
#include "scraper/common/textutil.h"
#include "scraper/net/netcheck.h"
#include "scraper/run/presets.h"
#include "scraper/search/phraselimits.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalBlocker>
#include <QTextBlock>

namespace foltrin {

namespace {
constexpr QSize DesignSize(889, 535);
// The phrase memo and the log shrink with the window down to this height.
constexpr int MinimumMemoHeight = 80;
// The date format of the pickers, of typed dates and of the dates in settings.ini.
const QString DateFormat = QStringLiteral("dd.MM.yyyy");

// A notice's page in the desktop's browser. Where the platform cannot open links itself (a bare
// window manager, no desktop portal), xdg-open is asked. Only web links are opened: a link is
// taken from the portal's pages, and a file or another scheme would run whatever handles it.
bool OpenInBrowser(const QUrl &url) {
    if (url.scheme() != u"https" && url.scheme() != u"http")
        return false;
    return QDesktopServices::openUrl(url) ||
           QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
}

// What the "Заявки" tab asks of the desktop: the form's own services, or the desktop's defaults.
TNoticesTab::TServices NoticesTabServices(const TFormServices &form, QWidget *window) {
    TNoticesTab::TServices tab;
    tab.StorePath = form.ProgramFolder + QStringLiteral("notices.sqlite");
    tab.Store = TSettings::Load(form.ProgramFolder).Store(form.ProgramFolder);
    tab.OpenUrl = form.OpenUrl ? form.OpenUrl : [errorBox = form.ErrorBox](const QUrl &url) {
        if (!OpenInBrowser(url) && errorBox)
            errorBox(QStringLiteral("Не удалось открыть заявку в браузере: ") + url.toString());
    };
    tab.ChooseExportFile =
        form.ChooseExportFile ? form.ChooseExportFile : [window](const QString &suggested) {
            return QFileDialog::getSaveFileName(window,
                                                QStringLiteral("Сохранить заявки в файл Excel"),
                                                suggested, QStringLiteral("Книга Excel (*.xlsx)"));
        };
    tab.ErrorBox = form.ErrorBox;
    return tab;
}

QFont Tahoma(int pixelHeight) {
    QFont f;
    // Where Tahoma is not installed, a condensed sans comes closest to its width.
    f.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
                   QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Arial")});
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixelHeight);
    return f;
}

// The last line of the start-up message boxes about archives.
QString ExtractHint() {
    return QStringLiteral("Для корректной работы программы извлеките файлы программы из архива в "
                          "отдельную папку. Это можно сделать, кликнув правой кнопкой мыши на "
                          "архиве и выбрав пункт меню \"Извлечь все\"");
}

// What the box at the end of a failed run says: what happened and what to do.
QString FailureText(const RunOutcome &outcome, const QString &logName) {
    QString what = outcome.Text;
    if (what.startsWith(QStringLiteral("ERROR_")))
        what = what.mid(6);
    const QString log =
        logName.isEmpty()
            ? QStringLiteral("Подробности — в логе запуска в папке программы")
            : QStringLiteral("Подробности — в файле %1 в папке программы").arg(logName);
    return QStringLiteral("Сбор данных прерван из-за ошибки:\n") + what + QStringLiteral("\n\n") +
           log +
           QStringLiteral(" (кнопка «Открыть папку»). Если дело в адресе портала, сертификате, "
                          "ключе или фразе-пароле, исправьте их в окне «Настройки...» и нажмите "
                          "«СТАРТ» снова.");
}
} // namespace

TDatePicker::TDatePicker(QWidget *parent) : QDateEdit(parent) {
    setMinimumDate(NullPickerDate());
    setSpecialValueText(QStringLiteral("не задана"));
    setDate(NullPickerDate());
    setCalendarPopup(true);
    // The program's dates read the same whatever the machine's locale, so "15.12.2026" can be
    // typed everywhere.
    setDisplayFormat(DateFormat);
    calendarWidget()->installEventFilter(this);
    // A clear button inside would cut the date at this width.
    setToolTip(QStringLiteral("Дату можно ввести с клавиатуры (15.12.2026); Delete сбрасывает её"));
    connect(this, &QAbstractSpinBox::editingFinished, this, &TDatePicker::TypingFinished);
}

QDate TDatePicker::ParseTyped(const QString &text) {
    static const QRegularExpression date(QStringLiteral("^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})$"));
    const QRegularExpressionMatch m = date.match(text);
    if (!m.hasMatch())
        return QDate();
    return QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
}

void TDatePicker::keyPressEvent(QKeyEvent *event) {
    const QString text = event->text();
    const bool printable = text.size() == 1 && text[0].isPrint() &&
                           !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (event->key() == Qt::Key_Delete) {
        if (!m_typing) {
            Clear();
            return;
        }
        static const QRegularExpression digit(QStringLiteral("\\d"));
        const QString typed = lineEdit()->text();
        if (!typed.contains(digit) || lineEdit()->selectedText() == typed) {
            ClearTyped();
            return;
        }
        // A single character deleted inside a typed date makes another date ("16.12" became
        // "6.12", the 6th) without a word: only a part the user has marked is deleted.
        if (lineEdit()->hasSelectedText())
            QAbstractSpinBox::keyPressEvent(event);
        return;
    }
    // The date edit's own typing works section by section and refuses a whole date typed over
    // "не задана"; a date typed over the whole text is read as a whole instead.
    if (printable && !m_typing &&
        (lineEdit()->text() == specialValueText() ||
         lineEdit()->selectedText() == lineEdit()->text())) {
        m_typing = true;
        m_beforeTyping = date();
        {
            const QSignalBlocker quiet(this);
            setDate(NullPickerDate());
        }
        lineEdit()->clear();
    }
    if (m_typing) {
        switch (event->key()) {
        case Qt::Key_Escape:
            lineEdit()->clear(); // no date: the day before comes back
            TypingFinished();
            return;
        case Qt::Key_Backspace:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
            QAbstractSpinBox::keyPressEvent(event);
            return;
        default:
            if (printable) {
                QAbstractSpinBox::keyPressEvent(event);
                return;
            }
        }
    }
    QDateEdit::keyPressEvent(event);
}

QValidator::State TDatePicker::validate(QString &input, int &pos) const {
    if (!m_typing || input == specialValueText())
        return QDateEdit::validate(input, pos);
    static const QRegularExpression partial(
        QStringLiteral("^\\d{0,2}(\\.\\d{0,2}(\\.\\d{0,4})?)?$"));
    if (!partial.match(input).hasMatch())
        return QValidator::Invalid;
    const QDate typed = ParseTyped(input);
    return typed.isValid() && typed > minimumDate() && typed <= maximumDate()
               ? QValidator::Acceptable
               : QValidator::Intermediate;
}

QDateTime TDatePicker::dateTimeFromText(const QString &text) const {
    if (!m_typing || text == specialValueText())
        return QDateEdit::dateTimeFromText(text);
    return QDateTime(ParseTyped(text), QTime(0, 0));
}

void TDatePicker::TypingFinished() {
    if (!m_typing)
        return;
    m_typing = false;
    // Text that is no date leaves the day that was shown before.
    if (!IsSet() && m_beforeTyping.isValid())
        setDate(m_beforeTyping);
    m_beforeTyping = QDate();
    // "1.2.2026" is shown as every other date is.
    lineEdit()->setText(IsSet() ? textFromDateTime(dateTime()) : specialValueText());
}

void TDatePicker::ClearTyped() {
    m_beforeTyping = NullPickerDate();
    lineEdit()->clear();
    TypingFinished();
}

void TDatePicker::fixup(QString &input) const {
    // The date edit would complete a half-typed date with parts of the old one.
    if (!m_typing)
        QDateEdit::fixup(input);
}

bool TDatePicker::eventFilter(QObject *watched, QEvent *event) {
    // A picker that is not set opens its calendar on today, not in 1899: today's page, with
    // today marked, so that the keys move from today. Marking it picks nothing: the date is set
    // only when the user chooses a day.
    if (watched == calendarWidget() && event->type() == QEvent::Show && !IsSet()) {
        const QSignalBlocker quiet(calendarWidget());
        calendarWidget()->setSelectedDate(QDate::currentDate());
    }
    return QDateEdit::eventFilter(watched, event);
}

bool TDatePicker::focusNextPrevChild(bool next) {
    // "не задана" and a date being typed have no sections to step through: Tab leaves the field
    // (a typed date is taken as the field loses the focus).
    if (!IsSet() || m_typing)
        return QWidget::focusNextPrevChild(next);
    return QDateEdit::focusNextPrevChild(next);
}

TMainForm::TMainForm(TFormServices services) : m_services(std::move(services)) {
    setWindowTitle(QStringLiteral("Парсер Фолтрин"));
    setFont(Tahoma(11));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    resize(DesignSize);

    CreateLabels();
    CreateMemos();
    CreateLogTabs();
    CreateButtons();
    CreateRunInputs();
    PlaceControls();
    SetTabOrder();
    ConnectControls();

    setMinimumSize(MinimumUnclippedSize());
    LoadUiState();
    FormCreate();
}

void TMainForm::CreateLabels() {
    const auto label = [this](const QString &text) { return new QLabel(text, this); };
    Label1 = label(QStringLiteral("Фразы для поиска"));
    Label7 = label(QStringLiteral("Из файла..."));
    Label7->setStyleSheet(QStringLiteral("color: blue; font-weight: bold;"));
    Label7->setCursor(Qt::PointingHandCursor);
    Label7->installEventFilter(this);
    Label5 = label(QStringLiteral("Дата публикации, от:"));
    Label2 = label(QStringLiteral("Дата публикации, до:"));
    Label6 = label(QStringLiteral("Дата обновления, от:"));
    Label4 = label(QStringLiteral("Интервал между запросами, с:"));
    StatusLabel = new QLabel(this);
    StatusLabel->setTextFormat(Qt::PlainText);
}

void TMainForm::CreateMemos() {
    const auto setUp = [this](QPlainTextEdit *m) {
        m->setLineWrapMode(QPlainTextEdit::NoWrap);
        m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m->installEventFilter(this);
        return m;
    };
    KeysMemo = setUp(new TPhraseMemo(this));
    KeysMemo->setPlainText(DefaultPhrases().join(u'\n'));
    LogsMemo = setUp(new QPlainTextEdit(this));
    // The run writes the log, the user only reads and copies it; an editable log also took the
    // middle-click's paste, which dies in Qt 6.4 when nothing is selected.
    LogsMemo->setReadOnly(true);
    LogsMemo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // An error line is read to its end, not cut at the right edge.
    LogsMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    LogsMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void TMainForm::CreateLogTabs() {
    LogTabs = new QTabWidget(this);
    LogTabs->setDocumentMode(true);
    LogTabs->addTab(LogsMemo, QStringLiteral("Логи"));
    NoticesTab = new TNoticesTab(NoticesTabServices(m_services, this), LogTabs);
    LogTabs->addTab(NoticesTab, QStringLiteral("Заявки"));
    m_notice = new TDesktopNotice(this);
    connect(m_notice, &TDesktopNotice::Clicked, this, &TMainForm::ShowNewNotices);
}

void TMainForm::CreateButtons() {
    StartButton = new QPushButton(QStringLiteral("СТАРТ"), this);
    StartButton->setFont(Tahoma(19));
    PauseButton = new QPushButton(QStringLiteral("пауза"), this);
    // Pressed down while the run is held; the caption stays.
    PauseButton->setCheckable(true);
    StopButton = new QPushButton(QStringLiteral("стоп"), this);
    SettingsButton = new QPushButton(QStringLiteral("Настройки..."), this);
    OpenFolderButton = new QPushButton(QStringLiteral("Открыть папку"), this);
    OpenFolderButton->setToolTip(QDir::toNativeSeparators(m_services.ProgramFolder));
}

void TMainForm::CreateRunInputs() {
    DatePublishedPicker = new TDatePicker(this);
    DatePublished2Picker = new TDatePicker(this);
    DateUpdatedPicker = new TDatePicker(this);
    IncludeFinishedCheckBox =
        new QCheckBox(QStringLiteral("Включить завершенные и отмененные закупки"), this);
    OnlyNewCheckBox = new QCheckBox(QStringLiteral("Только новые"), this);
    IntervalSpinEdit = new QSpinBox(this);
    IntervalSpinEdit->setRange(0, std::numeric_limits<int>::max());
    ProgressBar = new QProgressBar(this);
    // The whole run, in thousandths, with its text ("фраза 2 из 5 · заявка 3 из 12") on it.
    ProgressBar->setRange(0, 1000);
    ProgressBar->setValue(0);
    ProgressBar->setFormat(QString());
    ProgressBar->setAlignment(Qt::AlignCenter);
    ProgressBar->setStyleSheet(
        QStringLiteral("QProgressBar { border: none; background: palette(button); }"
                       "QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
                       "stop:0 rgb(0,128,0), stop:1 rgb(192,220,192)); }"));
    CmdLineAutoStartTimer = new QTimer(this);
    CmdLineAutoStartTimer->setInterval(1000);
    CmdLineAutoStartTimer->setSingleShot(true);
}

void TMainForm::PlaceControls() {
    // The design: left, top, width, height and the edges each control keeps its distance to.
    enum : int { L = 1, T = 2, R = 4, B = 8 };
    const struct {
        QWidget *Widget;
        QRect Rect;
        int Anchors;
    } design[] = {
        {Label1, {8, 8, 93, 13}, L | T},
        {Label7, {201, 8, 62, 13}, L | T},
        {KeysMemo, {7, 27, 278, 391}, L | T | B},
        // The tabs' titles stand where the log's caption stood, the log itself under them.
        {LogTabs, {291, 8, 590, 410}, L | T | R | B},
        {StartButton, {8, 424, 205, 46}, L | B},
        {PauseButton, {219, 424, 66, 20}, L | B},
        {StopButton, {219, 450, 66, 20}, L | B},
        {Label5, {294, 428, 112, 13}, L | B},
        {Label2, {294, 453, 113, 13}, L | B},
        {Label6, {294, 478, 112, 13}, L | B},
        {DatePublishedPicker, {412, 424, 93, 21}, L | B},
        {DatePublished2Picker, {411, 449, 93, 21}, L | B},
        {DateUpdatedPicker, {412, 474, 93, 21}, L | B},
        {IncludeFinishedCheckBox, {516, 427, 269, 17}, L | B},
        {OnlyNewCheckBox, {516, 452, 269, 17}, L | B},
        {Label4, {8, 479, 156, 13}, L | B},
        {IntervalSpinEdit, {170, 476, 43, 21}, L | B},
        {SettingsButton, {516, 474, 110, 21}, L | B},
        {OpenFolderButton, {632, 474, 110, 21}, L | B},
        {ProgressBar, {0, 498, 889, 17}, L | R | B},
        {StatusLabel, {4, 516, 881, 18}, L | R | B}, // the bottom line
    };
    for (const auto &d : design) {
        QRect rect = d.Rect;
        // A label wider than its design box with this font grows instead of cutting its text.
        if (qobject_cast<QLabel *>(d.Widget) || qobject_cast<QCheckBox *>(d.Widget))
            rect.setWidth(qMax(rect.width(), d.Widget->sizeHint().width()));
        d.Widget->setGeometry(rect);
        m_anchored.append({d.Widget, rect, bool(d.Anchors & L), bool(d.Anchors & T),
                           bool(d.Anchors & R), bool(d.Anchors & B)});
    }
}

void TMainForm::SetTabOrder() {
    // Tab order: StartButton, KeysMemo, DatePublishedPicker, DateUpdatedPicker, the check boxes,
    // PauseButton, StopButton, LogsMemo, IntervalSpinEdit, DatePublished2Picker.
    const QList<QWidget *> tabOrder{StartButton,
                                    KeysMemo,
                                    DatePublishedPicker,
                                    DateUpdatedPicker,
                                    IncludeFinishedCheckBox,
                                    OnlyNewCheckBox,
                                    SettingsButton,
                                    OpenFolderButton,
                                    PauseButton,
                                    StopButton,
                                    LogsMemo,
                                    IntervalSpinEdit,
                                    DatePublished2Picker};
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    for (QLabel *l : {Label1, Label7, Label5, Label2, Label6, Label4, StatusLabel})
        l->setFocusPolicy(Qt::NoFocus);
    ProgressBar->setFocusPolicy(Qt::NoFocus);
}

void TMainForm::ConnectControls() {
    connect(StartButton, &QPushButton::clicked, this, &TMainForm::StartButtonClick);
    connect(PauseButton, &QPushButton::clicked, this, &TMainForm::PauseButtonClick);
    connect(StopButton, &QPushButton::clicked, this, &TMainForm::StopButtonClick);
    connect(SettingsButton, &QPushButton::clicked, this, &TMainForm::SettingsButtonClick);
    connect(OpenFolderButton, &QPushButton::clicked, this, &TMainForm::OpenFolderButtonClick);
    connect(CmdLineAutoStartTimer, &QTimer::timeout, this, &TMainForm::CmdLineAutoStartTimerTimer);
}

QSize TMainForm::MinimumUnclippedSize() const {
    // Controls that keep their distance to the left edge must fit whole; the ones that stretch
    // keep some room; the memos keep a few lines.
    int width = 0;
    for (const Anchored &a : m_anchored) {
        if (!a.Right)
            width = qMax(width, a.Design.right() + 1 + 8);
        else if (a.Left && a.Design.width() < DesignSize.width())
            width = qMax(width, a.Design.left() + 200 + 8);
    }
    return QSize(width, DesignSize.height() - (KeysMemo->height() - MinimumMemoHeight));
}

void TMainForm::LoadUiState() {
    QSettings ini(m_services.ProgramFolder + QStringLiteral("settings.ini"), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("ui"));
    bool ok = false;
    const int interval = ini.value(QStringLiteral("interval")).toInt(&ok);
    if (ok)
        IntervalSpinEdit->setValue(interval);
    IncludeFinishedCheckBox->setChecked(ini.value(QStringLiteral("include_finished")).toBool());
    OnlyNewCheckBox->setChecked(ini.value(QStringLiteral("only_new")).toBool());
    const std::pair<TDatePicker *, QString> dates[] = {
        {DatePublishedPicker, QStringLiteral("published_from")},
        {DatePublished2Picker, QStringLiteral("published_to")},
        {DateUpdatedPicker, QStringLiteral("updated_from")}};
    for (const auto &[picker, key] : dates) {
        const QDate date = TDatePicker::ParseTyped(ini.value(key).toString());
        if (date.isValid() && date > NullPickerDate())
            picker->setDate(date);
    }
    const QByteArray geometry = ini.value(QStringLiteral("geometry")).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
}

void TMainForm::SaveUiState() const {
    QSettings ini(m_services.ProgramFolder + QStringLiteral("settings.ini"), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("ui"));
    if (!m_presetInterval)
        ini.setValue(QStringLiteral("interval"), IntervalSpinEdit->value());
    ini.setValue(QStringLiteral("include_finished"), IncludeFinishedCheckBox->isChecked());
    ini.setValue(QStringLiteral("only_new"), OnlyNewCheckBox->isChecked());
    const auto text = [](const TDatePicker *p) {
        return p->IsSet() ? p->date().toString(DateFormat) : QString(); // empty: "не задана"
    };
    if (!m_presetDate)
        ini.setValue(QStringLiteral("published_from"), text(DatePublishedPicker));
    ini.setValue(QStringLiteral("published_to"), text(DatePublished2Picker));
    ini.setValue(QStringLiteral("updated_from"), text(DateUpdatedPicker));
    ini.setValue(QStringLiteral("geometry"), saveGeometry());
    // A folder the user cannot write to loses only the window's state; keys.txt reports it.
    ini.sync();
}

// CurrentScraper, destroyed with the window, stops its run and waits for its end steps.
TMainForm::~TMainForm() = default;

void TMainForm::resizeEvent(QResizeEvent *event) {
    const int dx = width() - DesignSize.width();
    const int dy = height() - DesignSize.height();
    for (const Anchored &a : m_anchored) {
        QRect r = a.Design;
        if (a.Right && a.Left)
            r.setWidth(r.width() + dx);
        else if (a.Right)
            r.translate(dx, 0);
        if (a.Bottom && a.Top)
            r.setHeight(r.height() + dy);
        else if (a.Bottom)
            r.translate(0, dy);
        a.Widget->setGeometry(r);
    }
    QWidget::resizeEvent(event);
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event) {
    if (watched == Label7 && event->type() == QEvent::MouseButtonRelease) {
        Label7Click();
        return true;
    }
    if ((watched == KeysMemo || watched == LogsMemo) && event->type() == QEvent::KeyPress) {
        // Ctrl+A selects all, whatever other modifiers are held.
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_A && (key->modifiers() & Qt::ControlModifier)) {
            static_cast<QPlainTextEdit *>(watched)->selectAll();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TMainForm::FormCreate() {
    const QStringList &args = m_services.Arguments;
    m_startedFromCommandLine = !args.isEmpty();
    if (!m_startedFromCommandLine)
        return;
    for (const QString &arg : args) {
        const TPresetArgument preset = ReadPresetArgument(arg, QDate::currentDate());
        if (!preset.Error.isEmpty()) {
            // The remaining arguments are not looked at and nothing starts by itself.
            m_services.ErrorBox(preset.Error);
            return;
        }
        if (preset.Kind == TPresetArgument::PublishedFrom) {
            m_presetDate = true;
            DatePublishedPicker->setDate(preset.Date);
            LogsMemo->appendPlainText(QStringLiteral("Установлена дата публикации ") +
                                      ShortDate(DatePublishedPicker->date()));
        } else if (preset.Kind == TPresetArgument::Interval) {
            m_presetInterval = true;
            IntervalSpinEdit->setValue(preset.Seconds); // the box raises a negative value to 0
            LogsMemo->appendPlainText(QStringLiteral("Установлен интервал ") +
                                      QString::number(IntervalSpinEdit->value()));
        }
    }
    CmdLineAutoStartTimer->start();
}

void TMainForm::CmdLineAutoStartTimerTimer() {
    CmdLineAutoStartTimer->stop();
    StartButtonClick();
}

void TMainForm::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TMainForm::FormShow() {
    const QString &folder = m_services.ProgramFolder;
    const QString hint = ExtractHint();
    QString failed;
    if (folder.contains(QStringLiteral("Rar$")))
        failed = QStringLiteral("Вы запустили программу изнутри архива!\r\n") + hint;
    else if (folder.contains(QStringLiteral("/Temp/"), Qt::CaseInsensitive))
        failed = QStringLiteral("Программа запущена из временной папки!\r\n"
                                "Скорее всего, Вы запустили программу изнутри архива.\r\n") +
                 hint;
    if (!failed.isEmpty()) {
        CmdLineAutoStartTimer->stop();
        m_services.MessageBox(QStringLiteral("Внимание!"), failed);
        m_services.Quit();
        return;
    }

    LogsMemo->appendPlainText(QStringLiteral("Задайте список фраз и нажмите кнопку <СТАРТ>."));
    const QString keys = folder + QStringLiteral("keys.txt");
    if (QFileInfo::exists(keys))
        LoadPhrases(keys);
    // A first start has neither the certificate pair nor the portal address: the user sets them
    // up in the settings dialog, and an unattended start waits for that.
    if (!CheckSetup(TSettings::Load(folder)))
        CmdLineAutoStartTimer->stop();
}

bool TMainForm::CheckSetup(const TSettings &settings) {
    const QString &folder = m_services.ProgramFolder;
    m_certificates = FindCertificateFiles(QDir::currentPath(), folder);
    QStringList missing;
    if (!m_certificates.Found()) {
        // What the TLS client needs here: the installation's client certificate and its key.
        m_services.MessageBox(
            QStringLiteral("Внимание!"),
            QStringLiteral("Программа не обнаружила необходимые для работы файлы!\r\n") +
                QStringLiteral("Файлы %1 и %2 (сертификат и ключ) не найдены вместе ни в одной "
                               "из папок:\r\n")
                    .arg(TCertificateFiles::CertName(), TCertificateFiles::KeyName()) +
                QDir::toNativeSeparators(m_certificates.Searched.join(QStringLiteral("\r\n"))) +
                QStringLiteral("\r\nВыберите их в окне «Настройки...»: программа скопирует их в "
                               "папку программы."));
        missing << QStringLiteral("Выберите сертификат и ключ кнопкой «Выбрать сертификат и "
                                  "ключ...».");
    }
    if (settings.PortalOrigin.isEmpty()) {
        missing << QStringLiteral("Задайте адрес портала: без него сбор не запустится.");
    } else if (QString error = CheckPortalOrigin(settings.PortalOrigin); !error.isEmpty()) {
        error[0] = error[0].toUpper();
        missing << QStringLiteral("Исправьте адрес портала. ") + error + u'.';
    }
    if (missing.isEmpty())
        return true;
    OpenSettings(missing.join(u' '));
    return false;
}

void TMainForm::OpenSettings(const QString &reason) {
    if (m_settingsDialog) {
        m_settingsDialog->SetReason(reason);
        m_settingsDialog->raise();
        m_settingsDialog->activateWindow();
        return;
    }
    auto *dialog = new TSettingsDialog(m_services.ProgramFolder, IntervalSpinEdit->value(),
                                       m_services.ChooseSettingsFile, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->SetReason(reason);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        if (dialog->IntervalSeconds() != IntervalSpinEdit->value()) {
            IntervalSpinEdit->setValue(dialog->IntervalSeconds());
            m_presetInterval = false; // the user's own choice now, remembered at close
        }
        LogsMemo->appendPlainText(QStringLiteral("Настройки сохранены, они действуют со "
                                                 "следующего запуска."));
    });
    m_settingsDialog = dialog;
    // Window-modal and without a nested event loop: the window stays responsive to its run.
    dialog->open();
}

void TMainForm::SettingsButtonClick() {
    OpenSettings(QString());
}

void TMainForm::OpenFolderButtonClick() {
    m_services.OpenFolder(m_services.ProgramFolder);
}

void TMainForm::LoadPhrases(const QString &path) {
    try {
        // A file of megabytes is no phrase list; refused before it floods the window.
        const TTextFile file = ReadPhraseFile(path);
        KeysMemo->setPlainText(file.Text);
        if (path == m_services.ProgramFolder + QStringLiteral("keys.txt")) {
            // Kept as the memo shows it, so that closing compares like with like.
            m_keysFile = file;
            m_keysFile.Text = KeysMemo->toPlainText();
        }
    } catch (const RunError &e) {
        m_services.ErrorBox(e.Message());
    }
}

void TMainForm::Label7Click() {
    // The phrase list is the run's input: it is not swapped while a run goes.
    if (m_running)
        return;
    const QString path = m_services.ChooseFile();
    if (path.isEmpty())
        return;
    KeysMemo->clear();
    LoadPhrases(path);
    // The focus moves to "СТАРТ" only when it can take it: during a run it is locked.
    if (!KeysMemo->toPlainText().isEmpty() && StartButton->isEnabled())
        StartButton->setFocus();
}

void TMainForm::FormClose() {
    SaveUiState();
    SavePhrases();
}

void TMainForm::SavePhrases() {
    const QString text = KeysMemo->toPlainText();
    if (Trim(text).isEmpty())
        return;
    // A list nobody changed is not rewritten: the file keeps its bytes and its encoding.
    if (text == m_keysFile.Text)
        return;
    TTextFile file = m_keysFile;
    file.Text = text;
    try {
        WriteTextFile(m_services.ProgramFolder + QStringLiteral("keys.txt"), file);
        m_keysFile.Text = text; // on disk now: a close without changes leaves it
    } catch (const RunError &e) {
        m_services.ErrorBox(e.Message());
    }
}

void TMainForm::closeEvent(QCloseEvent *event) {
    if (m_running) {
        // The run still runs its end steps (file closed, log complete); the window goes, and
        // the program with it, as soon as the run has ended. Nothing here waits for the run.
        m_closeRequested = true;
        CurrentScraper->RequestStop();
        hide();
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

RunInputs TMainForm::TakeRunInputs(const TSettings &settings) const {
    RunInputs in;
    in.ProgramFolder = m_services.ProgramFolder;
    in.Settings = settings;
    // The phrase list's lines; a final empty line does not count.
    const QTextDocument *document = KeysMemo->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block == document->lastBlock() && block.text().isEmpty())
            break;
        in.PhraseLines << block.text();
    }
    in.IncludeFinished = IncludeFinishedCheckBox->isChecked();
    in.OnlyNew = OnlyNewCheckBox->isChecked();
    const auto picked = [](const TDatePicker *p) { return p->IsSet() ? p->date() : QDate(); };
    in.DatePublished = picked(DatePublishedPicker);
    in.DatePublished2 = picked(DatePublished2Picker);
    in.DateUpdated = picked(DateUpdatedPicker);
    in.StartedFromCommandLine = m_startedFromCommandLine;
    in.Certificates = m_certificates;
    in.IntervalSeconds = IntervalSpinEdit->value();
    return in;
}

void TMainForm::StartButtonClick() {
    LogsMemo->clear();
    if (Trim(KeysMemo->toPlainText()).isEmpty()) {
        for (const QString &line : BlankPhraseListLines())
            LogsMemo->appendPlainText(line);
        return;
    }
    if (m_running)
        return;
    // Saved at every start, not only at close: the phrases typed since the window opened are not
    // lost with it if the program dies during the run.
    SavePhrases();
    // Read afresh at every start: settings.ini edited while the window is open counts from the
    // next run, and so do certificate files put in place meanwhile.
    const TSettings settings = TSettings::Load(m_services.ProgramFolder);
    if (!CheckSetup(settings)) {
        LogsMemo->appendPlainText(QStringLiteral("Сбор не запущен: не хватает настроек."));
        return;
    }
    // Locked at once, so that nothing changes between taking the inputs and the run's start.
    SetLocked(true);
    StatusLabel->clear();
    StatusLabel->setToolTip(QString());
    CurrentScraper = std::make_unique<TScraper>(TakeRunInputs(settings));
    m_running = true;
    ConnectRun(CurrentScraper.get());
    CurrentScraper->start();
}

void TMainForm::ConnectRun(TScraper *scraper) {
    // Queued even when emitted on this thread: a pause or stop note is said here while earlier
    // lines of the run still wait in the queue, and must be shown after them, not before them or
    // wiped by the clear at the run's start.
    connect(
        scraper, &TScraper::LogLine, this,
        [this](const QString &line) { LogsMemo->appendPlainText(line); }, Qt::QueuedConnection);
    connect(scraper, &TScraper::Progress, this, &TMainForm::ShowProgress, Qt::QueuedConnection);
    connect(scraper, &TScraper::WholeProgress, this, &TMainForm::ShowWholeProgress,
            Qt::QueuedConnection);
    connect(
        scraper, &TScraper::RunningChanged, this,
        [this](bool running) {
            if (running)
                LogsMemo->clear();
            SetLocked(running);
        },
        Qt::QueuedConnection);
    connect(scraper, &TScraper::OpenFileRequested, this,
            [this](const QString &path) { m_services.OpenFile(path); });
    connect(scraper, &TScraper::Ended, this, &TMainForm::RunEnded);
    connect(IntervalSpinEdit, &QSpinBox::valueChanged, scraper, &TScraper::SetIntervalSeconds);
}

void TMainForm::RunEnded(const RunOutcome &outcome) {
    m_running = false;
    PauseButton->setChecked(false);
    if (outcome.Result == RunOutcome::Busy) {
        // Another run (a nightly foltrin-cli) holds the program folder: nothing was started.
        SetLocked(false);
        m_services.MessageBox(QStringLiteral("Внимание!"), outcome.Text);
    } else {
        QString status = outcome.Tally.SummaryLine();
        if (outcome.Result == RunOutcome::Stopped)
            status = QStringLiteral("Работа остановлена. ") + status;
        else if (outcome.Result == RunOutcome::Failed)
            status = QStringLiteral("Сбор прерван из-за ошибки. ") + status;
        StatusLabel->setText(status);
        StatusLabel->setToolTip(status); // the whole line where the window is narrow
        // A normal end or a stop says enough in the log and the line above; a failure is told
        // in a box, unless the window is closing anyway.
        if (outcome.Result == RunOutcome::Failed && !m_closeRequested)
            m_services.ErrorBox(FailureText(outcome, outcome.LogName));
    }
    // The run's notices are in the store now: a tab in view shows them at once, a hidden one
    // reads them when it is shown.
    if (NoticesTab->isVisible())
        NoticesTab->Refresh();
    if (outcome.Result != RunOutcome::Busy && outcome.NewNotices > 0 && !m_closeRequested) {
        m_noticeRun = outcome.LogName;
        m_notice->Show(QStringLiteral("Фолтрин: новых заявок %1").arg(outcome.NewNotices),
                       QStringLiteral("Сбор завершён. Нажмите, чтобы увидеть новые заявки во "
                                      "вкладке «Заявки»."));
    }
    Q_EMIT RunFinished();
    if (m_closeRequested) {
        close();
        m_services.Quit();
    }
}

void TMainForm::ShowNewNotices() {
    NoticesTab->ShowRun(m_noticeRun);
    LogTabs->setCurrentWidget(NoticesTab);
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TMainForm::SetLocked(bool locked) {
    for (QWidget *w : std::initializer_list<QWidget *>{
             KeysMemo, StartButton, DatePublishedPicker, DatePublished2Picker, DateUpdatedPicker,
             IncludeFinishedCheckBox, OnlyNewCheckBox, Label7, SettingsButton})
        w->setEnabled(!locked);
}

void TMainForm::ShowProgress(int, int, const QString &hint) {
    // The current list's count; the bar itself shows the whole run.
    ProgressBar->setToolTip(hint);
}

void TMainForm::ShowWholeProgress(int permille, const QString &text) {
    ProgressBar->setValue(permille);
    ProgressBar->setFormat(text);
}

void TMainForm::PauseButtonClick() {
    if (!m_running) {
        PauseButton->setChecked(false); // a click has pressed it down
        return;
    }
    if (CurrentScraper->IsHeld()) {
        CurrentScraper->Release();
        CurrentScraper->Note(QStringLiteral("Отключаем паузу, продолжаем работу"));
    } else {
        CurrentScraper->Hold();
        CurrentScraper->Note(QStringLiteral("Включаем паузу"));
    }
    PauseButton->setChecked(CurrentScraper->IsHeld());
}

void TMainForm::StopButtonClick() {
    if (!m_running)
        return;
    // A held run is let go by the stop itself.
    CurrentScraper->RequestStop();
    PauseButton->setChecked(false);
    CurrentScraper->Note(QStringLiteral("Останавливаем работу"));
    ShowWholeProgress(0, QString());
}

} // namespace foltrin
