#pragma once
// foltrin-cli --check-page FILE --url URL [--layout NAME]: reads one saved notice page as the run
// would and shows what each column gets, for an empty column which marker was not found, and
// whether the run would count the page as read. This is how a person repairs a layout file after
// the portal has changed its pages.

#include <QCommandLineParser>
#include <QString>
#include <QTextStream>

#include <optional>

namespace foltrin {

struct TPageToCheck {
    QString File; // the saved page
    QString Url;  // the address it was saved from, with its host
};

// The page a parsed command line with --check-page names. --check-page takes its own options,
// --check-page, --url and --layout, and the program's --home; anything else, and whatever the
// parser refused, is a bad argument: said on err with the usage, and no page (exit code 2).
// The layout is not read here: it is the run's setting with --layout over it.
std::optional<TPageToCheck> ReadPageToCheck(const QCommandLineParser &parsed, QTextStream &err);

// Checks the page with the layout (FOLTRIN_LAYOUT, [portal] layout, or --layout's value).
// Returns the exit code: 0 the page was read as a notice (its number and title found), 1 it was
// not, or the page or the layout file cannot be read, 2 the layout is neither built in nor a
// file.
int CheckPage(const TPageToCheck &page, const QString &layout, QTextStream &out, QTextStream &err);

// The usage line of the option, for the program's help.
extern const char *const CheckPageUsage;

} // namespace foltrin
