#pragma once
// The workbook beside the result file: one sheet "Заявки" with the result file's fifteen columns
// and the phrase that found the notice, in cells a spreadsheet reads right. Opened as text the
// CSV loses the leading zero and the last digits of every notice number; here numbers stay text,
// prices are numbers and dates are dates, whatever the machine's locale. Written in constant
// memory: each row goes to a temporary file as soon as the next begins, and the .xlsx itself is
// put together on Close and read back there.

#include "scraper/notices/noticerecord.h"

#include <QString>
#include <array>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace foltrin {

// The result file's fifteen, "Фраза" and "Часовой пояс" (the deadline's zone, as the page names
// it, so that the deadline itself can be a date-time cell); new columns go last, so that those
// of earlier workbooks keep their places.
constexpr int WorkbookColumnCount = NoticeColumnCount + 2;

// The workbook's headers: the result file's, "Фраза" and "Часовой пояс".
const std::array<QString, WorkbookColumnCount> &WorkbookHeaders();

// "<base>.xlsx" for "<base>.csv" (any other name just gets ".xlsx" appended).
QString WorkbookPathFor(const QString &resultFilePath);

class TWorkbook {
  public:
    TWorkbook() = default;
    TWorkbook(const TWorkbook &) = delete;
    TWorkbook &operator=(const TWorkbook &) = delete;
    // Closes a workbook still open, swallowing errors: call Close() to hear of them.
    ~TWorkbook();

    // Creates (or empties) the file at once, so that a folder we cannot write to shows at the
    // start of the run, and writes the header row. Throws RunError.
    void Open(const QString &path);
    // Appends one row: the record's values and the phrase. Throws RunError.
    void AddRow(const NoticeRecord &record, const QString &phrase);
    // Writes the .xlsx and reads it back: a file that is not whole (a full disk, a full
    // temporary folder) is removed. Does nothing when no workbook is open. Throws RunError; the
    // workbook counts as closed afterwards either way.
    void Close();
    // Gives the workbook up without writing it and removes the file Open made: a workbook that
    // misses a row is worse than none (the result file keeps every row).
    void Discard();

    // The library holds about 3 KB per hyperlink until the file is written, so only the first
    // links of a huge run are hyperlinks and the rest plain text: memory stays flat however many
    // rows a run writes. A morning's run is far below this.
    static constexpr int MaxHyperlinks = 1000;

    bool IsOpen() const { return m_book != nullptr; }
    QString Path() const { return m_path; }

  private:
    void WriteText(int column, const QString &value, lxw_format *format);
    // A price, a date or a web link in the current row as a typed cell; false when the value is
    // none of those and goes in as text.
    bool WriteTyped(NoticeColumn column, const QString &value);
    void Check(int error, const QString &what) const;
    void Release();

    QString m_path;
    lxw_workbook *m_book = nullptr;
    lxw_worksheet *m_sheet = nullptr;
    lxw_format *m_header = nullptr;
    lxw_format *m_text = nullptr;
    lxw_format *m_price = nullptr;
    lxw_format *m_date = nullptr;
    lxw_format *m_dateTime = nullptr;
    QString m_tempFolder;
    int m_rows = 0;       // data rows written, header not counted
    int m_filledRows = 0; // of those, the rows with at least one cell: the rows in the sheet
    int m_links = 0;
    std::array<int, WorkbookColumnCount> m_widths{}; // longest value seen per column, in characters
};

} // namespace foltrin
