#pragma once
// Page layouts as data: the markers of the portal's result list, the kinds of notice pages and
// the column tables their rows are cut with. When the portal changes its pages, a person writes
// a layout file (often a few overrides on a built-in layout) instead of waiting for a new build.

#include "scraper/notices/noticerecord.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <optional>

namespace foltrin {

// A cut of ExtractBetween: start, optional second marker, end.
struct TMarkers {
    QString Start, Second, End;
};

enum class CleanStep {
    DecodeQuote,         // DecodeQuoteEntity
    StripLineBreaks,     // StripLineBreaks
    QuotesToApostrophes, // QuotesToApostrophes
    HtmlToText,          // HtmlToText
    Trim,                // Trim
    CollapseBlanks,      // CollapseBlanks
    SplitPurchaseCode,   // SplitPurchaseCode
    DeleteNbsp,          // every no-break space deleted
    Price,               // the layout's price clean-up (CleanPrice)
    LinkTarget,          // the target of the first href="..." in the cut
    QuotedName,          // the text between the first « and the last » (also as &laquo; &raquo;)
};

// Where a column's value comes from.
enum class ColumnSource {
    None,      // never searched: empty
    Law,       // the kind's law, "44" or "223"
    Url,       // the notice URL unchanged
    Page,      // cut from the whole page
    Section,   // cut from the table's section (the customer or organisation block)
    ListPrice, // the price the search results showed for the URL
    InnKpp,    // INN and KPP cut from the section, joined by a backslash
};

// A rule that holds for some pages only: the value cut from the page with the markers, freed of
// markup and trimmed, must be one of the texts (an empty text: the markers are not there).
struct TColumnCondition {
    TMarkers Cut;
    QStringList In;
};

struct TColumnRule {
    ColumnSource From = ColumnSource::None;
    TMarkers Cut;     // InnKpp: Cut.Start is the INN label
    QString KppStart; // InnKpp only: the KPP label
    QList<CleanStep> Steps;
    // Read when this rule gives an empty value (a 223 card's own price when the list had none).
    std::shared_ptr<const TColumnRule> OrElse;
    // Read only on pages where this holds; elsewhere the value is empty (and OrElse is read). A
    // centralised purchase names the institution that placed it where a card names its customer.
    std::optional<TColumnCondition> When;
};

// The column table of one page layout.
struct TPageTable {
    TMarkers Section; // Start and End of the block that Section and InnKpp columns search
    std::array<TColumnRule, NoticeColumnCount> Columns;

    const TColumnRule &operator[](NoticeColumn column) const { return Columns[size_t(column)]; }
};

// One kind of notice page: everything about it in one row.
struct TNoticeKind {
    QString Name;   // "ea20"
    QString Path;   // after the portal host in the notice URL
    QString Law;    // column 1
    TMarkers Title; // the title the minus-word filter reads
    bool TrimTitle = false;
    QString TableName;
    TPageTable Table; // the named table with this kind's column overrides applied
    // A URL of this kind whose page holds ReadAsWhen is read as the kind ReadAs: the page, not
    // the URL, tells which layout the portal served.
    QString ReadAs, ReadAsWhen;
    QStringList AlsoPaths; // further paths read as this kind (okp20 as the competition)
    // Not named by the layout: a card of a kind the portal added, read with the rows of the
    // layout's UnlistedCards kind.
    bool Unlisted = false;
};

// Markers of the portal's extended-search result list.
struct TSearchMarkers {
    QString TotalStart, TotalEnd, NoResults, EntryStart, LinkAnchor, LinkStart;
    TMarkers Price;
    // Optional: the date of the entry's last edition ("Обновлено") and its stage ("Подача
    // заявок", "Отменена"); an empty Start reads nothing.
    TMarkers Updated, Status;
    QString FirstPageTest, NextPage, ActivePage, NextPageItem, PageItemEnd;
    QString PageNumberStart, PageNumberEnd;
    // The portal lists at most this many rows for one search (100 pages of 50) and then repeats
    // its last page: a search that finds more is split by publication dates.
    int ListCeiling = 5000;
};

struct TLayout {
    QString Name;            // "classic", "2026" or the path of the layout file
    QStringList PriceRemove; // texts the price clean-up deletes before it removes the markup
    TSearchMarkers Search;
    QList<TNoticeKind> Kinds; // in the order notice URLs are tested against them
    // The kind whose rows read a notice under /epz/order/notice/<kind>/view/ that no kind names;
    // empty: such a page has no reader. Today's notice pages of every 44-FZ kind share one card
    // markup, so a kind the portal adds is very likely readable.
    QString UnlistedCards;

    const TNoticeKind *KindNamed(const QString &name) const;
};

struct TLayoutLoad {
    std::optional<TLayout> Layout;
    QString Error; // set when Layout is not
};

// "classic", "2026".
QStringList BuiltInLayoutNames();

// A built-in name, or the path of a layout file; empty means 2026, today's portal. An unknown name
// or a missing file gives an error that lists the choices; a broken file one that names the file,
// the key and what is wrong with it.
TLayoutLoad LoadLayout(const QString &choice);

// The layout of a JSON text; fileName names it in errors. A "base" key names a built-in layout
// whose entries the text overrides.
TLayoutLoad ParseLayout(const QByteArray &json, const QString &fileName);

// The default layout: the portal's markers as this program has always read them.
const TLayout &ClassicLayout();

} // namespace foltrin
