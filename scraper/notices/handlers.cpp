#include "scraper/notices/handlers.h"

#include "scraper/notices/cleaning.h"
#include "scraper/textutil.h"

#include <array>
#include <initializer_list>
#include <vector>

namespace foltrin {

namespace {

// Where a column's value comes from.
enum class Source {
    Law,     // column 1: "44" or "223"
    Url,     // column 12: the notice URL unchanged
    Empty,   // never searched
    Page,    // cut from the whole page
    Section, // cut from the layout's organisation/customer block
    Price,   // the price the search results showed for the URL
    InnKpp,  // two cuts from the block, INN and KPP, joined by a backslash
};

enum class Step {
    DecodeQuote, // DecodeQuoteEntity
    StripBreaks, // StripLineBreaks
    ToApos,      // QuotesToApostrophes
    Html,        // HtmlToText
    Trim,
    Collapse,   // CollapseBlanks
    SplitCode,  // SplitPurchaseCode
    DeleteNbsp, // delete every no-break space
    CardPrice,  // drop the rouble entity, markup, blanks and line breaks from a card price
    LinkTarget, // the target of the first href="..." in the cut
};

struct Column {
    Source From = Source::Empty;
    QString Start, Second, End;
    std::vector<Step> Steps;
    QString KppStart; // InnKpp only: the KPP label; Start is the INN label
};

struct Layout {
    QString SectionStart, SectionEnd;
    std::array<Column, NoticeColumnCount> Columns;
};

Column Cut(Source from, const char16_t *start, const char16_t *second, const char16_t *end,
           std::initializer_list<Step> steps) {
    return Column{from,
                  QString::fromUtf16(start),
                  QString::fromUtf16(second),
                  QString::fromUtf16(end),
                  steps,
                  QString()};
}
QString S(const char16_t *text) {
    return QString::fromUtf16(text);
}
Column Fixed(Source from) {
    return Column{from, {}, {}, {}, {}, {}};
}

using enum Step;
constexpr Source Page = Source::Page;
constexpr Source Sect = Source::Section;

QString Apply(Step step, const QString &text) {
    switch (step) {
    case DecodeQuote:
        return DecodeQuoteEntity(text);
    case StripBreaks:
        return StripLineBreaks(text);
    case ToApos:
        return QuotesToApostrophes(text);
    case Html:
        return HtmlToText(text);
    case Trim:
        return foltrin::Trim(text);
    case Collapse:
        return CollapseBlanks(text);
    case SplitCode:
        return SplitPurchaseCode(text);
    case DeleteNbsp:
        return ReplaceAll(text, QStringLiteral("\u00A0"), QString());
    case LinkTarget:
        return ExtractBetween(text, QStringLiteral("href=\""), QString(), QStringLiteral("\""));
    case CardPrice: {
        const QString price = HtmlToText(ReplaceAll(text, QStringLiteral("&#8381;"), QString()));
        return DeleteBlanksAndBreaks(foltrin::Trim(price));
    }
    }
    return text;
}

QString Clean(const QString &cut, const std::vector<Step> &steps) {
    QString value = cut;
    bool apostrophes = false;
    for (Step step : steps) {
        value = Apply(step, value);
        apostrophes = apostrophes || step == ToApos;
    }
    // The result file puts every value between double quotes and a spreadsheet reads a lone
    // quote inside as the end of the field. So every value leaves here with its quotes doubled,
    // as the last step: doubling earlier would miss the quotes that HtmlToText makes of
    // "&quot;", "&laquo;" and "&raquo;", and columns that never doubled them would break the row.
    return apostrophes ? value : DoubleQuotes(value);
}

NoticeRecord CutRow(const Layout &layout, NoticeKind kind, const QString &url, const QString &page,
                    const NoticeContext &context) {
    const QString section = ExtractBetween(page, layout.SectionStart, QString(), layout.SectionEnd);
    NoticeRecord record;
    for (int i = 0; i < NoticeColumnCount; ++i) {
        const Column &c = layout.Columns[i];
        QString &value = record.Values[i];
        switch (c.From) {
        case Source::Law:
            value = NoticeLaw(kind);
            break;
        case Source::Url:
            value = url;
            break;
        case Source::Empty:
            break;
        case Source::Page:
            value = Clean(ExtractBetween(page, c.Start, c.Second, c.End), c.Steps);
            break;
        case Source::Section:
            value = Clean(ExtractBetween(section, c.Start, c.Second, c.End), c.Steps);
            break;
        case Source::Price:
            value = Clean(context.PriceOf ? context.PriceOf(url) : QString(), {});
            break;
        case Source::InnKpp:
            value = Clean(ExtractBetween(section, c.Start, c.Second, c.End), c.Steps) + u'\\' +
                    Clean(ExtractBetween(section, c.KppStart, c.Second, c.End), c.Steps);
            break;
        }
    }
    return record;
}

// Quotes are doubled by Clean for every column; the tables below therefore leave that step out
// where the page layouts would have it.

const Layout QuotationRequest{
    S(u">Информация об организации, осуществляющей определение поставщика"),
    S(u"</table>"),
    {{
        Fixed(Source::Law),
        Cut(Page, u"\">Начальная (максимальная) цена контракта</td>", u"<td>", u"</td>",
            {DeleteNbsp}),
        Cut(Page, u">Закупка №", u"", u"<", {StripBreaks, Trim}),
        Cut(Page, u"Наименование объекта закупки</td>", u"<td>", u"</td>",
            {DecodeQuote, StripBreaks, Html, Collapse}),
        Fixed(Source::Empty),
        // Two blanks between the words: that is how the page spells this label.
        Cut(Page, u"Дата и время начала подачи котировочных  заявок</td>", u"<td>", u"</td>", {}),
        Fixed(Source::Empty),
        Cut(Sect, u"Наименование организации</td>", u"<td>", u"</td>", {DecodeQuote, StripBreaks}),
        Cut(Page, u"Идентификационный код закупки", u"</span>", u"</span>",
            {Html, Trim, SplitCode}),
        Cut(Sect, u"Место нахождения</td>", u"<td>", u"</td>", {DecodeQuote, StripBreaks}),
        Cut(Page, u"Дата и время окончания подачи котировочных заявок</td>", u"<td>", u"</td>", {}),
        Fixed(Source::Url),
        Fixed(Source::Empty),
        Fixed(Source::Empty),
        Fixed(Source::Empty),
    }},
};

const Layout CardEa44{
    S(u"Контактная информация</h2>"),
    S(u"<hr"),
    {{
        Fixed(Source::Law),
        Cut(Page, u">Начальная цена<", u">", u"</", {CardPrice}),
        Cut(Page, u"cardMainInfo__status", u"№ ", u"<", {StripBreaks, Trim}),
        Cut(Page, u"Объект закупки</", u">", u"</",
            {DecodeQuote, StripBreaks, Html, Trim, Collapse}),
        Cut(Page, u">Адрес электронной площадки в информационно", u"</span>", u"</span>",
            {LinkTarget}),
        Cut(Page, u">Размещено<", u">", u"</", {Html, Trim}),
        Cut(Page, u">Обновлено<", u">", u"</", {Html, Trim}),
        Cut(Sect, u">Организация, осуществляющая размещение<", u">", u"</",
            {DecodeQuote, StripBreaks, Html, Trim}),
        Cut(Page, u"Идентификационный код закупки", u"</span>", u"</span>",
            {Html, Trim, SplitCode}),
        Cut(Sect, u">Место нахождения<", u">", u"</", {DecodeQuote, StripBreaks, Html, Trim}),
        Cut(Page, u"Дата и время окончания срока подачи заявок на участие", u">", u"</",
            {Html, Trim}),
        Fixed(Source::Url),
        Cut(Page, u"Ответственное должностное лицо</span>", u"", u"</", {Html, Trim, ToApos}),
        Cut(Page, u"Номер контактного телефона</span>", u"", u"</", {Html, Trim, ToApos}),
        Cut(Page, u"Адрес электронной почты</span>", u"", u"</", {Html, Trim, ToApos}),
    }},
};

struct CardVariant {
    std::vector<NoticeKind> Kinds;
    int ColumnNumber; // counted from 1
    Column Change;
};

// Every other card kind is ea44 with these columns replaced.
const std::vector<CardVariant> CardVariants{
    {{NoticeKind::ea20, NoticeKind::ok20, NoticeKind::zk20},
     2,
     Cut(Page, u"Начальная (максимальная) цена контракта</h2>", u"section__info\">", u"</",
         {CardPrice})},
    {{NoticeKind::ea20, NoticeKind::ok20, NoticeKind::zk20},
     11,
     Cut(Page, u"Дата и время окончания срока подачи заявок</span>", u">", u"</", {Html, Trim})},
    {{NoticeKind::zk504, NoticeKind::zp504},
     6,
     Cut(Page, u">Дата и время начала срока подачи заявок<", u">", u"</", {Html, Trim})},
    {{NoticeKind::zk504, NoticeKind::zp504}, 7, Fixed(Source::Empty)},
    {{NoticeKind::zk504, NoticeKind::zp504, NoticeKind::inm111},
     11,
     Cut(Page, u"Дата и время окончания срока подачи заявок", u">", u"</", {Html, Trim})},
    {{NoticeKind::zk504, NoticeKind::zp504, NoticeKind::inm111}, 13, Fixed(Source::Empty)},
    {{NoticeKind::zk504, NoticeKind::zp504, NoticeKind::inm111}, 14, Fixed(Source::Empty)},
    {{NoticeKind::zk504, NoticeKind::zp504, NoticeKind::inm111}, 15, Fixed(Source::Empty)},
};

Layout CardLayoutOf(NoticeKind kind) {
    Layout layout = CardEa44;
    for (const CardVariant &variant : CardVariants) {
        for (NoticeKind k : variant.Kinds) {
            if (k == kind)
                layout.Columns[variant.ColumnNumber - 1] = variant.Change;
        }
    }
    return layout;
}

Column InnKpp(const char16_t *inn, const char16_t *kpp, const char16_t *second, const char16_t *end,
              std::initializer_list<Step> steps) {
    Column c = Cut(Source::InnKpp, inn, second, end, steps);
    c.KppStart = QString::fromUtf16(kpp);
    return c;
}

const Layout Purchase223{
    S(u">Заказчик</h2>"),
    S(u"</table>"),
    {{
        Fixed(Source::Law),
        Fixed(Source::Price),
        Cut(Page, u"Реестровый номер извещения", u"<td>", u"</td>", {Html, Trim}),
        Cut(Page, u"Наименование закупки", u"<td>", u"</td>",
            {Trim, DecodeQuote, StripBreaks, Html, Trim, Collapse}),
        // "<td" without ">": the cut starts inside the next cell's opening tag.
        Cut(Page, u"Адрес электронной площадки в ", u"<td", u"</td>", {LinkTarget}),
        Cut(Page, u"Дата размещения извещения</", u"<td>", u"</td>", {Html, Trim}),
        Cut(Page, u">Дата размещения текущей редакции извещения", u"<td>", u"</td>", {Html, Trim}),
        Cut(Sect, u"Наименование организации</", u"<td>", u"</td>",
            {DecodeQuote, StripBreaks, Html, Trim}),
        InnKpp(u"ИНН</span>", u"КПП</span>", u"", u"</span>", {Html, Trim}),
        Cut(Sect, u"Место нахождения</", u"<td>", u"</td>", {DecodeQuote, StripBreaks, Trim}),
        Cut(Page, u">Дата и время окончания подачи заявок", u"</td>", u"</td>", {Html, Trim}),
        Fixed(Source::Url),
        Cut(Page, u"Контактное лицо</td>", u"", u"</", {Html, Trim, ToApos}),
        Cut(Page, u"Телефон</td>", u"", u"</", {Html, Trim, ToApos}),
        Cut(Page, u"Электронная почта</td>", u"", u"</", {Html, Trim, ToApos}),
    }},
};

const Layout Notice223{
    S(u">Сведения о заказчике</div>"),
    S(u"</section>"),
    {{
        Fixed(Source::Law),
        Fixed(Source::Price),
        Cut(Page, u"Реестровый номер извещения</div>", u"value\">", u"</", {Html, Trim}),
        Cut(Page, u"Наименование закупки</div>", u"value\">", u"</",
            {Trim, DecodeQuote, StripBreaks, Html, Trim, Collapse}),
        Cut(Page, u"Адрес электронной площадки в ", u"</div>", u"</div>", {LinkTarget}),
        Cut(Page, u"Размещено</div>", u"value\">", u"</", {Html, Trim}),
        Cut(Page, u"Обновлено</div>", u"value\">", u"</", {Html, Trim}),
        Cut(Sect, u"Наименование организации</div>", u"value\">", u"</",
            {DecodeQuote, StripBreaks, Html, Trim}),
        // Written exactly as cut: blanks, line breaks and markup inside the value stay.
        InnKpp(u"ИНН</div>", u"КПП</div>", u"value\">", u"</", {}),
        Cut(Sect, u"Место нахождения</div>", u"value\">", u"</", {DecodeQuote, StripBreaks, Trim}),
        Cut(Page, u"Окончание подачи заявок</div>", u"value\">", u"</", {Html, Trim}),
        Fixed(Source::Url),
        Cut(Page, u"Контактное лицо</div>", u"value\">", u"</", {Html, Trim, ToApos}),
        Cut(Page, u"Контактный телефон</div>", u"value\">", u"</", {Html, Trim, ToApos}),
        Cut(Page, u"Адрес электронной почты</div>", u"value\">", u"</", {Html, Trim, ToApos}),
    }},
};

} // namespace

void WriteQuotationRequestRow(NoticeKind kind, const QString &url, const QString &page,
                              const NoticeContext &context) {
    context.WriteRow(CutRow(QuotationRequest, kind, url, page, context));
}

void WriteCardNoticeRow(NoticeKind kind, const QString &url, const QString &page,
                        const NoticeContext &context) {
    context.WriteRow(CutRow(CardLayoutOf(kind), kind, url, page, context));
}

void WritePurchase223Row(NoticeKind kind, const QString &url, const QString &page,
                         const NoticeContext &context) {
    context.WriteRow(CutRow(Purchase223, kind, url, page, context));
}

void WriteNotice223Row(NoticeKind kind, const QString &url, const QString &page,
                       const NoticeContext &context) {
    context.WriteRow(CutRow(Notice223, kind, url, page, context));
}

} // namespace foltrin
