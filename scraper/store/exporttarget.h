#pragma once
// Where an export may write its workbook, and how it gets there: an export never replaces the
// store, a file of the program folder, or a file the user did not ask to have replaced, and the
// file it names is either the whole new workbook or what was there before.

#include <QString>

namespace foltrin {

// Why path may not take an export, in Russian; empty when it may. Links are followed. A file of
// programFolder (the store, results, logs, settings; symlinks and other names of them too) is
// never replaced; a new name there is fine. Elsewhere an existing file is replaced only with
// replace, and only when it is a regular file.
QString CheckExportTarget(const QString &path, const QString &programFolder, bool replace);

// The file an export writes into: a new, empty file beside path, made with the rights a new file
// gets (the umask's). Throws RunError naming path when the folder takes no new file.
QString ReserveExportFile(const QString &path);

// Puts the whole workbook written to partial in the place of path in one step, with the rights
// of the file it replaces. Throws RunError; partial is then left to the caller.
void PutExportInPlace(const QString &partial, const QString &path);

} // namespace foltrin
