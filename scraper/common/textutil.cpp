#include "scraper/common/textutil.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace foltrin {

QString Trim(const QString &text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first).unicode() <= 0x20)
        ++first;
    while (last > first && text.at(last - 1).unicode() <= 0x20)
        --last;
    if (first == 0 && last == text.size())
        return text;
    return text.mid(first, last - first);
}

QString ReplaceAll(const QString &text, const QString &pattern, const QString &replacement) {
    if (pattern.isEmpty())
        return text;
    qsizetype hit = text.indexOf(pattern);
    if (hit < 0)
        return text;
    // One pass into a fresh buffer: shifting the text in place once per occurrence would make a
    // page full of blanks quadratic.
    QString out;
    out.reserve(text.size() + (replacement.size() > pattern.size() ? text.size() / 4 : 0));
    qsizetype from = 0;
    while (hit >= 0) {
        out.append(QStringView(text).mid(from, hit - from));
        out.append(replacement);
        from = hit + pattern.size();
        hit = text.indexOf(pattern, from);
    }
    out.append(QStringView(text).mid(from));
    return out;
}

namespace {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Sixteen places at a time: those where the marker's first and last characters both stand are
// compared whole. A row is cut by some fifteen searches through a page of 100,000 characters,
// and QString::indexOf made them a seventh of a run's work.
__attribute__((target("avx2"))) qsizetype FindWide(const char16_t *text, qsizetype size,
                                                   QStringView marker, qsizetype from) {
    const char16_t *m = marker.utf16();
    const qsizetype n = marker.size();
    const __m256i first = _mm256_set1_epi16(short(m[0]));
    const __m256i last = _mm256_set1_epi16(short(m[n - 1]));
    qsizetype at = from;
    for (; at + n - 1 + 16 <= size; at += 16) {
        const auto *heads = reinterpret_cast<const __m256i *>(text + at);
        const auto *tails = reinterpret_cast<const __m256i *>(text + at + n - 1);
        unsigned both = unsigned(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi16(_mm256_loadu_si256(heads), first),
                             _mm256_cmpeq_epi16(_mm256_loadu_si256(tails), last))));
        while (both) {
            const int bit = __builtin_ctz(both); // two bits a character
            const qsizetype candidate = at + bit / 2;
            if (std::memcmp(text + candidate + 1, m + 1, size_t(n - 2) * sizeof(char16_t)) == 0)
                return candidate;
            both &= ~(3u << bit);
        }
    }
    return QStringView(text, size).indexOf(marker, at);
}

// Asked once, when the program starts: the processor's features are read first whatever order
// the starting code runs in.
const bool HasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif
} // namespace

qsizetype FindText(QStringView text, QStringView marker, qsizetype from) {
    if (marker.isEmpty() || from < 0 || from > text.size())
        return -1;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (HasAvx2 && marker.size() >= 2 && text.size() - from >= marker.size() + 16)
        return FindWide(text.utf16(), text.size(), marker, from);
#endif
    return text.indexOf(marker, from);
}

QString ExtractBetween(const QString &text, const QString &start, const QString &second,
                       const QString &end) {
    qsizetype p = FindText(text, start);
    if (p < 0)
        return {};
    qsizetype anchorLength = start.size();
    if (!second.isEmpty()) {
        p = FindText(text, second, p + start.size());
        if (p < 0)
            return {};
        anchorLength = second.size();
    }
    const qsizetype valueStart = p + anchorLength;
    if (end.isEmpty())
        return text.mid(valueStart);
    const qsizetype q = FindText(text, end, valueStart);
    if (q < 0)
        return {};
    return text.mid(valueStart, q - valueStart);
}

namespace {
struct Replacement {
    QString from;
    QString to;
};

// The order matters: entities first, then ";" (so the semicolons of entities not in this list
// turn into commas too), then "<br>", then carriage returns.
const std::array<Replacement, 14> HtmlReplacements{{
    {QStringLiteral("&nbsp;"), QStringLiteral(" ")},
    {QStringLiteral("&bull;"), QStringLiteral("-")},
    {QStringLiteral("&times;"), QStringLiteral("x")},
    {QStringLiteral("&quot;"), QStringLiteral("\"")},
    {QStringLiteral("&mdash;"), QStringLiteral("-")},
    {QStringLiteral("&ndash;"), QStringLiteral("-")},
    {QStringLiteral("&laquo;"), QStringLiteral("\"")},
    {QStringLiteral("&raquo;"), QStringLiteral("\"")},
    {QStringLiteral("&lt;"), QStringLiteral("<")},
    {QStringLiteral("&gt;"), QStringLiteral(">")},
    {QStringLiteral("&#039;"), QStringLiteral("'")},
    {QStringLiteral(";"), QStringLiteral(",")},
    {QStringLiteral("<br>"), QStringLiteral(" ")},
    {QStringLiteral("\r"), QStringLiteral("")},
}};

// Deletes every tag: from a "<" to the first ">" after it, or to the end of the text when no ">"
// follows. One scan; deleting a tag never creates a new "<", so this equals deleting the first
// tag over and over.
QString RemoveTags(const QString &text) {
    qsizetype lt = text.indexOf(u'<');
    if (lt < 0)
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    while (lt >= 0) {
        out.append(QStringView(text).mid(from, lt - from));
        const qsizetype gt = text.indexOf(u'>', lt);
        if (gt < 0)
            return out;
        from = gt + 1;
        lt = text.indexOf(u'<', from);
    }
    out.append(QStringView(text).mid(from));
    return out;
}
} // namespace

QString HtmlToText(const QString &text) {
    QString result = text;
    for (const Replacement &r : HtmlReplacements) {
        // No replacement makes an "&": once none is left, no entity row can match.
        if (r.from.startsWith(u'&') && !result.contains(u'&'))
            continue;
        result = ReplaceAll(result, r.from, r.to);
    }
    return RemoveTags(result);
}

QString BlankControlCharacters(const QString &text) {
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        if (c.unicode() < 0x20 && c != u'\t' && c != u'\r' && c != u'\n')
            out[i] = u' '; // the copy is made at the first blank only
    }
    return out;
}

QString Quoted(const QString &text) {
    return u'"' + text + u'"';
}

TextSpan UrlAuthority(const QString &url) {
    const qsizetype scheme = url.indexOf(QStringLiteral("://"));
    const qsizetype from = scheme < 0 ? 0 : scheme + 3;
    qsizetype to = from;
    while (to < url.size() && url.at(to) != u'/' && url.at(to) != u'?' && url.at(to) != u'#')
        ++to;
    return {from, to};
}

} // namespace foltrin
