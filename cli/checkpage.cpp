#include "cli/checkpage.h"

#include "scraper/notices/layout.h"
#include "scraper/notices/noticereader.h"
#include "scraper/notices/noticerecord.h"
#include "scraper/search/pricelist.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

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

} // namespace

int CheckPage(const QStringList &args, const QString &defaultLayout, QTextStream &out,
              QTextStream &err) {
    QString file, url, layoutChoice = defaultLayout;
    bool haveFile = false, haveUrl = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        QString *target = arg == QStringLiteral("--check-page") ? &file
                          : arg == QStringLiteral("--url")      ? &url
                          : arg == QStringLiteral("--layout")   ? &layoutChoice
                                                                : nullptr;
        if (!target)
            return BadArguments(err, QStringLiteral("unknown argument with --check-page: ") + arg);
        if (i + 1 >= args.size() || args[i + 1].isEmpty())
            return BadArguments(err, arg + QStringLiteral(" needs a value"));
        *target = args[++i];
        haveFile = haveFile || target == &file;
        haveUrl = haveUrl || target == &url;
    }
    if (!haveFile)
        return BadArguments(err, QStringLiteral("--check-page needs a file"));
    if (!haveUrl)
        return BadArguments(err, QStringLiteral("--check-page needs --url, the address the page "
                                                "was saved from"));

    if (QUrl(url).host().isEmpty())
        return BadArguments(err, QStringLiteral("--url needs the page's full address, "
                                                "https://host/path..."));

    const TLayoutLoad load = LoadLayout(layoutChoice);
    if (!load.Layout) {
        err << "foltrin-cli: " << load.Error << "\n";
        err.flush();
        // A name that is neither built in nor a file is a bad argument; a file that is there
        // but broken cannot be read.
        const bool known = layoutChoice.isEmpty() || BuiltInLayoutNames().contains(layoutChoice) ||
                           QFileInfo(layoutChoice).isFile();
        return known ? 1 : 2;
    }
    QFile page(file);
    if (!page.open(QIODevice::ReadOnly)) {
        err << "foltrin-cli: " << file << ": " << page.errorString() << "\n";
        err.flush();
        return 1;
    }
    // Decoded as the run decodes a fetched page.
    const QString text = QString::fromUtf8(page.readAll());

    const TLayout &layout = *load.Layout;
    const TNoticeReader reader(layout, OriginOf(url));
    const TNoticeKind *byUrl = reader.KindOfUrl(url);
    const TNoticeKind *kind = reader.KindOf(url, text);
    out << "Разметка страниц: " << layout.Name << "\n";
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
    out << "Название для фильтра: " << reader.FilterTitle(kind, text) << "\n";
    bool recognised = false;
    if (kind) {
        const auto &title = kind->Title;
        const QString titleMissing = MissingMarker(text, title);
        if (!titleMissing.isEmpty())
            out << "  " << titleMissing << "\n";
        MissingMarkers missing;
        // No search list stands behind a saved page, so the columns that take the list's
        // price show it as not found.
        const NoticeRecord record = reader.Read(*kind, url, text, TPriceList(), &missing);
        for (int i = 0; i < NoticeColumnCount; ++i) {
            out << NoticeColumnHeaders()[size_t(i)] << ": " << record.Values[size_t(i)] << "\n";
            if (!missing[size_t(i)].isEmpty())
                out << "  " << missing[size_t(i)] << "\n";
        }
        recognised = NoticeRecognised(record);
    } else {
        out << "Нет обработчика для данного типа страниц!\n";
    }
    // The verdict a run gives the same page: without its number and title a row says nothing,
    // and the layout no longer fits the portal's pages.
    if (recognised)
        out << "Страница заявки распознана (разметка " << layout.Name << ")\n";
    else
        out << "Страница заявки не распознана (разметка " << layout.Name << "): " << url << "\n";
    out.flush();
    return recognised ? 0 : 1;
}

} // namespace foltrin
