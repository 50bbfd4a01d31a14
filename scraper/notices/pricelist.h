#pragma once
// Data_Sum: the prices shown in the search results, keyed by the MD5 digest of the notice URL.
// The 223 notice pages do not show a usable price, so their rows take it from here.

#include <QHash>
#include <QString>

namespace foltrin {

// What the result list shows of one notice besides its price: the date of its last edition
// (yyyy-MM-dd; empty where the list shows none) and its stage as the list words it ("Подача
// заявок", "Отменена").
struct ListEntryFacts {
    QString Updated;
    QString Status;
};

class TPriceList {
  public:
    // 32 upper-case hexadecimal digits of the MD5 of the URL's bytes.
    static QString UrlDigest(const QString &url);

    // Records digest "=" price. A URL seen again keeps its first price.
    void Add(const QString &url, const QString &price);
    // The price of the first line for the URL; empty when there is none.
    QString PriceOf(const QString &url) const;
    qsizetype LineCount() const { return m_lines; }

  private:
    QHash<QString, QString> m_firstPrice; // digest in upper case -> price of its first line
    qsizetype m_lines = 0;
};

} // namespace foltrin
