#include "scraper/common/codepage.h"

#include <QHash>
#include <QStringDecoder>

namespace foltrin {

namespace {
// Unicode to Windows-1251, built once from Qt's own decoder. ICU's encoder would write the
// unmappable characters as 0x1A, a control character that spreadsheets show as garbage.
const QHash<char16_t, char> &ReverseTable() {
    static const QHash<char16_t, char> table = [] {
        QHash<char16_t, char> t;
        QStringDecoder decoder("windows-1251");
        for (int b = 0x80; b <= 0xFF; ++b) {
            const char byte = char(b);
            const QString decoded = decoder.decode(QByteArrayView(&byte, 1));
            if (decoded.size() == 1 && decoded.at(0) != QChar::ReplacementCharacter)
                t.insert(decoded.at(0).unicode(), byte);
        }
        return t;
    }();
    return table;
}
} // namespace

QByteArray EncodeWindows1251(const QString &text) {
    const QHash<char16_t, char> &table = ReverseTable();
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < 0x80) {
            out.append(char(c));
            continue;
        }
        // A surrogate pair is one character and gets one "?".
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        out.append(table.value(c, '?'));
    }
    return out;
}

} // namespace foltrin
