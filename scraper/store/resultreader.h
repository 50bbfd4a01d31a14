#pragma once
// Reads back a result file as TResultFile writes it: a header line, then one line per notice,
// fifteen values in double quotes (quotes inside doubled, line breaks kept) separated by ";",
// Windows-1251, CR LF.
// The values come back as the file holds them, that is as SafeCsvValue made them.

#include "scraper/notices/noticerecord.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace foltrin {

struct ResultFileRows {
    QList<NoticeRecord> Rows;
    // Lines that are no whole row: the last one cut short (no line break after it) or one that
    // does not hold fifteen quoted values. They are left out.
    int Skipped = 0;
};

// The rows of a result file's content, header line left out.
ResultFileRows ParseResultFile(const QByteArray &content);

// The rows of the file at path; false with error set when it cannot be read.
bool ReadResultFile(const QString &path, ResultFileRows &rows, QString *error);

} // namespace foltrin
