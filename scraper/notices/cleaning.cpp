#include "scraper/notices/cleaning.h"

#include "scraper/common/textutil.h"

namespace foltrin {

QString QuotedName(const QString &text) {
    QString t = text;
    t.replace(QStringLiteral("&laquo;"), QStringLiteral("«"));
    t.replace(QStringLiteral("&raquo;"), QStringLiteral("»"));
    const qsizetype open = t.indexOf(u'«');
    const qsizetype close = t.lastIndexOf(u'»');
    if (open < 0 || close <= open)
        return text;
    return t.mid(open + 1, close - open - 1);
}

QString DecodeQuoteEntity(const QString &text) {
    return ReplaceAll(text, QStringLiteral("&#034;"), QStringLiteral("\""));
}

QString StripLineBreaks(const QString &text) {
    return ReplaceAll(ReplaceAll(text, QStringLiteral("\r"), QString()), QStringLiteral("\n"),
                      QString());
}

QString DoubleQuotes(const QString &text) {
    return ReplaceAll(text, QStringLiteral("\""), QStringLiteral("\"\""));
}

QString QuotesToApostrophes(const QString &text) {
    return ReplaceAll(text, QStringLiteral("\""), QStringLiteral("'"));
}

QString CollapseBlanks(const QString &text) {
    if (!text.contains(QStringLiteral("  ")))
        return text;
    // Halving pairs of blanks until none is left, trimming after each round, comes to the same
    // as one pass that keeps the first blank of every run, then one trim.
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u' ' && i > 0 && text.at(i - 1) == u' ')
            continue;
        out.append(text.at(i));
    }
    return Trim(out);
}

QString DeleteBlanksAndBreaks(const QString &text) {
    QString out = text;
    for (const char16_t *gone : {u"\r", u"\n", u"\u00A0", u" "})
        out = ReplaceAll(out, QString::fromUtf16(gone), QString());
    return out;
}

QString CleanPrice(const QString &text, const QStringList &remove) {
    QString price = text;
    for (const QString &gone : remove)
        price = ReplaceAll(price, gone, QString());
    return Trim(DeleteBlanksAndBreaks(HtmlToText(price)));
}

QString SplitPurchaseCode(const QString &code) {
    return code.mid(3, 10) + u'\\' + code.mid(13, 9);
}

} // namespace foltrin
