#include "app/programicon.h"

namespace foltrin {

QIcon ProgramIcon() {
    // Built in, so that a build tree or an unpacked copy shows it too.
    QIcon builtIn;
    builtIn.addFile(QStringLiteral(":/icons/foltrin-48.png"), QSize(48, 48));
    builtIn.addFile(QStringLiteral(":/icons/foltrin-256.png"), QSize(256, 256));
    return QIcon::fromTheme(QStringLiteral("foltrin"), builtIn);
}

} // namespace foltrin
