#include "scraper/notices/pricelist.h"

#include <QCryptographicHash>

namespace foltrin {

QString TPriceList::UrlDigest(const QString &url) {
    return QString::fromLatin1(
        QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

void TPriceList::Add(const QString &url, const QString &price) {
    ++m_lines;
    // A name-value lookup takes the first line whose name matches, so later lines with the same
    // digest are never read; a hash beside the count gives the same answer without a scan.
    const QString digest = UrlDigest(url);
    if (!m_firstPrice.contains(digest))
        m_firstPrice.insert(digest, price);
}

QString TPriceList::PriceOf(const QString &url) const {
    return m_firstPrice.value(UrlDigest(url));
}

} // namespace foltrin
