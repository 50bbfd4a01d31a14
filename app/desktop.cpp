#include "app/desktop.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace foltrin {

QIcon ProgramIcon() {
    // Built in, so that a build tree or an unpacked copy shows it too.
    QIcon builtIn;
    builtIn.addFile(QStringLiteral(":/icons/foltrin-48.png"), QSize(48, 48));
    builtIn.addFile(QStringLiteral(":/icons/foltrin-256.png"), QSize(256, 256));
    return QIcon::fromTheme(QStringLiteral("foltrin"), builtIn);
}

bool InstallQtRussianTexts() {
    // Lives as long as the application, which keeps a pointer to it.
    auto *texts = new QTranslator(QCoreApplication::instance());
    if (!texts->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                     QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete texts;
        return false;
    }
    return QCoreApplication::installTranslator(texts);
}

} // namespace foltrin
