#pragma once
// The result file is read by spreadsheets that expect Windows-1251.

#include <QByteArray>
#include <QString>

namespace foltrin {

// One byte per character; a character the code page lacks (the rouble sign, a lone surrogate)
// becomes "?", as the system's own converter writes it.
QByteArray EncodeWindows1251(const QString &text);

} // namespace foltrin
