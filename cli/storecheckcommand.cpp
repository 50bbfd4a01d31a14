// foltrin-cli --store-check: the store the program folder's settings name, connected to and
// counted.

#include "cli/command.h"
#include "cli/storecheck.h"

#include <QTextStream>

namespace foltrin {

int TStoreCheckCommand::Run(const QCommandLineParser &parsed) {
    if (const QString foreign =
            ForeignTo(parsed, {QStringLiteral("store-check"), QStringLiteral("home")});
        !foreign.isEmpty())
        return BadArguments(QStringLiteral("unknown argument with --store-check: ") + foreign);
    const TProgram program = OpenProgramFolder(parsed);
    if (program.Failure)
        return program.Failure;
    QTextStream out(stdout), err(stderr);
    const TStoreCheck check = CheckStore(program.Settings.Store(program.Folder));
    return SayStoreCheck(check, out, err) == 0 ? 0 : ExitFailed;
}

} // namespace foltrin
