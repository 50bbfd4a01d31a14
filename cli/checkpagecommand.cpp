// foltrin-cli --check-page: one saved page read as the run reads it (cli/checkpage.h), with the
// layout the program folder's settings name.

#include "cli/checkpage.h"
#include "cli/command.h"

#include <QTextStream>

namespace foltrin {

int TCheckPageCommand::Run(const QCommandLineParser &parsed) {
    QTextStream out(stdout), err(stderr);
    const std::optional<TPageToCheck> page = ReadPageToCheck(parsed, err);
    if (!page)
        return 2;
    const TProgram program = OpenProgramFolder(parsed);
    if (program.Failure)
        return program.Failure;
    return CheckPage(*page, program.Settings.Layout, out, err);
}

} // namespace foltrin
