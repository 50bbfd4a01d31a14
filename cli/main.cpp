// foltrin-cli: the scrape run without a window, for cron, servers and tests.

#include "cli/checkpage.h"
#include "cli/consolewindow.h"
#include "scraper/common/platform.h"
#include "scraper/common/runerror.h"
#include "scraper/common/textfile.h"
#include "scraper/common/textutil.h"
#include "scraper/run/appfolders.h"
#include "scraper/run/presets.h"
#include "scraper/run/runtally.h"
#include "scraper/run/scraper.h"
#include "scraper/run/settings.h"
#include "scraper/search/phraselimits.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSocketNotifier>
#include <QTextStream>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

using namespace foltrin;

namespace {

const char *const Usage =
    R"(usage: foltrin-cli [--home DIR] [--phrases FILE] [--published-to DD.MM.YYYY]
                   [--updated-from DD.MM.YYYY] [--include-finished] [--layout NAME]
                   [--only-new] [--no-xlsx] [pubdate=VALUE] [interval=SECONDS]
       foltrin-cli --check-page FILE --url URL [--layout NAME] [--home DIR]
)";

const char *const Help = R"(
Harvests procurement notices for a list of search phrases into a result file.

  --home DIR                 the program folder (see below), over FOLTRIN_HOME
  --phrases FILE             phrases, one per line (default: keys.txt in the program folder, else
                             the seven default phrases); "phrase - minus|words" drops notices
                             whose title holds a minus word; at most 10 MB, a phrase longer
                             than 1000 characters is skipped
  --published-to DD.MM.YYYY  publication date, to
  --updated-from DD.MM.YYYY  update date, from
  --include-finished         include finished and cancelled procurements
  --layout NAME              page layout: classic, 2026 or a layout file (default: the setting)
  --check-page FILE --url URL
                             reads one saved notice page as the run would and prints its kind,
                             the title the minus words are checked against, every column and,
                             for an empty one, the marker that was not found, then whether the
                             page was read as a notice (its number and title found); no run
  --only-new                 skip the notices earlier runs wrote (seen.sqlite in the program
                             folder); a notice found by several phrases is written once
  --no-xlsx                  no workbook beside the result file
  pubdate=VALUE              publication date, from: "yesterday", "today" or a date
  interval=SECONDS           pause between requests, whole seconds (default 0)
  --help                     this text
  --version                  the version

Program folder (keys.txt, proxy.txt, settings.ini, the result and log files): --home DIR,
else FOLTRIN_HOME, else the folder of this executable when it is writable and not under /usr,
else $XDG_DATA_HOME/foltrin (by default ~/.local/share/foltrin). --check-page takes its layout
setting from there, as a run does.

Settings (environment first, then settings.ini in the program folder):
  FOLTRIN_PORTAL_ORIGIN       [portal] origin=          the portal, e.g. https://host[:port]
  FOLTRIN_TLS_KEY_PASSPHRASE  [tls] key_passphrase=     pass phrase of 01key.pem
  FOLTRIN_CA_FILE             [tls] ca_file=            CA file that alone verifies the
                                                        portal (default: the system's trust
                                                        store and the bundled portal CA)
  FOLTRIN_CA_BUNDLE           (environment only)        the bundled portal CA file (default:
                                                        ../share/foltrin/russian-trusted-ca.pem
                                                        from the executable's folder)
  FOLTRIN_STALL_SECONDS       [net] stall_seconds=      time-out without data (default 30)
  FOLTRIN_LAYOUT              [portal] layout=          page layout: 2026 (default, today's
                                                        portal), classic (its old markup) or
                                                        the path of a layout file
  FOLTRIN_XLSX                [output] xlsx=            the workbook: true (default) or false
  FOLTRIN_REQUEST_SECONDS     [net] request_seconds=    longest a request may last (default 120)

Files:
  reads   01cert.pem, 01key.pem (the TLS client certificate and key) from the current folder,
          else from the program folder;
          keys.txt, proxy.txt ("host:port" or "user:password@host:port"), settings.ini from
          the program folder
  writes  DD.MM.YYYY.csv (named after the publication date, Windows-1251), DD.MM.YYYY.xlsx
          (the same rows as a workbook), log-N.txt and seen.sqlite (the notices written)
          into the program folder

Only the portal gets requests: a notice link to another site is skipped, a redirect to one
fails that request. A page over 32 MB fails at once.

Exit codes:
  0    done: every page loaded
  3    done, but some page (result list or notice) was given up after all its attempts:
       the file holds part of what was asked for
  1    the run failed ("ERROR_" in the log: bad settings, no client certificate, unreadable
       files), or it made requests and not one was answered; also a phrase file over 10 MB
  2    bad arguments
  75   another run holds the program folder (nothing was touched; try again later)
  130  stopped (SIGINT, SIGTERM)
The log's line before the last sums the run up: "Итог: записано строк N, ...".
With --check-page: 0 the page was read as a notice ("Страница заявки распознана"), 1 it was
not (no kind fits, or its number or title was not found: "Страница заявки не распознана") or
the page or the layout file cannot be read, 2 bad arguments.
)";

int BadArguments(const QString &message) {
    std::fprintf(stderr, "foltrin-cli: %s\n%s", message.toUtf8().constData(), Usage);
    return 2;
}

int SignalPipe[2] = {-1, -1};
void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(SignalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Qt set the C locale to the desktop's: libxlsxwriter and libcurl must see "1.5", not "1,5".
    std::setlocale(LC_NUMERIC, "C");
    QString home;
    QString phrasesFile;
    RunInputs inputs;
    QStringList argumentLines;
    bool noXlsx = false;

    const QStringList args = app.arguments().mid(1);
    if (args.contains(QStringLiteral("--check-page")) && !args.contains(QStringLiteral("--help"))) {
        // The run's layout setting is read from the program folder, found as for a run.
        QStringList checkArgs = args;
        const qsizetype at = checkArgs.indexOf(QStringLiteral("--home"));
        if (at >= 0 && at + 1 < checkArgs.size()) {
            home = checkArgs[at + 1];
            checkArgs.remove(at, 2);
            if (home.isEmpty() || !QFileInfo(home).isDir())
                return BadArguments(QStringLiteral("--home: \"%1\" is not a folder").arg(home));
        }
        const TProgramFolder folder =
            FindProgramFolder(QCoreApplication::applicationDirPath(), home);
        if (!folder.Error.isEmpty()) {
            std::fprintf(stderr, "foltrin-cli: %s\n", folder.Error.toUtf8().constData());
            return 1;
        }
        QTextStream out(stdout), err(stderr);
        return CheckPage(checkArgs, TSettings::Load(folder.Path).Layout, out, err);
    }
    std::optional<QString> layout;
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        const auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };
        if (arg == QStringLiteral("--help")) {
            std::fputs(Usage, stdout);
            std::fputs(Help, stdout);
            return 0;
        } else if (arg == QStringLiteral("--version")) {
            std::puts("foltrin-cli " FOLTRIN_VERSION);
            return 0;
        } else if (arg == QStringLiteral("--home")) {
            const auto v = value();
            if (!v || v->isEmpty())
                return BadArguments(QStringLiteral("--home needs a folder"));
            home = *v;
        } else if (arg == QStringLiteral("--phrases")) {
            const auto v = value();
            if (!v)
                return BadArguments(QStringLiteral("--phrases needs a file"));
            phrasesFile = *v;
        } else if (arg == QStringLiteral("--published-to") ||
                   arg == QStringLiteral("--updated-from")) {
            const auto v = value();
            const QDate date = v ? QDate::fromString(*v, QStringLiteral("dd.MM.yyyy")) : QDate();
            if (!date.isValid())
                return BadArguments(arg + QStringLiteral(" needs a date DD.MM.YYYY"));
            (arg == QStringLiteral("--published-to") ? inputs.DatePublished2 : inputs.DateUpdated) =
                date;
        } else if (arg == QStringLiteral("--layout")) {
            layout = value();
            if (!layout || layout->isEmpty())
                return BadArguments(QStringLiteral("--layout needs a name or a file"));
        } else if (arg == QStringLiteral("--include-finished")) {
            inputs.IncludeFinished = true;
        } else if (arg == QStringLiteral("--only-new")) {
            inputs.OnlyNew = true;
        } else if (arg == QStringLiteral("--no-xlsx")) {
            noXlsx = true;
        } else if (const TPresetArgument preset = ReadPresetArgument(arg, QDate::currentDate());
                   preset.Kind != TPresetArgument::None) {
            if (!preset.Error.isEmpty())
                return BadArguments(preset.Error);
            if (preset.Kind == TPresetArgument::PublishedFrom) {
                inputs.DatePublished = preset.Date;
                argumentLines << QStringLiteral("Установлена дата публикации ") +
                                     ShortDate(preset.Date);
            } else {
                inputs.IntervalSeconds = qMax(0, preset.Seconds);
                argumentLines << QStringLiteral("Установлен интервал ") +
                                     QString::number(inputs.IntervalSeconds);
            }
        } else {
            return BadArguments(QStringLiteral("unknown argument \"%1\"").arg(arg));
        }
    }
    if (!home.isEmpty() && !QFileInfo(home).isDir())
        return BadArguments(QStringLiteral("--home: \"%1\" is not a folder").arg(home));
    const TProgramFolder folder = FindProgramFolder(QCoreApplication::applicationDirPath(), home);
    if (!folder.Error.isEmpty()) {
        std::fprintf(stderr, "foltrin-cli: %s\n", folder.Error.toUtf8().constData());
        return 1;
    }
    home = folder.Path;

    try {
        if (!phrasesFile.isEmpty())
            inputs.PhraseLines = TextLines(ReadPhraseFile(phrasesFile).Text);
        else if (QFileInfo::exists(home + QStringLiteral("keys.txt")))
            inputs.PhraseLines = TextLines(ReadPhraseFile(home + QStringLiteral("keys.txt")).Text);
        else
            inputs.PhraseLines = DefaultPhrases();
    } catch (const FileTooLargeError &e) {
        std::fprintf(stderr, "foltrin-cli: %s\n", e.what());
        return ExitFailed;
    } catch (const RunError &e) {
        if (!phrasesFile.isEmpty())
            return BadArguments(e.Message());
        std::fprintf(stderr, "foltrin-cli: %s\n", e.what());
        return 1;
    }

    const bool progressOnStderr = isatty(STDERR_FILENO) != 0;
    TConsoleWindow window(progressOnStderr);
    for (const QString &line : argumentLines)
        window.Print(line);
    if (Trim(inputs.PhraseLines.join(u'\n')).isEmpty()) {
        for (const QString &line : BlankPhraseListLines())
            window.Print(line);
        return 1;
    }

    // SIGINT and SIGTERM are the "стоп" button: the run stops at its next check and still
    // writes its log.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, SignalPipe) != 0)
        return 1;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    inputs.ProgramFolder = home;
    inputs.Settings = TSettings::Load(home);
    if (layout)
        inputs.Settings.Layout = *layout;
    if (noXlsx)
        inputs.Settings.Xlsx = false;
    inputs.StartedFromCommandLine = true;
    // Without the pair the run fails its start check and names every folder looked in.
    inputs.Certificates = FindCertificateFiles(QDir::currentPath(), home);
    TScraper scraper(inputs);
    RunOutcome outcome;
    bool stopped = false;
    QObject::connect(&scraper, &TScraper::LogLine, &window, &TConsoleWindow::Print);
    // Without a terminal to draw it on, the progress would only cost the run a wake-up per step.
    if (progressOnStderr)
        QObject::connect(&scraper, &TScraper::Progress, &window, &TConsoleWindow::ShowProgress);
    QObject::connect(&scraper, &TScraper::Ended, &app, [&outcome](const RunOutcome &o) {
        outcome = o;
        QCoreApplication::quit();
    });
    QSocketNotifier notifier(SignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(SignalPipe[0], &byte, 1);
        stopped = true;
        scraper.RequestStop();
    });
    scraper.start();
    app.exec();
    scraper.wait();
    if (outcome.Result == RunOutcome::Busy) {
        std::fprintf(stderr, "foltrin-cli: %s\n", outcome.Text.toUtf8().constData());
        return 75; // EX_TEMPFAIL: cron and systemd may simply try again later
    }
    return RunExitStatus(outcome.Result == RunOutcome::Failed,
                         stopped || outcome.Result == RunOutcome::Stopped, outcome.Tally);
}
