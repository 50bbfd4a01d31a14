// foltrin: the desktop program.

#include "app/mainform.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

using namespace foltrin;

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Парсер Фолтрин"));
    QApplication::setApplicationDisplayName(QStringLiteral("Парсер Фолтрин"));

    TFormServices services;
    // The program folder is the executable's; FOLTRIN_HOME puts the files elsewhere.
    services.ProgramFolder = qEnvironmentVariableIsSet("FOLTRIN_HOME")
                                 ? qEnvironmentVariable("FOLTRIN_HOME")
                                 : QCoreApplication::applicationDirPath();
    if (!services.ProgramFolder.endsWith(u'/'))
        services.ProgramFolder += u'/';
    services.Arguments = app.arguments().mid(1);
    services.Settings = TSettings::Load(services.ProgramFolder);
    TMainForm *form = nullptr;
    services.MessageBox = [&form](const QString &caption, const QString &text) {
        QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, form);
        box.exec();
    };
    services.ErrorBox = [&form](const QString &text) {
        QMessageBox::critical(form, QApplication::applicationDisplayName(), text);
    };
    services.ChooseFile = [&form] { return QFileDialog::getOpenFileName(form); };
    services.OpenFile = [](const QString &path) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };
    services.Quit = [] {
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    };

    TMainForm window(services);
    form = &window;
    window.show();
    return app.exec();
}
