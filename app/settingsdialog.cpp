/*
 * Builds the settings form from what the settings file holds and, on Save, checks the fields in
 * order and writes them back. The certificate pair goes another way: choosing it copies both files
 * into the program folder at once, before Save and regardless of Cancel. The pair's status is
 * worked out afresh when the dialog opens, when the pass phrase field changes and after a copy. It
 * informs but does not hold up saving. The widgets must all exist before they are laid out, and
 * the first status check comes last, since it reads one of them and writes to another.
 */
#include "app/settingsdialog.h"

#include "scraper/net/clientcert.h"
#include "scraper/net/netcheck.h"
#include "scraper/notices/layout.h"
#include "scraper/run/appfolders.h"
#include "scraper/run/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QSaveFile>
#include <QVBoxLayout>

#include <limits>

namespace foltrin {

namespace {
// A PEM certificate or key is a few kilobytes; a file this big was chosen by mistake.
constexpr qint64 MaxPemSize = 1 << 20;

// Fills bytes and returns an empty string, or returns the text to show and leaves bytes as they
// were. The size is looked at before anything is read, so a huge file chosen by mistake is not
// pulled into memory.
QString ReadPem(const QString &path, QByteArray &bytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Не удалось прочитать файл %1.").arg(QDir::toNativeSeparators(path));
    // Exactly 1 << 20 = 1048576 bytes still passes; one byte more is refused.
    if (file.size() > MaxPemSize)
        return QStringLiteral("Файл %1 слишком велик для сертификата или ключа.")
            .arg(QDir::toNativeSeparators(path));
    bytes = file.readAll();
    return QString();
}

// Canonical paths resolve symbolic links and "..", so two spellings of one folder compare equal. A
// path that does not exist has an empty canonical path, so two missing folders would compare equal
// too.
bool IsSameFolder(const QString &a, const QString &b) {
    return QFileInfo(a).canonicalFilePath() == QFileInfo(b).canonicalFilePath();
}

// The settings the environment sets win over settings.ini: the dialog says which.
const char *const EnvironmentNames[] = {"FOLTRIN_PORTAL_ORIGIN", "FOLTRIN_LAYOUT",
                                        "FOLTRIN_CA_FILE", "FOLTRIN_TLS_KEY_PASSPHRASE"};

// The row has no parent yet: the form layout it is added to hands it, with the edit and the
// button, to the dialog. Stretch 1 gives all spare width to the edit.
QWidget *WithButton(QLineEdit *edit, QPushButton *button) {
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit, 1);
    layout->addWidget(button);
    return row;
}

// Plain text is set because these labels show paths and error texts: Qt's automatic detection
// could take a "<" in them for markup.
QLabel *Note() {
    auto *label = new QLabel;
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}
} // namespace

QString CopyCertificatePair(const QString &certFile, const QString &keyFile,
                            const QString &programFolder) {
    QByteArray cert, key;
    if (QString error = ReadPem(certFile, cert); !error.isEmpty())
        return error;
    if (QString error = ReadPem(keyFile, key); !error.isEmpty())
        return error;
    // The names are joined on with no separator added, so programFolder has to come with its
    // trailing slash. The pairs hold references to cert and key, which must outlive this array.
    const std::pair<QString, const QByteArray &> targets[] = {
        {programFolder + TCertificateFiles::CertName(), cert},
        {programFolder + TCertificateFiles::KeyName(), key}};
    for (const auto &[path, bytes] : targets) {
        // QSaveFile writes to a temporary file and puts it in place on commit, so a failed open,
        // write or commit leaves the file that was there before untouched. A short write counts as
        // a failure as well.
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
            return QStringLiteral("Не удалось записать файл %1.")
                .arg(QDir::toNativeSeparators(path));
    }
    // The key is for this user's eyes only.
    QFile::setPermissions(programFolder + TCertificateFiles::KeyName(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return QString();
}

TSettingsDialog::TSettingsDialog(const QString &programFolder, int intervalSeconds,
                                 ChooseFileFunction chooseFile, QWidget *parent)
    : QDialog(parent), m_folder(programFolder), m_chooseFile(std::move(chooseFile)) {
    setWindowTitle(QStringLiteral("Настройки"));
    setMinimumWidth(560);
    const TSettingsFileValues values = TSettingsFileValues::Read(m_folder);

    ReasonLabel = Note();
    ReasonLabel->setStyleSheet(QStringLiteral("font-weight: bold;"));
    // An explicit hide keeps the label hidden when the dialog itself is shown; SetReason brings it
    // up.
    ReasonLabel->hide();
    CreatePortalFields(values);
    CreateCertificateFields(values);
    IntervalSpin = new QSpinBox;
    // The range has to be set before the value: a spin box stops at 99 by default, so an interval
    // of 120 would be cut to 99.
    IntervalSpin->setRange(0, std::numeric_limits<int>::max());
    IntervalSpin->setValue(intervalSeconds);
    CreateNotesAndButtons();
    LayOut();

    // Waits until the widgets are made: it reads PassPhraseEdit and writes to CertificateStatus.
    CheckCertificates();
}

void TSettingsDialog::CreatePortalFields(const TSettingsFileValues &values) {
    OriginEdit = new QLineEdit(values.PortalOrigin);
    OriginEdit->setPlaceholderText(QStringLiteral("https://адрес-портала"));

    LayoutEdit = new QLineEdit(values.Layout);
    LayoutEdit->setPlaceholderText(QStringLiteral("пусто: разметка 2026; classic; или файл"));
    LayoutFileButton = new QPushButton(QStringLiteral("Файл..."));
    connect(LayoutFileButton, &QPushButton::clicked, this, [this] {
        const QString path = m_chooseFile(QStringLiteral("Файл разметки страниц"),
                                          QStringLiteral("Разметка (*.json);;Все файлы (*)"));
        // An empty path means the choice was cancelled, and what was typed stays.
        if (!path.isEmpty())
            LayoutEdit->setText(QDir::toNativeSeparators(path));
    });

    CaFileEdit = new QLineEdit(values.CaFile);
    CaFileEdit->setPlaceholderText(QStringLiteral("пусто: системные и встроенный"));
    CaFileButton = new QPushButton(QStringLiteral("Файл..."));
    connect(CaFileButton, &QPushButton::clicked, this, [this] {
        const QString path =
            m_chooseFile(QStringLiteral("Файл центров сертификации"),
                         QStringLiteral("Сертификаты PEM (*.pem *.crt);;Все файлы (*)"));
        if (!path.isEmpty())
            CaFileEdit->setText(QDir::toNativeSeparators(path));
    });
}

void TSettingsDialog::CreateCertificateFields(const TSettingsFileValues &values) {
    CertificateButton = new QPushButton(QStringLiteral("Выбрать сертификат и ключ..."));
    connect(CertificateButton, &QPushButton::clicked, this,
            &TSettingsDialog::ChooseCertificatePair);
    CertificateStatus = Note();

    PassPhraseEdit = new QLineEdit(values.TlsKeyPassPhrase);
    PassPhraseEdit->setEchoMode(QLineEdit::Password);
    PassPhraseEdit->setPlaceholderText(QStringLiteral("по умолчанию"));
    // The lambda drops the signal's text on purpose: connected directly, the new pass phrase would
    // arrive as the before argument and be shown in the status label. The field got its first
    // value in its constructor, so this does not fire while the dialog is being built.
    connect(PassPhraseEdit, &QLineEdit::textChanged, this, [this] { CheckCertificates(); });
}

void TSettingsDialog::CreateNotesAndButtons() {
    EnvironmentLabel = Note();
    QStringList overriding;
    for (const char *name : EnvironmentNames) {
        // A variable set to an empty value counts as set here, just as in PassPhrase and accept.
        if (qEnvironmentVariableIsSet(name))
            overriding << QString::fromLatin1(name);
    }
    EnvironmentLabel->setText(
        QStringLiteral("Заданы переменные окружения %1: их значения важнее записанных здесь.")
            .arg(overriding.join(QStringLiteral(", "))));
    EnvironmentLabel->setVisible(!overriding.isEmpty());

    ErrorLabel = Note();
    ErrorLabel->setStyleSheet(QStringLiteral("color: #b00000;"));
    ErrorLabel->hide();

    Buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    Buttons->button(QDialogButtonBox::Save)->setText(QStringLiteral("Сохранить"));
    Buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(Buttons, &QDialogButtonBox::accepted, this, &TSettingsDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &TSettingsDialog::reject);
}

void TSettingsDialog::LayOut() {
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Адрес портала:"), OriginEdit);
    form->addRow(QStringLiteral("Разметка страниц:"), WithButton(LayoutEdit, LayoutFileButton));
    form->addRow(QStringLiteral("Файл центров сертификации:"),
                 WithButton(CaFileEdit, CaFileButton));
    form->addRow(QStringLiteral("Сертификат и ключ:"), CertificateButton);
    form->addRow(QString(), CertificateStatus);
    form->addRow(QStringLiteral("Фраза-пароль ключа:"), PassPhraseEdit);
    form->addRow(QStringLiteral("Интервал между запросами, с:"), IntervalSpin);
    // Giving the layout the dialog as parent makes the dialog the owner of the widgets placed in
    // it, which were created without a parent.
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ReasonLabel);
    layout->addLayout(form);
    layout->addWidget(EnvironmentLabel);
    layout->addWidget(ErrorLabel);
    layout->addWidget(Buttons);
}

void TSettingsDialog::SetReason(const QString &text) {
    ReasonLabel->setText(text);
    ReasonLabel->setVisible(!text.isEmpty());
}

// The phrase the check tries, in order of precedence: the environment variable, even when empty,
// then the field, then the default. While the variable is set, typing in the field does not change
// the outcome.
QString TSettingsDialog::PassPhrase() const {
    if (qEnvironmentVariableIsSet("FOLTRIN_TLS_KEY_PASSPHRASE"))
        return qEnvironmentVariable("FOLTRIN_TLS_KEY_PASSPHRASE");
    return PassPhraseEdit->text().isEmpty() ? TSettings::DefaultTlsKeyPassPhrase()
                                            : PassPhraseEdit->text();
}

void TSettingsDialog::CheckCertificates(const QString &before) {
    // The pair a run takes: the current folder's before the program folder's.
    const TCertificateFiles found = FindCertificateFiles(QDir::currentPath(), m_folder);
    QString text;
    bool works = false;
    if (!found.Found()) {
        text = QStringLiteral("Файлы %1 и %2 не найдены ни в текущей папке, ни в папке "
                              "программы: выберите их кнопкой «Выбрать сертификат и ключ...».")
                   .arg(TCertificateFiles::CertName(), TCertificateFiles::KeyName());
    } else {
        // Made absolute so that the message names a full folder even when the pair was found by a
        // relative path.
        const QString folder = QFileInfo(found.CertFile).absolutePath();
        const QString error = CheckClientCertificate(found.CertFile, found.KeyFile, PassPhrase());
        works = error.isEmpty();
        text = works ? QStringLiteral("Сертификат и ключ из папки %1 в порядке: ключ открывается с "
                                      "этой фразой-паролем.")
                           .arg(QDir::toNativeSeparators(folder))
                     : error + u'.';
        // A pair in the current folder hides the one in the program folder, so a pair just copied
        // may not be the one reported on; this sentence tells the user why.
        if (!IsSameFolder(folder, m_folder))
            text += QStringLiteral(" Запуск берёт эту пару из текущей папки, а не из папки "
                                   "программы.");
    }
    // Put in front of the result, so that the news of a copy and the check of the pair show as one
    // message.
    if (!before.isEmpty())
        text = before + u' ' + text;
    CertificateStatus->setText(text);
    CertificateStatus->setStyleSheet(works ? QStringLiteral("color: #006400;")
                                           : QStringLiteral("color: #b00000;"));
}

void TSettingsDialog::ChooseCertificatePair() {
    const QString cert = m_chooseFile(
        QStringLiteral("Сертификат (копируется как %1)").arg(TCertificateFiles::CertName()),
        QStringLiteral("Сертификаты PEM (*.pem *.crt *.cer);;Все файлы (*)"));
    // Cancelling either choice ends here with nothing copied and the status as it was.
    if (cert.isEmpty())
        return;
    const QString key = m_chooseFile(
        QStringLiteral("Ключ сертификата (копируется как %1)").arg(TCertificateFiles::KeyName()),
        QStringLiteral("Ключи PEM (*.pem *.key);;Все файлы (*)"));
    if (key.isEmpty())
        return;
    // On failure the pair is not checked again: that would replace the reason for the failure in
    // the same label.
    if (const QString error = CopyCertificatePair(cert, key, m_folder); !error.isEmpty()) {
        CertificateStatus->setText(QStringLiteral("Файлы не скопированы. ") + error);
        CertificateStatus->setStyleSheet(QStringLiteral("color: #b00000;"));
        return;
    }
    CheckCertificates(QStringLiteral("Сертификат и ключ скопированы в папку программы."));
}

void TSettingsDialog::ShowError(const QString &text, QWidget *field) {
    ErrorLabel->setText(text);
    ErrorLabel->show();
    if (field)
        field->setFocus();
}

// The checks run from the top field down and stop at the first wrong one, which gets the focus.
// Nothing is written until all have passed, and the dialog closes only after the write succeeds.
// The interval is not among the values written: the caller reads it from IntervalSeconds.
void TSettingsDialog::accept() {
    TSettingsFileValues values;
    values.PortalOrigin = OriginEdit->text().trimmed();
    // As a run reads it: a trailing slash is no path.
    while (values.PortalOrigin.endsWith(u'/'))
        values.PortalOrigin.chop(1);
    values.Layout = LayoutEdit->text().trimmed();
    values.CaFile = CaFileEdit->text().trimmed();
    // Not trimmed, unlike the other fields: spaces may belong to a pass phrase.
    values.TlsKeyPassPhrase = PassPhraseEdit->text();

    // An empty address is let through when the environment supplies one. An address that is typed
    // in is checked below either way.
    if (values.PortalOrigin.isEmpty() && !qEnvironmentVariableIsSet("FOLTRIN_PORTAL_ORIGIN"))
        return ShowError(QStringLiteral("Не задан адрес портала: без него сбор не запустится. "
                                        "Укажите его в виде https://host или https://host:port."),
                         OriginEdit);
    if (!values.PortalOrigin.isEmpty()) {
        if (QString error = CheckPortalOrigin(values.PortalOrigin); !error.isEmpty()) {
            // The error follows a full stop, so it starts with a capital; the condition above
            // makes sure there is a first character.
            error[0] = error[0].toUpper();
            return ShowError(QStringLiteral("Неверный адрес портала. ") + error + u'.', OriginEdit);
        }
    }
    if (!values.Layout.isEmpty()) {
        // A built-in name goes to the loader as it is; anything else is taken as a file and
        // resolved against the program folder. The loaded layout is dropped afterwards: loading it
        // here is just the test.
        const TLayoutLoad layout = LoadLayout(BuiltInLayoutNames().contains(values.Layout)
                                                  ? values.Layout
                                                  : BesideSettings(m_folder, values.Layout));
        if (!layout.Layout)
            return ShowError(QStringLiteral("Разметка страниц не загружается: ") + layout.Error,
                             LayoutEdit);
    }
    // Checks that it is an existing file, so a folder is refused too; the contents are not looked
    // at.
    if (!values.CaFile.isEmpty() && !QFileInfo(BesideSettings(m_folder, values.CaFile)).isFile())
        return ShowError(QStringLiteral("Файл центров сертификации %1 не найден.")
                             .arg(BesideSettings(m_folder, values.CaFile)),
                         CaFileEdit);
    // No single field is to blame for a failed write, so the focus stays where it is.
    if (const QString error = values.Write(m_folder); !error.isEmpty())
        return ShowError(error, nullptr);
    ErrorLabel->hide();
    QDialog::accept();
}

} // namespace foltrin
