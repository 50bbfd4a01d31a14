#pragma once
// The program's icon: the installed theme's when there is one, else the copy built in.

#include <QIcon>

namespace foltrin {

QIcon ProgramIcon();

} // namespace foltrin
