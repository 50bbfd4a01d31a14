// foltrin-cli: the scrape run without a window, for cron, servers and tests.

#include "cli/checkpage.h"
#include "cli/commandline.h"
#include "cli/consolewindow.h"
#include "cli/storecheck.h"
#include "scraper/common/platform.h"
#include "scraper/common/runerror.h"
#include "scraper/common/textfile.h"
#include "scraper/common/textutil.h"
#include "scraper/net/mailer.h"
#include "scraper/run/appfolders.h"
#include "scraper/run/presets.h"
#include "scraper/run/rundigest.h"
#include "scraper/run/runtally.h"
#include "scraper/run/scraper.h"
#include "scraper/run/settings.h"
#include "scraper/search/phraselimits.h"
#include "scraper/store/noticeview.h"

#include <QCommandLineParser>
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
       foltrin-cli --export FILE.xlsx [--since DD.MM.YYYY] [--search TEXT]
                   [--new-and-changed] [--home DIR]
       foltrin-cli --store-check [--home DIR]
       foltrin-cli --test-mail [--home DIR]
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
  --export FILE.xlsx [--since DD.MM.YYYY] [--search TEXT] [--new-and-changed]
                             writes the notices the runs collected (notices.sqlite in the
                             program folder) into a workbook, newest first, the notices hidden
                             in the window left out: those first seen on or after --since,
                             those whose number, title or customer holds every word of
                             --search (any case); with --new-and-changed, those first seen or
                             changed (a new edition) on or after --since, or without --since
                             since the last look at the "Заявки" tab; prints how many rows it
                             wrote; no run.
                             Exit 0 written, 1 no store yet, an unreadable store or a file
                             that cannot be written, 2 bad arguments
  --store-check              connects to the notice store (notices.sqlite, or the server of
                             [store] url=) and prints where it is, its schema version and how
                             many notices and runs it holds; no run. Exit 0 read, 1 not
  --test-mail                sends a short message through the [mail] settings and says
                             whether the server took it; no run. Exit 0 sent, 1 not sent
                             (the reason is printed), 2 bad arguments
  --only-new                 skip the notices earlier runs wrote (notices.sqlite in the program
                             folder, or the store on the server: what any machine collected);
                             a notice found by several phrases is written once, a notice
                             another run is collecting at the same time is left to it, and a
                             known notice whose list entry shows a later update date is
                             fetched and written again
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
  FOLTRIN_RETRY_MAX_SECONDS   [net] retry_max_seconds=  longest wait between two attempts at a
                                                        page (default 30; 0: only the interval)
  FOLTRIN_STORE               [store] url=              a notice store a team shares on a
                                                        PostgreSQL server:
                                                        postgresql://user@host:port/dbname
                                                        [?sslmode=require&...] (default: empty,
                                                        notices.sqlite in the program folder)
  FOLTRIN_STORE_PASSWORD      [store] password=         the server's password (never logged)
  FOLTRIN_STORE_USER          [store] user=             whose marks ("viewed", "hidden") the
                                                        window shows (default: the login name)

Mail (settings.ini, [mail]): after a run that wrote notices new to notices.sqlite, a digest of
them (soonest deadline first) goes to the addresses of to=; nothing is sent without url=.
  url=smtp://host:587        the server: smtp:// with STARTTLS (required) or smtps://host:465
  from=ADDRESS               the sender
  to=ADDRESS, ADDRESS        one or more recipients
  user=NAME                  the login (none when empty)
  password=SECRET            its password; FOLTRIN_MAIL_PASSWORD in the environment wins and
                             keeps it out of the file. It is never logged or printed
  ca_file=FILE               the CA file that verifies the server (default: the system's
                             trust store)
  on_failure=false           true: a failed run mails why, too
  attach=true                the run's workbook goes with the digest
A digest that cannot be sent is one "Внимание: ..." line before the summary; the exit
code stays the run's.

Files:
  reads   01cert.pem, 01key.pem (the TLS client certificate and key) from the current folder,
          else from the program folder;
          keys.txt, proxy.txt ("host:port" or "user:password@host:port"), settings.ini from
          the program folder
  writes  DD.MM.YYYY.csv (named after the publication date, Windows-1251), DD.MM.YYYY.xlsx
          (the same rows as a workbook), log-N.txt and notices.sqlite (the notices written)
          into the program folder

Only the portal gets requests: a notice link to another site is skipped, a redirect to one
fails that request. A page over 32 MB fails at once.

Exit codes:
  0    done: every page loaded
  3    done, but some page (result list or notice) was given up after all its attempts:
       the file holds part of what was asked for
  1    the run failed ("ERROR_" in the log: bad settings, no client certificate, unreadable
       files, a certificate refused or not verified; or "Портал недоступен"), or it made
       requests and not one was answered; also a phrase file over 10 MB
  2    bad arguments
  75   another run holds the program folder (nothing was touched; try again later)
  130  stopped (SIGINT, SIGTERM, SIGHUP); the log's line before the summary says
       "Работа остановлена"
Near its end the log sums the run up ("Итог: записано строк N, ..."), then names the result
file ("Данные записаны в файл ...") and, last, the log.
With --check-page: 0 the page was read as a notice ("Страница заявки распознана"), 1 it was
not (no kind fits, or its number or title was not found: "Страница заявки не распознана") or
the page or the layout file cannot be read, 2 bad arguments.
)";

int BadArguments(const QString &message) {
    std::fprintf(stderr, "foltrin-cli: %s\n%s", message.toUtf8().constData(), Usage);
    return 2;
}

int Failed(const QString &message, int status = ExitFailed) {
    std::fprintf(stderr, "foltrin-cli: %s\n", message.toUtf8().constData());
    return status;
}

// The options of both modes. A value option says what its value must be, for the message when
// it is given none; the page check words its own.
struct TOption {
    const char *Name;
    const char *Needs; // nullptr: a switch
};
constexpr TOption Options[] = {
    {"home", "a folder"},
    {"phrases", "a file"},
    {"published-to", "a date DD.MM.YYYY"},
    {"updated-from", "a date DD.MM.YYYY"},
    {"layout", "a name or a file"},
    {"check-page", "a value"},
    {"url", "a value"},
    {"export", "a file"},
    {"since", "a date DD.MM.YYYY"},
    {"search", "a text"},
    {"store-check", nullptr},
    {"include-finished", nullptr},
    {"new-and-changed", nullptr},
    {"only-new", nullptr},
    {"no-xlsx", nullptr},
    {"test-mail", nullptr},
    // Plain switches: the parser's own --help and --version would also take -h, -? and
    // --help-all and print other texts.
    {"help", nullptr},
    {"version", nullptr},
};

// One parse for both modes. What the parser refuses is not said here: each mode says it in its
// own words.
void Parse(QCommandLineParser &parser, const QStringList &arguments) {
    for (const TOption &o : Options) {
        QCommandLineOption option(QString::fromLatin1(o.Name));
        if (o.Needs)
            option.setValueName(QStringLiteral("VALUE"));
        parser.addOption(option);
    }
    parser.parse(arguments);
}

// --help and --version answer, whatever else the command line holds; of the two, the first
// given. nullopt: neither was asked for.
std::optional<int> Answer(const QCommandLineParser &parsed) {
    for (const QString &name : parsed.optionNames()) {
        if (name == u"help") {
            std::fputs(Usage, stdout);
            std::fputs(Help, stdout);
            return 0;
        }
        if (name == u"version") {
            std::puts("foltrin-cli " FOLTRIN_VERSION);
            return 0;
        }
    }
    return std::nullopt;
}

struct TProgram {
    QString Folder; // with its trailing separator
    TSettings Settings;
    int Failure = 0; // the exit code when the folder cannot be used, after saying why
};

// The program folder and its settings, one rule for a run and a page check: --home over
// FOLTRIN_HOME and the rest (FindProgramFolder), and --layout over the layout setting.
TProgram OpenProgramFolder(const QCommandLineParser &parsed) {
    const QString home = parsed.value(QStringLiteral("home"));
    if (parsed.values(QStringLiteral("home")).contains(QString()) ||
        MissesItsValue(parsed, QStringLiteral("home")))
        return {{}, {}, BadArguments(QStringLiteral("--home needs a folder"))};
    if (!home.isEmpty() && !QFileInfo(home).isDir())
        return {{}, {}, BadArguments(QStringLiteral("--home: \"%1\" is not a folder").arg(home))};
    const TProgramFolder folder = FindProgramFolder(QCoreApplication::applicationDirPath(), home);
    if (!folder.Error.isEmpty())
        return {{}, {}, Failed(folder.Error)};
    TProgram program{folder.Path, TSettings::Load(folder.Path)};
    if (parsed.isSet(QStringLiteral("layout")))
        program.Settings.Layout = parsed.value(QStringLiteral("layout"));
    return program;
}

int CheckOnePage(const QCommandLineParser &parsed) {
    QTextStream out(stdout), err(stderr);
    const std::optional<TPageToCheck> page = ReadPageToCheck(parsed, err);
    if (!page)
        return 2;
    const TProgram program = OpenProgramFolder(parsed);
    if (program.Failure)
        return program.Failure;
    return CheckPage(*page, program.Settings.Layout, out, err);
}

// What the command line asks of a run.
struct TRunArguments {
    QString PhrasesFile; // empty: keys.txt in the program folder, else the default phrases
    bool NoXlsx = false;
    RunInputs Inputs;          // the dates, the switches and what the presets set
    QStringList ArgumentLines; // what the presets set, said before the run starts
};

// What the parser refused, in the run's words; empty when it took every argument.
QString RefusedByParser(const QCommandLineParser &parsed) {
    if (!parsed.unknownOptionNames().isEmpty())
        return QStringLiteral("unknown argument \"%1\"")
            .arg(OptionAsTyped(parsed.unknownOptionNames().first()));
    // The page check's and the export's options, without their mode, are none of the run's.
    for (const QString &name : {QStringLiteral("url"), QStringLiteral("since"),
                                QStringLiteral("search"), QStringLiteral("new-and-changed")}) {
        if (parsed.isSet(name))
            return QStringLiteral("unknown argument \"--%1\"").arg(name);
    }
    for (const TOption &o : Options) {
        const QString name = QString::fromLatin1(o.Name);
        if (o.Needs && MissesItsValue(parsed, name))
            return QStringLiteral("--%1 needs %2").arg(name, QString::fromLatin1(o.Needs));
    }
    return parsed.errorText(); // a value given to a switch
}

// The run's options, after RefusedByParser; returns the message for a bad value, else empty.
QString ReadRunOptions(const QCommandLineParser &parsed, TRunArguments &run) {
    // Every value given counts, not only the last, which is the one taken.
    for (const QString &name : {QStringLiteral("published-to"), QStringLiteral("updated-from")}) {
        for (const QString &value : parsed.values(name)) {
            const QDate date = QDate::fromString(value, QStringLiteral("dd.MM.yyyy"));
            if (!date.isValid())
                return QStringLiteral("--%1 needs a date DD.MM.YYYY").arg(name);
            (name == u"published-to" ? run.Inputs.DatePublished2 : run.Inputs.DateUpdated) = date;
        }
    }
    if (parsed.values(QStringLiteral("layout")).contains(QString()))
        return QStringLiteral("--layout needs a name or a file");
    run.PhrasesFile = parsed.value(QStringLiteral("phrases"));
    run.Inputs.IncludeFinished = parsed.isSet(QStringLiteral("include-finished"));
    run.Inputs.OnlyNew = parsed.isSet(QStringLiteral("only-new"));
    run.NoXlsx = parsed.isSet(QStringLiteral("no-xlsx"));
    return {};
}

// The presets pubdate=VALUE and interval=SECONDS, in their order; returns the message for a bad
// one, else empty.
QString ReadPresets(const QStringList &positional, TRunArguments &run) {
    for (const QString &argument : positional) {
        const TPresetArgument preset = ReadPresetArgument(argument, QDate::currentDate());
        if (preset.Kind == TPresetArgument::None)
            return QStringLiteral("unknown argument \"%1\"").arg(argument);
        if (!preset.Error.isEmpty())
            return preset.Error;
        if (preset.Kind == TPresetArgument::PublishedFrom) {
            run.Inputs.DatePublished = preset.Date;
            run.ArgumentLines << QStringLiteral("Установлена дата публикации ") +
                                     ShortDate(preset.Date);
        } else {
            run.Inputs.IntervalSeconds = qMax(0, preset.Seconds);
            run.ArgumentLines << QStringLiteral("Установлен интервал ") +
                                     QString::number(run.Inputs.IntervalSeconds);
        }
    }
    return {};
}

// The phrase list: --phrases' file, else keys.txt in the program folder, else the default
// phrases. Returns 0, or the exit code after saying why the list cannot be read.
int ReadPhrases(TRunArguments &run, const QString &programFolder) {
    const QString keys = programFolder + QStringLiteral("keys.txt");
    try {
        if (!run.PhrasesFile.isEmpty())
            run.Inputs.PhraseLines = TextLines(ReadPhraseFile(run.PhrasesFile).Text);
        else if (QFileInfo::exists(keys))
            run.Inputs.PhraseLines = TextLines(ReadPhraseFile(keys).Text);
        else
            run.Inputs.PhraseLines = DefaultPhrases();
    } catch (const FileTooLargeError &e) {
        return Failed(QString::fromUtf8(e.what()));
    } catch (const RunError &e) {
        // The file the command line names is a bad argument; keys.txt is the folder's trouble.
        if (!run.PhrasesFile.isEmpty())
            return BadArguments(e.Message());
        return Failed(QString::fromUtf8(e.what()));
    }
    return 0;
}

// --export: the notices of the program folder's store into a workbook. The store is only read,
// and never created where no run made one.
int ExportFromCommandLine(const QCommandLineParser &parsed) {
    static const QStringList Taken{QStringLiteral("export"), QStringLiteral("since"),
                                   QStringLiteral("search"), QStringLiteral("new-and-changed"),
                                   QStringLiteral("home")};
    QString foreign = parsed.unknownOptionNames().isEmpty()
                          ? parsed.positionalArguments().value(0)
                          : OptionAsTyped(parsed.unknownOptionNames().first());
    for (const QString &name : parsed.optionNames()) {
        if (foreign.isEmpty() && !Taken.contains(name))
            foreign = QStringLiteral("--") + name;
    }
    if (!foreign.isEmpty())
        return BadArguments(QStringLiteral("unknown argument with --export: ") + foreign);
    for (const TOption &o : Options) {
        const QString name = QString::fromLatin1(o.Name);
        if (o.Needs && Taken.contains(name) &&
            (MissesItsValue(parsed, name) || parsed.values(name).contains(QString())))
            return BadArguments(
                QStringLiteral("--%1 needs %2").arg(name, QString::fromLatin1(o.Needs)));
    }
    TNoticeFilter filter;
    for (const QString &value : parsed.values(QStringLiteral("since"))) {
        filter.FirstSeenFrom = QDate::fromString(value, QStringLiteral("dd.MM.yyyy"));
        if (!filter.FirstSeenFrom.isValid())
            return BadArguments(QStringLiteral("--since needs a date DD.MM.YYYY"));
    }
    filter.Search = parsed.value(QStringLiteral("search"));
    if (parsed.isSet(QStringLiteral("new-and-changed"))) {
        filter.WithChanged = true;
        filter.OnlyNewSinceLastLook = !filter.FirstSeenFrom.isValid();
    }
    const TProgram program = OpenProgramFolder(parsed);
    if (program.Failure)
        return program.Failure;
    // The notices this person hid are left out.
    filter.Person = program.Settings.StoreUser;

    TStoreConnection connection;
    QString error;
    if (!OpenNoticeStore(connection, program.Settings.Store(program.Folder), true, &error))
        return Failed(error);
    const QString path = parsed.value(QStringLiteral("export"));
    QSqlDatabase db = connection.Database();
    try {
        const int rows = ExportNotices(db, filter, path);
        QTextStream(stdout) << QStringLiteral("Выгружено заявок: %1, файл %2")
                                   .arg(rows)
                                   .arg(
                                       QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()))
                            << Qt::endl;
    } catch (const RunError &e) {
        return Failed(e.Message());
    }
    return 0;
}

// The first argument besides option and --home, as typed; empty when there is none.
QString ForeignTo(const QCommandLineParser &parsed, const QString &option) {
    QString foreign = parsed.unknownOptionNames().isEmpty()
                          ? parsed.positionalArguments().value(0)
                          : OptionAsTyped(parsed.unknownOptionNames().first());
    for (const QString &name : parsed.optionNames()) {
        if (foreign.isEmpty() && name != option && name != u"home")
            foreign = QStringLiteral("--") + name;
    }
    return foreign;
}

// --store-check: the store the program folder's settings name, connected to and counted.
int StoreCheckFromCommandLine(const QCommandLineParser &parsed) {
    if (const QString foreign = ForeignTo(parsed, QStringLiteral("store-check"));
        !foreign.isEmpty())
        return BadArguments(QStringLiteral("unknown argument with --store-check: ") + foreign);
    const TProgram program = OpenProgramFolder(parsed);
    if (program.Failure)
        return program.Failure;
    QTextStream out(stdout), err(stderr);
    const int status = CheckStore(program.Settings.Store(program.Folder), out, err);
    return status == 0 ? 0 : ExitFailed;
}

// --test-mail: a short message through the program folder's [mail] settings.
int TestMailFromCommandLine(const QCommandLineParser &parsed) {
    if (const QString foreign = ForeignTo(parsed, QStringLiteral("test-mail")); !foreign.isEmpty())
        return BadArguments(QStringLiteral("unknown argument with --test-mail: ") + foreign);
    const TProgram program = OpenProgramFolder(parsed);
    if (program.Failure)
        return program.Failure;
    const TMailSettings &mail = program.Settings.Mail;
    if (const QString error = SendTestMail(mail); !error.isEmpty())
        return Failed(QStringLiteral("тестовое письмо не отправлено: ") + error);
    QTextStream(stdout) << QStringLiteral("Тестовое письмо отправлено: %1, сервер %2")
                               .arg(mail.To.join(QStringLiteral(", ")), ShownMailUrl(mail.Url))
                        << Qt::endl;
    return 0;
}

int SignalPipe[2] = {-1, -1};
void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(SignalPipe[1], &byte, 1);
}

// SIGINT, SIGTERM and SIGHUP (the terminal or the session went away) are the "стоп" button: the
// run stops at its next check and still writes its log. The handler only writes a byte to
// SignalPipe; the event loop reads it. SIGPIPE is ignored: a closed stdout ("| head") ends the
// output to it, not the run.
bool CatchStopSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, SignalPipe) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int stopSignal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(stopSignal, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);
    return true;
}

// Runs the scraper until it ends or a signal stops it; returns the exit code.
int Harvest(const RunInputs &inputs, TConsoleWindow &window, bool progressOnStderr) {
    TScraper scraper(inputs);
    RunOutcome outcome;
    bool stopped = false;
    // Without a progress line to keep clear of, the run's own thread prints its lines: handing
    // each over to this thread cost the run a wake-up per line.
    QObject::connect(&scraper, &TScraper::LogLine, &window, &TConsoleWindow::Print,
                     progressOnStderr ? Qt::AutoConnection : Qt::DirectConnection);
    // Without a terminal to draw it on, the progress would only cost the run a wake-up per step.
    if (progressOnStderr)
        QObject::connect(&scraper, &TScraper::WholeProgress, &window,
                         &TConsoleWindow::ShowProgress);
    QObject::connect(&scraper, &TScraper::Ended, &window, [&outcome](const RunOutcome &o) {
        outcome = o;
        QCoreApplication::quit();
    });
    QSocketNotifier notifier(SignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &window, [&] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(SignalPipe[0], &byte, 1);
        stopped = true;
        scraper.RequestStop();
    });
    scraper.start();
    QCoreApplication::exec();
    scraper.wait();
    window.EndProgress();
    if (outcome.Result == RunOutcome::Busy)
        return Failed(outcome.Text, 75); // EX_TEMPFAIL: cron and systemd may simply try again later
    return RunExitStatus(outcome.Result == RunOutcome::Failed,
                         stopped || outcome.Result == RunOutcome::Stopped, outcome.Tally);
}

int RunFromCommandLine(const QCommandLineParser &parsed) {
    TRunArguments run;
    QString error = RefusedByParser(parsed);
    if (error.isEmpty())
        error = ReadRunOptions(parsed, run);
    if (error.isEmpty())
        error = ReadPresets(parsed.positionalArguments(), run);
    if (!error.isEmpty())
        return BadArguments(error);
    const TProgram program = OpenProgramFolder(parsed);
    if (program.Failure)
        return program.Failure;
    if (const int failure = ReadPhrases(run, program.Folder))
        return failure;

    const bool progressOnStderr = isatty(STDERR_FILENO) != 0;
    TConsoleWindow window(progressOnStderr);
    for (const QString &line : run.ArgumentLines)
        window.Print(line);
    if (Trim(run.Inputs.PhraseLines.join(u'\n')).isEmpty()) {
        for (const QString &line : BlankPhraseListLines())
            window.Print(line);
        return ExitFailed;
    }
    if (!CatchStopSignals())
        return ExitFailed;

    RunInputs &inputs = run.Inputs;
    inputs.ProgramFolder = program.Folder;
    inputs.Settings = program.Settings;
    if (run.NoXlsx)
        inputs.Settings.Xlsx = false;
    inputs.StartedFromCommandLine = true;
    // Without the pair the run fails its start check and names every folder looked in.
    inputs.Certificates = FindCertificateFiles(QDir::currentPath(), program.Folder);
    return Harvest(inputs, window, progressOnStderr);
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
    if (parser.isSet(QStringLiteral("check-page")))
        return CheckOnePage(parser);
    if (parser.isSet(QStringLiteral("export")))
        return ExportFromCommandLine(parser);
    if (parser.isSet(QStringLiteral("store-check")))
        return StoreCheckFromCommandLine(parser);
    if (parser.isSet(QStringLiteral("test-mail")))
        return TestMailFromCommandLine(parser);
    return RunFromCommandLine(parser);
}
