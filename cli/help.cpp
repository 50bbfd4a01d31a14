// The texts of foltrin-cli --help: the usage lines, said also after a bad argument, and the rest.

#include "cli/command.h"

namespace foltrin {

// A const pointer at namespace scope is local to its source file unless it was declared extern
// before, so the include of cli/command.h is what lets other files link to Usage and Help.
// BadArguments prints this text straight after its message and Answer prints it ahead of Help, and
// neither adds a newline, so the last line must keep its own. The text starts right behind the
// opening parenthesis, or a blank line would come between the error message and the usage.
// BadArguments passes it as an argument and not as the format, so a percent sign in it would print
// as it is.
const char *const Usage =
    R"(usage: foltrin-cli [--home DIR] [--phrases FILE] [--published-to DD.MM.YYYY]
                   [--updated-from DD.MM.YYYY] [--include-finished] [--layout NAME]
                   [--only-new] [--no-xlsx] [pubdate=VALUE] [interval=SECONDS]
       foltrin-cli --check-page FILE --url URL [--layout NAME] [--home DIR]
       foltrin-cli --export FILE.xlsx [--since DD.MM.YYYY] [--search TEXT]
                   [--new-and-changed] [--replace] [--home DIR]
       foltrin-cli --store-check [--home DIR]
       foltrin-cli --test-mail [--home DIR]
)";

// The line break right after the opening parenthesis is printed too, and makes the blank line
// between the usage and this text. Being a raw string, it comes out exactly as laid out here,
// indentation included, and a closing parenthesis directly followed by a double quote would end it
// early. Nothing is generated from the code: an option added to AllOptions, a changed exit code
// such as the 75 in Harvest, or a new order of precedence in OpenProgramFolder has to be carried
// over by hand, here and, for options, in Usage.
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
  --export FILE.xlsx [--since DD.MM.YYYY] [--search TEXT] [--new-and-changed] [--replace]
                             writes the notices the runs collected (notices.sqlite in the
                             program folder) into a workbook, newest first, the notices hidden
                             in the window left out: those first seen on or after --since,
                             those whose number, title or customer holds every word of
                             --search (any case); with --new-and-changed, those first seen or
                             changed (a new edition) on or after --since, or without --since
                             since the last look at the "Заявки" tab; prints how many rows it
                             wrote; no run. An existing FILE is replaced only with --replace,
                             and only when it is a regular file; a file of the program folder
                             (the store, results, logs, settings) never is. The workbook takes
                             FILE's place only when it is whole.
                             Exit 0 written, 1 no store yet, an unreadable store, a file
                             that cannot be written or may not be replaced, 2 bad arguments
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

} // namespace foltrin
