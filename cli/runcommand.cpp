// foltrin-cli without a verb: the scrape run, its lines on stdout, stopped by a signal as by the
// window's "стоп" button.

#include "cli/command.h"
#include "cli/commandline.h"
#include "cli/consolewindow.h"
#include "scraper/common/platform.h"
#include "scraper/common/runerror.h"
#include "scraper/common/textfile.h"
#include "scraper/common/textutil.h"
#include "scraper/run/appfolders.h"
#include "scraper/run/presets.h"
#include "scraper/run/runtally.h"
#include "scraper/run/scraper.h"
#include "scraper/search/phraselimits.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace foltrin {

namespace {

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
    for (const QString &name :
         {QStringLiteral("url"), QStringLiteral("since"), QStringLiteral("search"),
          QStringLiteral("new-and-changed"), QStringLiteral("replace")}) {
        if (parsed.isSet(name))
            return QStringLiteral("unknown argument \"--%1\"").arg(name);
    }
    for (const TOption &o : Options()) {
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

} // namespace

int TRunCommand::Run(const QCommandLineParser &parsed) {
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

} // namespace foltrin
