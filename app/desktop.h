#pragma once
// What the window needs from the desktop it runs on: its icon and Qt's own texts in Russian.

#include <QIcon>

namespace foltrin {

// The installed theme's icon when there is one, else the copy built in.
QIcon ProgramIcon();

// Qt's own texts (standard dialogs and buttons) in Russian, whatever the machine's locale: the
// program speaks Russian. False when Qt's Russian translations are not installed.
bool InstallQtRussianTexts();

} // namespace foltrin
