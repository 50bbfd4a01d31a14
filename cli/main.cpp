// foltrin-cli: the scrape run without a window, for cron, servers and tests.

#include "cli/command.h"

#include <QCoreApplication>

#include <clocale>
#include <memory>

using namespace foltrin;

namespace {

// The verb the command line names: the first of --check-page, --export, --store-check and
// --test-mail that is given, else a run.
std::unique_ptr<TCommand> CommandFor(const QCommandLineParser &parsed) {
    if (parsed.isSet(QStringLiteral("check-page")))
        return std::make_unique<TCheckPageCommand>();
    if (parsed.isSet(QStringLiteral("export")))
        return std::make_unique<TExportCommand>();
    if (parsed.isSet(QStringLiteral("store-check")))
        return std::make_unique<TStoreCheckCommand>();
    if (parsed.isSet(QStringLiteral("test-mail")))
        return std::make_unique<TTestMailCommand>();
    return std::make_unique<TRunCommand>();
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Qt set the C locale to the desktop's: libxlsxwriter and libcurl must see "1.5", not "1,5".
    std::setlocale(LC_NUMERIC, "C");
    QCommandLineParser parser;
    Parse(parser, app.arguments());
    if (const std::optional<int> answered = Answer(parser))
        return *answered;
    return CommandFor(parser)->Run(parser);
}
