#pragma once
// Text helpers that every page reader stands on. Pages are read by cutting values between
// fixed markers, never by building a tree; these functions must therefore never fail and must
// stay linear in the length of the page.

#include <QString>

namespace foltrin {

// Removes leading and trailing characters at or below U+0020 (blank, tab, CR, LF and the other
// control characters). The no-break space U+00A0 stays. QString::trimmed would also strip it.
QString Trim(const QString &text);

// Every non-overlapping occurrence of pattern, searched left to right, becomes replacement; the
// inserted text is never searched again. An empty pattern leaves the text unchanged.
QString ReplaceAll(const QString &text, const QString &pattern, const QString &replacement);

// Where marker first stands in text at or after from: QString::indexOf's answer, found two to
// three times faster on a processor with AVX2. -1 when there is none, when marker is empty or
// when from lies outside the text.
qsizetype FindText(QStringView text, QStringView marker, qsizetype from = 0);

// The text between start (optionally followed by second) and end, exclusive of the markers.
// A missing marker gives the empty text. An empty end marker means "to the end of the text".
QString ExtractBetween(const QString &text, const QString &start, const QString &second,
                       const QString &end);

// A fixed list of entity replacements, ";" to ",", "<br>" to a blank, CR deleted, then every tag
// removed; an unterminated tag runs to the end of the text. The result is not trimmed.
QString HtmlToText(const QString &text);

// Control characters below U+0020 other than tab, CR and LF become blanks. NUL, ESC, 0x1A and
// the like come raw from some pages; spreadsheets show them as garbage or stop reading the line.
QString BlankControlCharacters(const QString &text);

// The text between double quotes, as a message names a marker, a key or a file.
QString Quoted(const QString &text);

// Where the authority ("user@host:port") of a URL stands: from just after "://" (from the start
// when there is none) to the first "/", "?" or "#" after it, or to the end. Taken as the text is
// written: nothing is decoded or lower-cased.
struct TextSpan {
    qsizetype From = 0;
    qsizetype To = 0;
};
TextSpan UrlAuthority(const QString &url);

} // namespace foltrin
