/*
 * Turns the command line into one parsed state that the verbs share, and holds what they have in
 * common: the option table, the --help and --version answers, the two ways of reporting an error,
 * and the opening of the program folder. Parse has to run first, because the other readers only
 * query the parser it filled. Errors in the arguments stay in that parser until a verb asks for
 * them. OpenProgramFolder prints its own error and hands back the exit code in Failure, so a
 * caller returns that code and prints nothing more.
 */
#include "cli/command.h"

#include "cli/commandline.h"
#include "scraper/run/appfolders.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace foltrin {

namespace {
// A non-null second field does two jobs: it makes the option take a value, and it ends the message
// the run and the export give when that value is absent, as in "--since needs a date DD.MM.YYYY".
// An option added here is accepted by the parser for every verb, so a verb that does not use it
// has to refuse it itself: the export does so through its Taken list, the run through the names
// listed in RefusedByParser.
constexpr TOption AllOptions[] = {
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
    {"replace", nullptr},
    {"only-new", nullptr},
    {"no-xlsx", nullptr},
    {"test-mail", nullptr},
    // Plain switches: the parser's own --help and --version would also take -h, -? and
    // --help-all and print other texts.
    {"help", nullptr},
    {"version", nullptr},
};
} // namespace

// The span points at a constant array with static lifetime, so callers may keep it.
std::span<const TOption> Options() {
    return AllOptions;
}

// Registers the whole table before parsing, whichever verb is meant, since the verb is only chosen
// from the result.
void Parse(QCommandLineParser &parser, const QStringList &arguments) {
    for (const TOption &o : Options()) {
        QCommandLineOption option(QString::fromLatin1(o.Name));
        // In Qt an option without a value name is a switch, so this call is what makes it take a
        // value. The word VALUE itself would show only in the parser's own help, which is not used
        // here.
        if (o.Needs)
            option.setValueName(QStringLiteral("VALUE"));
        parser.addOption(option);
    }
    // parse() only records what it could not take, while process() would print Qt's own message
    // and exit. The returned bool is dropped because the verbs read the details from the parser
    // later.
    parser.parse(arguments);
}

std::optional<int> Answer(const QCommandLineParser &parsed) {
    // optionNames() keeps the order of the command line, which isSet() could not tell: "--version
    // --help" prints the version and returns 0.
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

// The format has no newline after the usage because Usage ends with its own.
int BadArguments(const QString &message) {
    std::fprintf(stderr, "foltrin-cli: %s\n%s", message.toUtf8().constData(), Usage);
    return 2;
}

// Leaves the usage out, as the arguments were not the trouble. Callers that pass no status return
// ExitFailed; a run that finds the folder busy passes 75.
int Failed(const QString &message, int status) {
    std::fprintf(stderr, "foltrin-cli: %s\n", message.toUtf8().constData());
    return status;
}

TProgram OpenProgramFolder(const QCommandLineParser &parsed) {
    const QString home = parsed.value(QStringLiteral("home"));
    // Looks at every --home given, not only the last: values() holds an empty string for
    // "--home=", and MissesItsValue catches a bare --home at the end of the line. Without this
    // check an empty value would look the same as no --home below, and another folder would be
    // used in silence.
    if (parsed.values(QStringLiteral("home")).contains(QString()) ||
        MissesItsValue(parsed, QStringLiteral("home")))
        return {{}, {}, BadArguments(QStringLiteral("--home needs a folder"))};
    // An empty home here means the option was not given, and the choice is left to
    // FindProgramFolder. When --home is repeated, value() returns the last one, so that is the
    // folder tested and used.
    if (!home.isEmpty() && !QFileInfo(home).isDir())
        return {{}, {}, BadArguments(QStringLiteral("--home: \"%1\" is not a folder").arg(home))};
    // applicationDirPath() needs the QCoreApplication that main creates before any verb runs.
    const TProgramFolder folder = FindProgramFolder(QCoreApplication::applicationDirPath(), home);
    // Ends with ExitFailed and not 2: the argument passed its checks, but no usable folder came of
    // it.
    if (!folder.Error.isEmpty())
        return {{}, {}, Failed(folder.Error)};
    // Failure is not named here and keeps its default 0, which callers read as success.
    TProgram program{folder.Path, TSettings::Load(folder.Path)};
    // Applied after Load so that the command line wins over the loaded setting. The test is isSet,
    // so an empty value would replace the setting too; the run refuses one in ReadRunOptions
    // before it gets here.
    if (parsed.isSet(QStringLiteral("layout")))
        program.Settings.Layout = parsed.value(QStringLiteral("layout"));
    return program;
}

// Looks in three places in a fixed order: unknown options, then positional arguments, then known
// options outside taken. With the export's list, "--export a.xlsx --only-new extra" gives "extra",
// and without that word it gives "--only-new".
QString ForeignTo(const QCommandLineParser &parsed, const QStringList &taken) {
    // value(0) yields an empty string when there are no positional arguments, where first() on an
    // empty list would be invalid.
    QString foreign = parsed.unknownOptionNames().isEmpty()
                          ? parsed.positionalArguments().value(0)
                          : OptionAsTyped(parsed.unknownOptionNames().first());
    // The isEmpty test keeps whatever was found first, so later options do not overwrite it. The
    // "--" prefix fits every name in the table, as none is a single letter.
    for (const QString &name : parsed.optionNames()) {
        if (foreign.isEmpty() && !taken.contains(name))
            foreign = QStringLiteral("--") + name;
    }
    return foreign;
}

} // namespace foltrin
