#include "scraper/notices/columnreader.h"

#include "scraper/common/textutil.h"
#include "scraper/notices/cleaning.h"

namespace foltrin {

namespace {

// The marker as a layout file writes it, a JSON string, so that it can be searched for there.
QString QuotedAsInLayout(const QString &text) {
    return Quoted(
        QString(text).replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\"")));
}

QString Apply(CleanStep step, const QString &text, const QStringList &priceRemove) {
    switch (step) {
    case CleanStep::DecodeQuote:
        return DecodeQuoteEntity(text);
    case CleanStep::StripLineBreaks:
        return StripLineBreaks(text);
    case CleanStep::QuotesToApostrophes:
        return QuotesToApostrophes(text);
    case CleanStep::HtmlToText:
        return HtmlToText(text);
    case CleanStep::Trim:
        return Trim(text);
    case CleanStep::CollapseBlanks:
        return CollapseBlanks(text);
    case CleanStep::SplitPurchaseCode:
        return SplitPurchaseCode(text);
    case CleanStep::DeleteNbsp:
        return ReplaceAll(text, QStringLiteral("\u00A0"), QString());
    case CleanStep::Price:
        return CleanPrice(text, priceRemove);
    case CleanStep::LinkTarget:
        return ExtractBetween(text, QStringLiteral("href=\""), QString(), QStringLiteral("\""));
    case CleanStep::QuotedName:
        return QuotedName(text);
    }
    return text;
}

// The value stays plain text: the result file doubles its quotes when it writes the line.
QString Clean(const QString &cut, const QList<CleanStep> &steps, const QStringList &priceRemove) {
    QString value = cut;
    for (CleanStep step : steps)
        value = Apply(step, value, priceRemove);
    return value;
}

struct RowInput {
    const TNoticeKind &Kind;
    const QString &Url;
    const QString &Page;
    const QString &Section;
    const QString &ListPrice;
    const QStringList &PriceRemove;
};

// Where a section column's markers were searched and, when the section itself is missing, why.
QString SectionMissing(const RowInput &in) {
    const TMarkers &section = in.Kind.Table.Section;
    const QString missing = MissingMarker(in.Page, TMarkers{section.Start, QString(), section.End});
    return missing.isEmpty() ? QString() : QStringLiteral("раздел: ") + missing;
}

QString ReadCut(const RowInput &in, const QString &base, bool inSection, const TMarkers &cut,
                const QList<CleanStep> &steps, QString *missing) {
    const QString value =
        Clean(ExtractBetween(base, cut.Start, cut.Second, cut.End), steps, in.PriceRemove);
    if (missing) {
        const QString sectionMissing = inSection ? SectionMissing(in) : QString();
        *missing = !sectionMissing.isEmpty() ? sectionMissing : MissingMarker(base, cut);
        if (missing->isEmpty() && value.isEmpty() && steps.contains(CleanStep::LinkTarget) &&
            !ExtractBetween(base, cut.Start, cut.Second, cut.End).contains(u"href=\""))
            *missing = QStringLiteral("в вырезанном тексте нет ссылки ") +
                       QuotedAsInLayout(QStringLiteral("href=\""));
    }
    return value;
}

// Whether the page is one the rule is for (see TColumnRule::When).
bool Holds(const QString &page, const TColumnCondition &when) {
    const QString shown =
        Trim(HtmlToText(ExtractBetween(page, when.Cut.Start, when.Cut.Second, when.Cut.End)));
    return when.In.contains(shown);
}

QString ReadColumn(const RowInput &in, const TColumnRule &rule, QString *missing) {
    QString value;
    const bool applies = !rule.When || Holds(in.Page, *rule.When);
    if (!applies) {
        if (missing) {
            QStringList wanted;
            for (const QString &text : rule.When->In)
                wanted << QuotedAsInLayout(text);
            *missing = QStringLiteral("не для этой страницы: после ") +
                       QuotedAsInLayout(rule.When->Cut.Start) + QStringLiteral(" не ") +
                       wanted.join(QStringLiteral(" и не "));
        }
    }
    switch (applies ? rule.From : ColumnSource::None) {
    case ColumnSource::None:
        if (missing && applies)
            *missing = QStringLiteral("колонка не ищется");
        break;
    case ColumnSource::Law:
        value = in.Kind.Law;
        break;
    case ColumnSource::Url:
        value = in.Url;
        break;
    case ColumnSource::ListPrice:
        value = Clean(in.ListPrice, rule.Steps, in.PriceRemove);
        if (missing && value.isEmpty())
            *missing = QStringLiteral("нет цены из списка результатов поиска");
        break;
    case ColumnSource::Page:
        value = ReadCut(in, in.Page, false, rule.Cut, rule.Steps, missing);
        break;
    case ColumnSource::Section:
        value = ReadCut(in, in.Section, true, rule.Cut, rule.Steps, missing);
        break;
    case ColumnSource::InnKpp: {
        QString innMissing, kppMissing;
        const TMarkers kpp{rule.KppStart, rule.Cut.Second, rule.Cut.End};
        // The markers are looked for again only when someone asks what was missing.
        value =
            ReadCut(in, in.Section, true, rule.Cut, rule.Steps, missing ? &innMissing : nullptr) +
            u'\\' + ReadCut(in, in.Section, true, kpp, rule.Steps, missing ? &kppMissing : nullptr);
        if (missing)
            *missing = !innMissing.isEmpty() ? innMissing : kppMissing;
        break;
    }
    }
    if (value.isEmpty() && rule.OrElse) {
        QString otherMissing;
        value = ReadColumn(in, *rule.OrElse, missing ? &otherMissing : nullptr);
        if (missing)
            *missing =
                value.isEmpty() ? *missing + QStringLiteral("; затем ") + otherMissing : QString();
    }
    return value;
}

} // namespace

QString MissingMarker(const QString &text, const TMarkers &markers) {
    // The same searches as ExtractBetween, stopping at the first that fails.
    qsizetype p = FindText(text, markers.Start);
    if (markers.Start.isEmpty() || p < 0)
        return QStringLiteral("не найден маркер ") + QuotedAsInLayout(markers.Start);
    p += markers.Start.size();
    if (!markers.Second.isEmpty()) {
        const qsizetype q = FindText(text, markers.Second, p);
        if (q < 0)
            return QStringLiteral("не найден второй маркер ") + QuotedAsInLayout(markers.Second) +
                   QStringLiteral(" после ") + QuotedAsInLayout(markers.Start);
        p = q + markers.Second.size();
    }
    if (!markers.End.isEmpty() && FindText(text, markers.End, p) < 0)
        return QStringLiteral("не найден конечный маркер ") + QuotedAsInLayout(markers.End);
    return {};
}

NoticeRecord ReadNoticeRow(const TNoticeKind &kind, const QString &url, const QString &page,
                           const QString &listPrice, const QStringList &priceRemove,
                           MissingMarkers *missing) {
    const TMarkers &sectionMarkers = kind.Table.Section;
    const QString section =
        sectionMarkers.Start.isEmpty()
            ? QString()
            : ExtractBetween(page, sectionMarkers.Start, QString(), sectionMarkers.End);
    const RowInput in{kind, url, page, section, listPrice, priceRemove};
    NoticeRecord record;
    for (int i = 0; i < NoticeColumnCount; ++i) {
        record.Values[size_t(i)] = ReadColumn(in, kind.Table.Columns[size_t(i)],
                                              missing ? &(*missing)[size_t(i)] : nullptr);
    }
    return record;
}

} // namespace foltrin
