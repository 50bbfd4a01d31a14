#pragma once
// foltrin-cli's verbs: a run, --check-page, --export, --store-check and --test-mail, each a
// command over the one parse of the command line, and what they share: the options, the program
// folder, and how a bad argument or a failure is said.

#include "scraper/run/runtally.h"
#include "scraper/run/settings.h"

#include <QCommandLineParser>
#include <QString>

#include <optional>
#include <span>

namespace foltrin {

// One verb. Run says what it has to say and returns the exit code.
class TCommand {
  public:
    virtual ~TCommand() = default;
    virtual int Run(const QCommandLineParser &parsed) = 0;
};

class TRunCommand : public TCommand {
  public:
    int Run(const QCommandLineParser &parsed) override;
};

class TCheckPageCommand : public TCommand {
  public:
    int Run(const QCommandLineParser &parsed) override;
};

class TExportCommand : public TCommand {
  public:
    int Run(const QCommandLineParser &parsed) override;
};

class TStoreCheckCommand : public TCommand {
  public:
    int Run(const QCommandLineParser &parsed) override;
};

class TTestMailCommand : public TCommand {
  public:
    int Run(const QCommandLineParser &parsed) override;
};

// The usage lines, and the rest of --help (cli/help.cpp).
extern const char *const Usage;
extern const char *const Help;

// The options of every verb. A value option says what its value must be, for the message when
// it is given none; the page check words its own.
struct TOption {
    const char *Name;
    const char *Needs; // nullptr: a switch
};
std::span<const TOption> Options();

// One parse for every verb. What the parser refuses is not said here: each verb says it in its
// own words.
void Parse(QCommandLineParser &parser, const QStringList &arguments);
// --help and --version answer, whatever else the command line holds; of the two, the first
// given. nullopt: neither was asked for.
std::optional<int> Answer(const QCommandLineParser &parsed);

// Says message and the usage on stderr; returns 2.
int BadArguments(const QString &message);
// Says message on stderr; returns status.
int Failed(const QString &message, int status = ExitFailed);

struct TProgram {
    QString Folder; // with its trailing separator
    TSettings Settings;
    int Failure = 0; // the exit code when the folder cannot be used, after saying why
};

// The program folder and its settings, one rule for every verb: --home over FOLTRIN_HOME and the
// rest (FindProgramFolder), and --layout over the layout setting.
TProgram OpenProgramFolder(const QCommandLineParser &parsed);

// The first argument besides those of taken, as typed; empty when there is none.
QString ForeignTo(const QCommandLineParser &parsed, const QStringList &taken);

} // namespace foltrin
