// foltrin-cli --export: the notices of the program folder's store into a workbook. The store is
// only read, and never created where no run made one; the workbook never takes the place of the
// store, of another file of the program folder, or of a file not given up with --replace.

#include "cli/command.h"
#include "cli/commandline.h"
#include "scraper/common/runerror.h"
#include "scraper/store/exporttarget.h"
#include "scraper/store/noticeview.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace foltrin {

namespace {

const QStringList Taken{QStringLiteral("export"),  QStringLiteral("since"),
                        QStringLiteral("search"),  QStringLiteral("new-and-changed"),
                        QStringLiteral("replace"), QStringLiteral("home")};

// The filter the command line asks for; returns the message for a bad argument, else empty.
QString ReadFilter(const QCommandLineParser &parsed, TNoticeFilter &filter) {
    if (const QString foreign = ForeignTo(parsed, Taken); !foreign.isEmpty())
        return QStringLiteral("unknown argument with --export: ") + foreign;
    for (const TOption &o : Options()) {
        const QString name = QString::fromLatin1(o.Name);
        if (o.Needs && Taken.contains(name) &&
            (MissesItsValue(parsed, name) || parsed.values(name).contains(QString())))
            return QStringLiteral("--%1 needs %2").arg(name, QString::fromLatin1(o.Needs));
    }
    for (const QString &value : parsed.values(QStringLiteral("since"))) {
        filter.FirstSeenFrom = QDate::fromString(value, QStringLiteral("dd.MM.yyyy"));
        if (!filter.FirstSeenFrom.isValid())
            return QStringLiteral("--since needs a date DD.MM.YYYY");
    }
    filter.Search = parsed.value(QStringLiteral("search"));
    if (parsed.isSet(QStringLiteral("new-and-changed"))) {
        filter.WithChanged = true;
        filter.OnlyNewSinceLastLook = !filter.FirstSeenFrom.isValid();
    }
    return {};
}

} // namespace

int TExportCommand::Run(const QCommandLineParser &parsed) {
    TNoticeFilter filter;
    if (const QString bad = ReadFilter(parsed, filter); !bad.isEmpty())
        return BadArguments(bad);
    const TProgram program = OpenProgramFolder(parsed);
    if (program.Failure)
        return program.Failure;
    // The notices this person hid are left out.
    filter.Person = program.Settings.StoreUser;

    const QString path = parsed.value(QStringLiteral("export"));
    // Checked before anything is read or written.
    if (const QString refused =
            CheckExportTarget(path, program.Folder, parsed.isSet(QStringLiteral("replace")));
        !refused.isEmpty())
        return Failed(refused);
    // A link that may be replaced gives up the file it points to, not itself.
    const QFileInfo target(path);
    const QString writeTo = target.exists() ? target.canonicalFilePath() : path;

    TStoreConnection connection;
    QString error;
    if (!OpenNoticeStore(connection, program.Settings.Store(program.Folder), true, &error))
        return Failed(error);
    QSqlDatabase db = connection.Database();
    try {
        const int rows = ExportNotices(db, filter, writeTo);
        QTextStream(stdout) << QStringLiteral("Выгружено заявок: %1, файл %2")
                                   .arg(rows)
                                   .arg(QDir::toNativeSeparators(target.absoluteFilePath()))
                            << Qt::endl;
    } catch (const RunError &e) {
        return Failed(e.Message());
    }
    return 0;
}

} // namespace foltrin
