#include "cli/checkpage.h"
#include "cli/commandline.h"

#include "scraper/net/fetcher.h"
#include "scraper/notices/layout.h"
#include "scraper/notices/noticereader.h"
#include "scraper/notices/noticerecord.h"
#include "scraper/notices/pricelist.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace foltrin {

const char *const CheckPageUsage =
    "foltrin-cli --check-page FILE --url URL [--layout NAME] [--home DIR]";

namespace {

int BadArguments(QTextStream &err, const QString &message) {
    err << "foltrin-cli: " << message << "\nusage: " << CheckPageUsage << "\n";
    err.flush();
    return 2;
}

// The origin the kind is matched on: the URL's own, so that a page saved from the portal is
// checked with the address it was saved from, whatever the settings name.
QString OriginOf(const QString &url) {
    const QUrl parsed(url);
    return parsed.scheme() + QStringLiteral("://") + parsed.authority();
}

// The first argument a page check does not take, as typed; empty when there is none.
QString ForeignArgument(const QCommandLineParser &parsed) {
    if (!parsed.unknownOptionNames().isEmpty())
        return OptionAsTyped(parsed.unknownOptionNames().first());
    // --home is the program's: it names the folder whose settings give the layout.
    static const QStringList Taken{QStringLiteral("check-page"), QStringLiteral("url"),
                                   QStringLiteral("layout"), QStringLiteral("home")};
    for (const QString &name : parsed.optionNames()) {
        if (!Taken.contains(name))
            return QStringLiteral("--") + name;
    }
    return parsed.positionalArguments().value(0);
}

// Says why the layout cannot be used and returns the exit code: a name that is neither built in
// nor a file is a bad argument; a file that is there but broken cannot be read.
int LayoutFailure(const QString &choice, const QString &error, QTextStream &err) {
    err << "foltrin-cli: " << error << "\n";
    err.flush();
    const bool known =
        choice.isEmpty() || BuiltInLayoutNames().contains(choice) || QFileInfo(choice).isFile();
    return known ? 1 : 2;
}

// The kind the page is read as, and why when the URL alone does not tell it.
void PrintKind(const TLayout &layout, const TNoticeKind *kind, const TNoticeKind *byUrl,
               QTextStream &out) {
    if (!kind)
        out << "Вид страницы: нет (ни один вид разметки не подходит к пути URL)\n";
    else if (kind != byUrl)
        out << "Вид страницы: " << kind->Name << " (по содержимому страницы: \""
            << byUrl->ReadAsWhen << "\"; по URL: " << byUrl->Name << ")\n";
    else if (kind->Unlisted)
        out << "Вид страницы: " << kind->Name << " (не описан в разметке, читаем как карточку "
            << layout.UnlistedCards << ")\n";
    else
        out << "Вид страницы: " << kind->Name << "\n";
}

// Every column the page gives, each empty one with the marker that was not found. Returns
// whether a run would count the page as read.
bool PrintColumns(const TNoticeReader &reader, const TNoticeKind &kind, const QString &url,
                  const QString &text, QTextStream &out) {
    const QString titleMissing = MissingMarker(text, kind.Title);
    if (!titleMissing.isEmpty())
        out << "  " << titleMissing << "\n";
    MissingMarkers missing;
    // No search list stands behind a saved page, so the columns that take the list's price
    // show it as not found.
    const NoticeRecord record = reader.Read(kind, url, text, TPriceList(), &missing);
    for (size_t i = 0; i < size_t(NoticeColumnCount); ++i) {
        out << NoticeColumnHeaders()[i] << ": " << record.Values[i] << "\n";
        if (!missing[i].isEmpty())
            out << "  " << missing[i] << "\n";
    }
    return NoticeRecognised(record);
}

// The saved page's bytes, read as a fetched page is: a plain file of at most the fetcher's page
// cap. A device (/dev/zero), a FIFO or a folder is refused before it is read, and never more than
// the cap and one byte are. False after saying why on err.
bool ReadPageFile(const QString &path, QByteArray &bytes, QTextStream &err) {
    const auto refuse = [&err, &path](const QString &reason) {
        err << "foltrin-cli: " << path << ": " << reason << "\n";
        err.flush();
        return false;
    };
    // Not blocking: a FIFO without a writer would wait for one for ever.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return refuse(qt_error_string(errno)); // Qt's words, as QFile says them
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return refuse(file.errorString());
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return refuse(QStringLiteral("это не файл страницы (папка, устройство или канал), "
                                     "проверяется только сохранённая страница"));
    constexpr qint64 cap = TPageFetcher::MaxPageBytes;
    const QString tooLarge = QStringLiteral("файл больше %1 МБ, а страницу больше этого и сбор "
                                            "не загружает")
                                 .arg(cap >> 20);
    if (status.st_size > cap)
        return refuse(tooLarge);
    // One byte past its size tells a file that grew since it was measured.
    bytes = file.read(qint64(status.st_size) + 1);
    if (file.error() != QFileDevice::NoError)
        return refuse(file.errorString());
    return bytes.size() <= cap || refuse(tooLarge);
}

} // namespace

std::optional<TPageToCheck> ReadPageToCheck(const QCommandLineParser &parsed, QTextStream &err) {
    const auto bad = [&err](const QString &message) {
        BadArguments(err, message);
        return std::nullopt;
    };
    if (const QString foreign = ForeignArgument(parsed); !foreign.isEmpty())
        return bad(QStringLiteral("unknown argument with --check-page: ") + foreign);
    for (const QString &name :
         {QStringLiteral("check-page"), QStringLiteral("url"), QStringLiteral("layout")}) {
        if (MissesItsValue(parsed, name) || parsed.values(name).contains(QString()))
            return bad(QStringLiteral("--") + name + QStringLiteral(" needs a value"));
    }
    if (!parsed.isSet(QStringLiteral("url")))
        return bad(QStringLiteral("--check-page needs --url, the address the page was saved "
                                  "from"));
    const TPageToCheck page{parsed.value(QStringLiteral("check-page")),
                            parsed.value(QStringLiteral("url"))};
    if (QUrl(page.Url).host().isEmpty())
        return bad(QStringLiteral("--url needs the page's full address, https://host/path..."));
    return page;
}

int CheckPage(const TPageToCheck &page, const QString &layoutChoice, QTextStream &out,
              QTextStream &err) {
    const TLayoutLoad load = LoadLayout(layoutChoice);
    if (!load.Layout)
        return LayoutFailure(layoutChoice, load.Error, err);
    const TLayout &layout = *load.Layout;
    QByteArray bytes;
    if (!ReadPageFile(page.File, bytes, err))
        return 1;
    // Decoded as the run decodes a fetched page.
    const QString text = QString::fromUtf8(bytes);

    const TNoticeReader reader(layout, OriginOf(page.Url));
    const TNoticeKind *kind = reader.KindOf(page.Url, text);
    out << "Разметка страниц: " << layout.Name << "\n";
    PrintKind(layout, kind, reader.KindOfUrl(page.Url), out);
    out << "Название для фильтра: " << reader.FilterTitle(kind, text) << "\n";
    const bool recognised = kind && PrintColumns(reader, *kind, page.Url, text, out);
    if (!kind)
        out << "Нет обработчика для данного типа страниц!\n";
    // The verdict a run gives the same page: without its number and title a row says nothing,
    // and the layout no longer fits the portal's pages.
    if (recognised)
        out << "Страница заявки распознана (разметка " << layout.Name << ")\n";
    else
        out << "Страница заявки не распознана (разметка " << layout.Name << "): " << page.Url
            << "\n";
    out.flush();
    return recognised ? 0 : 1;
}

} // namespace foltrin
