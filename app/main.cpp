// foltrin: the desktop program.

#include "app/desktop.h"
#include "app/mainform.h"
#include "scraper/run/appfolders.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

#include <clocale>
#include <cstdio>
#include <cstring>

using namespace foltrin;

namespace {

const char *const Help = R"(usage: foltrin [pubdate=VALUE] [interval=SECONDS]

The window of Foltrin: type search phrases, set the date bounds and press "СТАРТ".
Started with any argument, the window starts the run by itself a second after it opens, names
the result file after the publication date and does not open it.

  pubdate=VALUE     publication date, from: "yesterday", "today" or a date DD.MM.YYYY
  interval=SECONDS  pause between requests, whole seconds
  --help            this text
  --version         the version

Program folder (keys.txt, proxy.txt, settings.ini, result files, logs): FOLTRIN_HOME when set,
else the folder of this executable when the program may write there and it is not under /usr,
else $XDG_DATA_HOME/foltrin (by default ~/.local/share/foltrin).
The TLS client certificate 01cert.pem and its key 01key.pem are looked for in the current folder,
then in the program folder. foltrin-cli --help lists the settings.
)";

// --help and --version answer without a display and never start a run; every other argument
// keeps its meaning (any argument starts the run by itself). False when neither was given.
bool AnsweredWithoutWindow(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(Help, stdout);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::puts("foltrin " FOLTRIN_VERSION);
            return true;
        }
    }
    return false;
}

void SetUpApplication() {
    // Qt set the C locale to the desktop's: libxlsxwriter and libcurl must see "1.5", not "1,5".
    std::setlocale(LC_NUMERIC, "C");
    // The Latin name is the window's class, which the desktop file's StartupWMClass matches.
    QApplication::setApplicationName(QStringLiteral("foltrin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Парсер Фолтрин"));
    QApplication::setApplicationVersion(QStringLiteral(FOLTRIN_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("foltrin"));
    QApplication::setWindowIcon(ProgramIcon());
    // The program speaks Russian whatever the machine's locale, Qt's own dialogs and buttons too.
    InstallQtRussianTexts();
}

// The boxes and dialogs of the desktop, over form once it is there.
TFormServices DesktopServices(const QString &folder, const QStringList &arguments,
                              TMainForm *const &form) {
    TFormServices services;
    services.ProgramFolder = folder;
    services.Arguments = arguments;
    services.MessageBox = [&form](const QString &caption, const QString &text) {
        QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, form);
        box.exec();
    };
    services.ErrorBox = [&form](const QString &text) {
        QMessageBox::critical(form, QApplication::applicationDisplayName(), text);
    };
    // Phrase files are text files the user keeps; the certificate folder and its keys are no
    // place to start looking.
    services.ChooseFile = [&form] {
        return QFileDialog::getOpenFileName(
            form, QString(), QDir::homePath(),
            QStringLiteral("Текстовые файлы (*.txt);;Все файлы (*)"));
    };
    services.OpenFile = [](const QString &path) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };
    services.OpenFolder = [](const QString &folder) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };
    // Certificates, keys and layout files are looked for where the user keeps files.
    services.ChooseSettingsFile = [&form](const QString &title, const QString &filter) {
        return QFileDialog::getOpenFileName(
            form && form->SettingsDialog() ? static_cast<QWidget *>(form->SettingsDialog()) : form,
            title, QDir::homePath(), filter);
    };
    services.Quit = [] {
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    };
    return services;
}

} // namespace

int main(int argc, char **argv) {
    if (AnsweredWithoutWindow(argc, argv))
        return 0;

    QApplication app(argc, argv);
    SetUpApplication();

    const TProgramFolder folder = FindProgramFolder(QCoreApplication::applicationDirPath());
    if (!folder.Error.isEmpty()) {
        QMessageBox::critical(nullptr, QApplication::applicationDisplayName(), folder.Error);
        return 1;
    }

    TMainForm *form = nullptr;
    TMainForm window(DesktopServices(folder.Path, app.arguments().mid(1), form));
    form = &window;
    window.show();
    return app.exec();
}
