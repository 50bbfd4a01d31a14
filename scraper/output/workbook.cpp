#include "scraper/output/workbook.h"

#include "scraper/common/platform.h"
#include "scraper/common/runerror.h"
#include "scraper/common/textutil.h"
#include "scraper/output/celltypes.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTime>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <optional>
#include <vector>
#include <xlsxwriter.h>
#include <zlib.h>

namespace foltrin {

namespace {

// Column indexes (from 0) of the two columns after the result file's.
constexpr int PhraseColumn = NoticeColumnCount;
constexpr int ZoneColumn = NoticeColumnCount + 1;
// The result file's columns that hold dates.
constexpr std::array DateColumns{NoticeColumn::Placed, NoticeColumn::Updated,
                                 NoticeColumn::Deadline};

// Widths in characters: no narrower than the longest word of the header (the header wraps), no
// wider than a screenful for the long names and addresses.
constexpr int MinWidth = 6;
constexpr int MaxWidth = 60;
// A cell holds at most 32,767 characters; longer text is cut there (the CSV keeps it whole).
constexpr int MaxCellText = 32767;
// Longer links are not accepted as hyperlinks by spreadsheets.
constexpr int MaxLinkLength = 2079;

QByteArray Utf8(const QString &text) {
    return text.toUtf8();
}

// The library prints every number of the file (cells, widths, margins) with the C library's
// printf, which follows the locale: under ru_RU.UTF-8 a deadline at 09:00 went out as
// "46370,375", which spreadsheets read as midnight or refuse. While the library works, the
// calling thread uses the C numeric locale, whatever the process's locale is; the thread's own
// locale comes back afterwards. The locale is made once: switching to it costs nothing per row.
class TCNumbers {
  public:
    TCNumbers() {
        static const locale_t numbers = [] {
            const locale_t global = duplocale(LC_GLOBAL_LOCALE);
            const locale_t made = global ? newlocale(LC_NUMERIC_MASK, "C", global) : nullptr;
            if (global && !made)
                freelocale(global);
            return made;
        }();
        if (!numbers)
            throw RunError(QStringLiteral("Не удалось переключить формат чисел для книги"));
        m_previous = uselocale(numbers);
    }
    ~TCNumbers() { uselocale(m_previous); }
    TCNumbers(const TCNumbers &) = delete;
    TCNumbers &operator=(const TCNumbers &) = delete;

  private:
    locale_t m_previous = nullptr;
};

// Characters XML 1.0 cannot hold become blanks: control characters, as in the result file, and
// one U+FFFF in a title made the sheet invalid, so a spreadsheet dropped every later row. Tab and
// line breaks stay; a surrogate pair (an emoji) stays whole.
QString XmlText(const QString &value) {
    QString text = BlankControlCharacters(value);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n &&
            QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            ++i;
            continue;
        }
        if (c == 0xFFFE || c == 0xFFFF || QChar::isSurrogate(c))
            text[i] = u' ';
    }
    return text;
}

// The workbook as it lies on disk, read back part by part. The library checks neither its
// writes to the temporary files each part goes through nor all of those to the .xlsx: a full
// disk or a file size limit left a zip whose sheet stops in the middle of a row, and no error.
// So every part must inflate to its recorded size and checksum and end with the closing tag of
// its root element, and the sheet must hold every row.
class TWrittenWorkbook {
  public:
    // What is wrong with the file, empty when it is whole with `rows` rows in its sheet.
    static QString Damage(const QString &path, int rows) {
        TWrittenWorkbook book(path);
        return book.Check(rows);
    }

  private:
    explicit TWrittenWorkbook(const QString &path) : m_file(path) {}

    struct Part {
        QByteArray Name;
        quint32 Method, Crc, PackedSize, Size, Offset;
    };

    static quint32 U16(const char *p) { return quint32(quint8(p[0])) | quint32(quint8(p[1])) << 8; }
    static quint32 U32(const char *p) { return U16(p) | U16(p + 2) << 16; }

    QString Check(int rows) {
        if (!m_file.open(QIODevice::ReadOnly))
            return m_file.errorString();
        // The zip's directory comes last: a file cut short has none.
        const qint64 size = m_file.size();
        const qint64 tailSize = std::min<qint64>(size, 22 + 65535);
        if (!m_file.seek(size - tailSize))
            return m_file.errorString();
        const QByteArray tail = m_file.read(tailSize);
        const qsizetype end = tail.lastIndexOf(QByteArray("PK\x05\x06", 4));
        if (tail.size() != tailSize || end < 0 || tail.size() - end < 22)
            return QStringLiteral("файл обрезан");
        const quint32 parts = U16(tail.constData() + end + 10);
        const quint32 directorySize = U32(tail.constData() + end + 12);
        m_directoryStart = U32(tail.constData() + end + 16);
        const QString broken = QStringLiteral("оглавление архива повреждено");
        if (qint64(m_directoryStart) + directorySize > size - tailSize + end ||
            !m_file.seek(m_directoryStart))
            return broken;
        const QByteArray directory = m_file.read(directorySize);
        if (directory.size() != qsizetype(directorySize))
            return broken;

        bool sheetSeen = false;
        qsizetype at = 0;
        for (quint32 i = 0; i < parts; ++i) {
            const char *entry = directory.constData() + at;
            if (directory.size() - at < 46 || std::memcmp(entry, "PK\x01\x02", 4) != 0)
                return broken;
            const quint32 nameSize = U16(entry + 28);
            const qsizetype entrySize = 46 + nameSize + U16(entry + 30) + U16(entry + 32);
            if (directory.size() - at < entrySize)
                return broken;
            const Part part{QByteArray(entry + 46, nameSize),
                            U16(entry + 10),
                            U32(entry + 16),
                            U32(entry + 20),
                            U32(entry + 24),
                            U32(entry + 42)};
            at += entrySize;
            m_sheet = part.Name == "xl/worksheets/sheet1.xml";
            sheetSeen = sheetSeen || m_sheet;
            const QString name = QString::fromUtf8(part.Name);
            if (!ReadPart(part))
                return QStringLiteral("часть ") + name + QStringLiteral(" повреждена");
            if ((part.Name.endsWith(".xml") || part.Name.endsWith(".rels")) && !EndsWithItsRoot())
                return QStringLiteral("часть ") + name + QStringLiteral(" записана не полностью");
            if (m_sheet && m_rows != rows) // the header and every data row: a <row> element each
                return QStringLiteral("в листе %1 строк из %2").arg(m_rows).arg(rows);
        }
        if (!sheetSeen)
            return QStringLiteral("нет листа");
        return QString();
    }

    // Inflates one part in small pieces, so that a sheet of a million rows costs no memory.
    bool ReadPart(const Part &part) {
        char header[30];
        if (!m_file.seek(part.Offset) || m_file.read(header, 30) != 30 ||
            std::memcmp(header, "PK\x03\x04", 4) != 0)
            return false;
        const qint64 start = qint64(part.Offset) + 30 + U16(header + 26) + U16(header + 28);
        if (start + part.PackedSize > m_directoryStart || !m_file.seek(start))
            return false;
        if (part.Method != 0 && part.Method != Z_DEFLATED)
            return false;
        m_rows = 0;
        m_head.clear();
        m_tail.clear();
        m_size = 0;
        m_crc = crc32(0, nullptr, 0);
        z_stream stream{};
        if (part.Method == Z_DEFLATED && inflateInit2(&stream, -MAX_WBITS) != Z_OK)
            return false;
        const auto freeStream = qScopeGuard([&] {
            if (part.Method == Z_DEFLATED)
                inflateEnd(&stream);
        });
        std::vector<char> in(64 * 1024), out(64 * 1024);
        quint64 left = part.PackedSize;
        bool ended = part.Method == 0;
        while (left > 0) {
            const qint64 got = m_file.read(in.data(), qint64(std::min<quint64>(left, in.size())));
            if (got <= 0)
                return false;
            left -= quint64(got);
            if (part.Method == 0) {
                Take(in.data(), size_t(got));
                continue;
            }
            stream.next_in = reinterpret_cast<Bytef *>(in.data());
            stream.avail_in = uInt(got);
            while (stream.avail_in > 0 && !ended) {
                stream.next_out = reinterpret_cast<Bytef *>(out.data());
                stream.avail_out = uInt(out.size());
                const int result = inflate(&stream, Z_NO_FLUSH);
                if (result != Z_OK && result != Z_STREAM_END)
                    return false;
                Take(out.data(), out.size() - stream.avail_out);
                ended = result == Z_STREAM_END;
            }
        }
        return ended && m_size == part.Size && m_crc == part.Crc;
    }

    void Take(const char *data, size_t n) {
        m_crc = crc32(m_crc, reinterpret_cast<const Bytef *>(data), uInt(n));
        m_size += n;
        if (m_head.size() < 512)
            m_head.append(data, qsizetype(std::min<size_t>(n, size_t(512 - m_head.size()))));
        // A "<row" split between two pieces is found with the tail kept from the one before.
        QByteArray window = m_tail.right(4);
        window.append(data, qsizetype(n));
        if (m_sheet)
            for (qsizetype i = window.indexOf("<row"); i >= 0; i = window.indexOf("<row", i + 4))
                if (i + 4 < window.size() && (window[i + 4] == ' ' || window[i + 4] == '>'))
                    ++m_rows;
        m_tail = window.right(64);
    }

    // Whether the part ends with the closing tag of the element it begins with.
    bool EndsWithItsRoot() const {
        qsizetype i = 0;
        while ((i = m_head.indexOf('<', i)) >= 0 && i + 1 < m_head.size() &&
               (m_head[i + 1] == '?' || m_head[i + 1] == '!'))
            ++i;
        if (i < 0)
            return false;
        qsizetype nameEnd = i + 1;
        while (nameEnd < m_head.size() && !QByteArrayView(" \t\r\n/>").contains(m_head[nameEnd]))
            ++nameEnd;
        if (nameEnd == m_head.size())
            return false;
        return m_tail.trimmed().endsWith("</" + m_head.mid(i + 1, nameEnd - i - 1) + '>');
    }

    QFile m_file;
    quint32 m_directoryStart = 0;
    // The part being read:
    bool m_sheet = false;
    int m_rows = 0;
    quint64 m_size = 0;
    uLong m_crc = 0;
    QByteArray m_head; // its first bytes
    QByteArray m_tail; // its last bytes so far
};

bool IsWebLink(const QString &value) {
    return (value.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive) ||
            value.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive)) &&
           value.size() <= MaxLinkLength;
}

int LongestWord(const QString &text) {
    int longest = 0;
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts))
        longest = std::max(longest, int(word.size()));
    return longest;
}

// How wide "1 234 567,89" is when the price format shows it.
int PriceWidth(double price) {
    const int digits = int(QString::number(price, 'f', 0).size());
    return digits + (digits - 1) / 3 + 3;
}

} // namespace

const std::array<QString, WorkbookColumnCount> &WorkbookHeaders() {
    static const std::array<QString, WorkbookColumnCount> headers = [] {
        std::array<QString, WorkbookColumnCount> h;
        std::copy(NoticeColumnHeaders().begin(), NoticeColumnHeaders().end(), h.begin());
        h[PhraseColumn] = QStringLiteral("Фраза");
        h[ZoneColumn] = QStringLiteral("Часовой пояс");
        return h;
    }();
    return headers;
}

QString WorkbookPathFor(const QString &resultFilePath) {
    QString base = resultFilePath;
    if (base.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive))
        base.chop(4);
    return base + QStringLiteral(".xlsx");
}

TWorkbook::~TWorkbook() {
    try {
        Close();
    } catch (const RunError &) {
        // A destructor cannot report; whoever wants to hear calls Close() first.
    }
}

void TWorkbook::Open(const QString &path) {
    Close();
    m_path = path;
    m_rows = 0;
    m_filledRows = 0;
    m_links = 0;
    m_widths.fill(0);
    // The library writes the file only on Close; trying it now turns a read-only folder into an
    // error at the start of the run instead of after hours of harvesting. It also empties an old
    // workbook of the same name, so a run that dies leaves no stale rows behind.
    QFile probe(path);
    if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw RunError(QStringLiteral("Не удалось создать файл ") + path + QStringLiteral(": ") +
                       probe.errorString());
    probe.close();

    const TCNumbers numbers;
    // The rows wait in the temporary folder the user chose (TMPDIR), not always in /tmp.
    m_tempFolder = QDir::tempPath();
    QByteArray tempFolder = QFile::encodeName(m_tempFolder);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tempFolder.data();
    m_book = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    if (m_book)
        m_sheet = workbook_add_worksheet(m_book, Utf8(QStringLiteral("Заявки")).constData());
    if (!m_sheet) {
        Release();
        throw RunError(QStringLiteral("Не удалось создать книгу ") + path);
    }

    m_header = workbook_add_format(m_book);
    format_set_bold(m_header);
    format_set_text_wrap(m_header);
    format_set_align(m_header, LXW_ALIGN_VERTICAL_TOP);
    // Text cells keep their format when the user edits them: a notice number typed over stays
    // text and keeps its leading zero.
    m_text = workbook_add_format(m_book);
    format_set_num_format(m_text, "@");
    m_price = workbook_add_format(m_book);
    format_set_num_format(m_price, "#,##0.00");
    m_date = workbook_add_format(m_book);
    format_set_num_format(m_date, "dd.mm.yyyy");
    m_dateTime = workbook_add_format(m_book);
    format_set_num_format(m_dateTime, "dd.mm.yyyy hh:mm");

    worksheet_freeze_panes(m_sheet, 1, 0);
    const auto &headers = WorkbookHeaders();
    for (int c = 0; c < WorkbookColumnCount; ++c) {
        m_widths[c] = LongestWord(headers[c]);
        Check(worksheet_write_string(m_sheet, 0, lxw_col_t(c), Utf8(headers[c]).constData(),
                                     m_header),
              QStringLiteral("заголовок"));
    }
}

bool TWorkbook::WriteTyped(NoticeColumn column, const QString &value) {
    const int c = int(column);
    const lxw_row_t row = lxw_row_t(m_rows);
    if (column == NoticeColumn::Price) {
        const auto price = ParsePrice(value);
        if (!price)
            return false;
        m_widths[c] = std::max(m_widths[c], PriceWidth(*price));
        Check(worksheet_write_number(m_sheet, row, lxw_col_t(c), *price, m_price),
              QStringLiteral("цену"));
        return true;
    }
    if (std::find(DateColumns.begin(), DateColumns.end(), column) != DateColumns.end()) {
        // The deadline's time is the cell, its zone a column of its own.
        QString shown = value;
        if (column == NoticeColumn::Deadline) {
            const ZonedTime zoned = SplitZone(value);
            shown = zoned.Time;
            if (!zoned.Zone.isEmpty())
                WriteText(ZoneColumn, zoned.Zone, nullptr);
        }
        const std::optional<CellDate> parsed = ParseDate(shown);
        if (!parsed)
            return false;
        lxw_datetime date{parsed->Year, parsed->Month,  parsed->Day,
                          parsed->Hour, parsed->Minute, 0.0};
        const bool withTime = parsed->WithTime;
        m_widths[c] = std::max(m_widths[c], int(shown.size()));
        Check(worksheet_write_datetime(m_sheet, row, lxw_col_t(c), &date,
                                       withTime ? m_dateTime : m_date),
              QStringLiteral("дату"));
        return true;
    }
    if (column != NoticeColumn::Url || !IsWebLink(value) || m_links >= MaxHyperlinks)
        return false;
    // Only web links become hyperlinks: a link to a local file or a script is text.
    if (worksheet_write_url(m_sheet, row, lxw_col_t(c), Utf8(value).constData(), nullptr) !=
        LXW_NO_ERROR)
        return false;
    ++m_links;
    m_widths[c] = std::max(m_widths[c], int(value.size()));
    return true;
}

void TWorkbook::AddRow(const NoticeRecord &record, const QString &phrase) {
    if (!m_book)
        throw RunError(QStringLiteral("Книга не открыта"));
    if (m_rows + 1 >= LXW_ROW_MAX)
        throw RunError(QStringLiteral("В книге ") + m_path +
                       QStringLiteral(" нет места для новой строки"));
    const TCNumbers numbers;
    // Counted first: a row that fails half-way still takes its place, the next goes below it.
    ++m_rows;
    bool filled = false; // a row without a single cell is not in the sheet at all
    for (int c = 0; c < NoticeColumnCount; ++c) {
        const NoticeColumn column = NoticeColumn(c);
        const QString value = XmlText(record[column]);
        if (value.isEmpty())
            continue;
        filled = true;
        if (WriteTyped(column, value))
            continue;
        const bool digitsAsText = column == NoticeColumn::Number ||
                                  column == NoticeColumn::InnKpp || column == NoticeColumn::Phone;
        WriteText(c, value, digitsAsText ? m_text : nullptr);
    }
    if (!phrase.isEmpty()) {
        filled = true;
        WriteText(PhraseColumn, XmlText(phrase), nullptr);
    }
    if (filled)
        ++m_filledRows;
}

// Always a string cell, whatever the text looks like: "=..." is never a formula here.
void TWorkbook::WriteText(int column, const QString &value, lxw_format *format) {
    QString text = value;
    if (text.size() > MaxCellText)
        text.truncate(text[MaxCellText - 1].isHighSurrogate() ? MaxCellText - 1 : MaxCellText);
    m_widths[column] = std::max(m_widths[column], int(std::min(text.size(), qsizetype(MaxWidth))));
    Check(worksheet_write_string(m_sheet, lxw_row_t(m_rows), lxw_col_t(column),
                                 Utf8(text).constData(), format),
          QStringLiteral("текст"));
}

void TWorkbook::Close() {
    if (!m_book)
        return;
    lxw_error error = LXW_NO_ERROR;
    int systemError = 0;
    {
        const TCNumbers numbers;
        for (int c = 0; c < WorkbookColumnCount; ++c) {
            const int width = std::clamp(m_widths[c], MinWidth, MaxWidth) + 2;
            worksheet_set_column(m_sheet, lxw_col_t(c), lxw_col_t(c), width, nullptr);
        }
        worksheet_autofilter(m_sheet, 0, 0, lxw_row_t(m_rows), WorkbookColumnCount - 1);
        errno = 0;
        error = workbook_close(m_book);
        systemError = errno;
        m_book = nullptr; // freed by workbook_close whatever its outcome
        Release();
    }
    QString reason;
    if (error != LXW_NO_ERROR) {
        reason = QString::fromUtf8(lxw_strerror(error));
        // The library names its own step only; why the system refused ("Файл слишком велик")
        // is left in errno.
        if (systemError != 0)
            reason += QStringLiteral(": ") + SystemErrorText(systemError);
    } else if (const QString damage = TWrittenWorkbook::Damage(m_path, 1 + m_filledRows);
               !damage.isEmpty()) {
        // Short writes the library did not notice: the disk or the temporary folder was full,
        // or the file grew past the size limit of the process.
        reason = damage + QStringLiteral(" (не хватило места на диске или во временной папке ") +
                 m_tempFolder + QStringLiteral("?)");
    }
    if (!reason.isEmpty()) {
        // Whatever is there is not a workbook anyone could open, or it lacks rows.
        QFile::remove(m_path);
        throw RunError(QStringLiteral("Не удалось записать книгу ") + m_path +
                       QStringLiteral(": ") + reason);
    }
}

void TWorkbook::Check(int error, const QString &what) const {
    if (error != LXW_NO_ERROR)
        throw RunError(QStringLiteral("Не удалось записать ") + what + QStringLiteral(" в книгу ") +
                       m_path + QStringLiteral(": ") +
                       QString::fromUtf8(lxw_strerror(lxw_error(error))));
}

void TWorkbook::Discard() {
    if (!m_book)
        return;
    Release();
    QFile::remove(m_path);
}

void TWorkbook::Release() {
    // Frees without writing anything: when Open fails half-way, and when the workbook is given up.
    if (m_book)
        lxw_workbook_free(m_book);
    m_book = nullptr;
    m_sheet = nullptr;
    m_header = m_text = m_price = m_date = m_dateTime = nullptr;
}

} // namespace foltrin
