// window-shot: starts the real window offscreen with the given arguments (any argument starts
// the run by itself), waits for the run to end and saves the window's picture. No display, no
// window manager: the picture is the window's client area, as a screenshot without a frame.
//
// usage: window-shot OUTPUT.png [ARGUMENT...]   (program folder: FOLTRIN_HOME)

#include "app/desktop.h"
#include "app/mainform.h"
#include "scraper/run/appfolders.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

using namespace foltrin;

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fputs("usage: window-shot OUTPUT.png [ARGUMENT...]\n", stderr);
        return 2;
    }
    const QString output = args.takeFirst();
    InstallQtRussianTexts();

    const auto fail = [](const QString &text) {
        std::fprintf(stderr, "window-shot: %s\n", text.toUtf8().constData());
        QCoreApplication::exit(1);
    };
    TFormServices services;
    services.ProgramFolder = FindProgramFolder(QCoreApplication::applicationDirPath()).Path;
    services.Arguments = args;
    services.MessageBox = [fail](const QString &, const QString &text) { fail(text); };
    services.ErrorBox = fail;
    services.ChooseFile = [] { return QString(); };
    services.OpenFile = [](const QString &) {};
    services.OpenFolder = [](const QString &) {};
    services.ChooseSettingsFile = [](const QString &, const QString &) { return QString(); };
    services.Quit = [] {};

    TMainForm form(services);
    form.show();
    QObject::connect(&form, &TMainForm::RunFinished, &app, [&] {
        // The last lines reach the log before the picture is taken.
        QTimer::singleShot(300, &app, [&] {
            if (!form.grab().save(output))
                fail(QStringLiteral("cannot write ") + output);
            else
                QCoreApplication::quit();
        });
    });
    QTimer::singleShot(120000, &app, [fail] { fail(QStringLiteral("the run did not end")); });
    return app.exec();
}
