/*
 * Turns the notices a run was the first to store into a mail, and renders that mail as bytes.
 * ReadNewNotices fills the list from the store, ComposeDigest builds a subject and matching plain
 * and HTML texts from it, and RenderMessage checks the addresses and then writes headers and MIME
 * parts. The composers leave From and To empty, so the caller has to fill them in before
 * rendering. CountNewNotices uses the same run condition as ReadNewNotices but fetches only a
 * number. Failures come back as false with a Russian text in error.
 */
#include "scraper/store/maildigest.h"

#include "scraper/notices/noticerecord.h"
#include "scraper/store/noticeschema.h"
#include "scraper/store/noticeview.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>
#include <functional>

namespace foltrin {

namespace {

const QString DateFormat = QStringLiteral("dd.MM.yyyy");

// Base64 of bytes in lines of 76 characters, each ended by CR LF.
QByteArray Base64Lines(const QByteArray &bytes) {
    const QByteArray encoded = bytes.toBase64();
    QByteArray out;
    // Room for the text plus two bytes per line, the short last line included: 77 characters
    // reserve 77 + 2 + 2 = 81, exactly what lines of 76 and 1 need with their ends.
    out.reserve(encoded.size() + encoded.size() / 76 * 2 + 2);
    for (qsizetype at = 0; at < encoded.size(); at += 76)
        out += encoded.mid(at, 76) + "\r\n";
    return out;
}

// Accepts space to tilde only. Tabs and line breaks count as not plain, so EncodedHeader and
// FileNameParameter encode them instead of writing them raw. Empty text passes.
bool IsPlainAscii(const QString &text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

// "Name <user@host>" with a Cyrillic name encoded; the address itself stays as it is.
QByteArray AddressHeaderValue(const QString &text) {
    const qsizetype open = text.indexOf(u'<');
    // With no name before the bracket, or nothing to encode, the text goes out as typed.
    // RenderMessage calls UsableAddress first, so the address part is ASCII by then.
    if (open <= 0 || IsPlainAscii(text))
        return text.trimmed().toLatin1();
    // Quotes only delimit a name in its plain form; inside an encoded word they would be shown as
    // part of it.
    const QString name = text.left(open).trimmed().remove(u'"');
    QByteArray encoded = EncodedHeader("X", name).mid(3); // the words, without "X: "
    return encoded + " " + text.mid(open).trimmed().toLatin1();
}

// A usable address: something@something, without spaces, controls, or what would end it early.
bool UsableAddress(const QString &text) {
    const QString address = MailAddress(text);
    // Without angle brackets the whole text is the address and must be ASCII. With them only the
    // part inside must be, so "Отдел <user@host>" gets through.
    if (address.isEmpty() || !IsPlainAscii(text.contains(u'<') ? address : text) ||
        address.count(u'@') != 1 || address.startsWith(u'@') || address.endsWith(u'@'))
        return false;
    for (const QChar c : address) {
        if (c.isSpace() || QStringLiteral("<>,;\"()[]\\").contains(c))
            return false;
    }
    // The display name may be Cyrillic, but no line break may hide in it.
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

// Each line in extraHeaders must bring its own CR LF, since the empty line that closes the headers
// follows directly.
QByteArray MimeEntity(const QByteArray &contentType, const QByteArray &body,
                      const QByteArray &extraHeaders = QByteArray()) {
    // The workbook's type alone makes a line of 79: it starts a line of its own.
    const QByteArray type = contentType.size() > 60 ? "Content-Type:\r\n " + contentType
                                                    : "Content-Type: " + contentType;
    return type + "\r\nContent-Transfer-Encoding: base64\r\n" + extraHeaders + "\r\n" +
           Base64Lines(body);
}

// Each part must end in CR LF, as the output of MimeEntity and of this function does, so that the
// next delimiter starts a line. The boundaries RenderMessage passes contain "_", which is not in
// the base64 alphabet, so no encoded body line can be taken for a delimiter.
QByteArray Multipart(const QByteArray &kind, const QByteArray &boundary,
                     const QList<QByteArray> &parts) {
    QByteArray out =
        "Content-Type: multipart/" + kind + ";\r\n boundary=\"" + boundary + "\"\r\n\r\n";
    for (const QByteArray &part : parts)
        out += "--" + boundary + "\r\n" + part;
    out += "--" + boundary + "--\r\n";
    return out;
}

QByteArray AttachmentType(const QString &path) {
    // The suffix alone decides, in any letter case; the content is not looked at.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"xlsx")
        return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    if (suffix == u"csv")
        return "text/csv; charset=windows-1251";
    return "application/octet-stream";
}

QByteArray FileNameParameter(const QString &name) {
    // A quote or backslash would need escaping inside the quoted form, so such names take the
    // percent-encoded one as well: a"b.csv becomes filename*=UTF-8''a%22b.csv.
    if (IsPlainAscii(name) && !name.contains(u'"') && !name.contains(u'\\'))
        return "filename=\"" + name.toLatin1() + "\"";
    return "filename*=UTF-8''" + QUrl::toPercentEncoding(name);
}

// A text part in its canonical form: CR LF at every line end.
QByteArray CanonicalText(const QString &text) {
    // Expects bare LF line ends: a CR LF already in the text would become CR CR LF. The
    // replacement works on a copy, as replace changes the string in place.
    return QString(text).replace(u'\n', QStringLiteral("\r\n")).toUtf8();
}

QString Html(const QString &text) {
    return text.toHtmlEscaped();
}

// Each notice's values as lines "Label: value", the empty ones left out.
QList<std::pair<QString, QString>> Details(const DigestNotice &n) {
    // Values are handed back unescaped, because the plain text takes them as they are;
    // ComposeDigest escapes them for the HTML.
    QList<std::pair<QString, QString>> details;
    const std::pair<QString, QString> all[] = {
        {QStringLiteral("Заказчик"), n.Customer},
        {QStringLiteral("Цена"), n.Price},
        {QStringLiteral("Окончание подачи заявок"), n.Deadline},
        {QStringLiteral("Фраза"), n.Phrase},
    };
    for (const auto &d : all) {
        if (!d.second.isEmpty())
            details << d;
    }
    return details;
}

QString Heading(const DigestNotice &n) {
    // A notice with neither number nor title gets an empty heading.
    if (n.Number.isEmpty())
        return n.Title;
    if (n.Title.isEmpty())
        return QStringLiteral("№ ") + n.Number;
    return QStringLiteral("№ ") + n.Number + QStringLiteral(" — ") + n.Title;
}
} // namespace

QString MailAddress(const QString &text) {
    // Takes the first "<" and the last ">", so stray brackets between them stay in the address,
    // where UsableAddress refuses them. Without a proper pair the whole trimmed text is the
    // address.
    const qsizetype open = text.indexOf(u'<');
    const qsizetype close = text.lastIndexOf(u'>');
    if (open >= 0 && close > open)
        return text.mid(open + 1, close - open - 1).trimmed();
    return text.trimmed();
}

namespace {
// A run's first notices: those it recorded first, with their rows in its own result file (or in
// the files of the killed runs it took in).
QString RunsFirstNotices(qsizetype files) {
    // One placeholder per file, so three files give "IN (?,?,?)". An empty list still gets one,
    // which keeps the list in the SQL from being empty; BindRun supplies the value for it.
    return QStringLiteral(" FROM notices WHERE first_run = ? AND first_file IN (") +
           QStringList(qMax<qsizetype>(files, 1), QStringLiteral("?")).join(u',') + u')';
}

void BindRun(QSqlQuery &query, const QString &run, const QStringList &resultFiles) {
    // Positional values: the run first, then the files, in the order of the placeholders in
    // RunsFirstNotices. The two functions must change together, or the number of values no longer
    // fits the query.
    query.addBindValue(run);
    for (const QString &file : resultFiles)
        query.addBindValue(file);
    if (resultFiles.isEmpty())
        query.addBindValue(QString());
}

// Runs read on a read-only connection to store; false with error set (naming the store) when
// the store cannot be opened or read fails.
bool ReadStore(const TStoreLocation &store, QString *error,
               const std::function<bool(QSqlDatabase &db, QSqlError *failure)> &read) {
    // Declared before the database handle, so it is destroyed after it. The queries live inside
    // read and are gone by then too.
    TStoreConnection connection;
    if (!OpenNoticeStore(connection, store, true, error))
        return false;
    QSqlDatabase db = connection.Database();
    QSqlError failure;
    bool ok = false;
    {
        // The end of a run waits for this: a server that stops answering is given up on after
        // the store's statement time.
        const TStoreConnection::TBusy busy(connection);
        ok = read(db, &failure);
    }
    // read reports only the database error; the store's name is added here, once for both callers.
    if (!ok)
        *error = QStringLiteral("Не удалось прочитать базу заявок %1: %2")
                     .arg(ShownStoreLocation(store), SqlErrorReason(failure));
    return ok;
}
} // namespace

bool ReadNewNotices(const TStoreLocation &store, const QString &run, const QStringList &resultFiles,
                    QList<DigestNotice> *notices, QString *error) {
    return ReadStore(store, error, [&](QSqlDatabase &db, QSqlError *failure) {
        QSqlQuery query(db);
        // The order is fixed twice over: value(0) to value(6) below follow it, and so do the
        // members of DigestNotice, which are filled by position. A column added in the middle
        // shifts all that come after it.
        const QString columns = QStringList{NoticeStoreColumn(NoticeColumn::Number),
                                            NoticeStoreColumn(NoticeColumn::Title),
                                            NoticeStoreColumn(NoticeColumn::Customer),
                                            NoticeStoreColumn(NoticeColumn::Price),
                                            NoticeStoreColumn(NoticeColumn::Deadline),
                                            NoticeStoreColumn(NoticeColumn::Url),
                                            QStringLiteral("phrases")}
                                    .join(QStringLiteral(", "));
        // deadline_at (yyyy-MM-ddTHH:mm) sorts as text; a notice without one goes last.
        query.prepare(QStringLiteral("SELECT ") + columns + RunsFirstNotices(resultFiles.size()) +
                      QStringLiteral(" ORDER BY CASE WHEN deadline_at IS NULL OR deadline_at = '' "
                                     "THEN 1 ELSE 0 END, deadline_at, ") +
                      NoticeStoreColumn(NoticeColumn::Number));
        BindRun(query, run, resultFiles);
        if (!query.exec()) {
            *failure = query.lastError();
            return false;
        }
        while (query.next()) {
            // Rows are appended, so anything the caller already had in the list stays in front of
            // them.
            notices->append({query.value(0).toString(), query.value(1).toString(),
                             query.value(2).toString(), query.value(3).toString(),
                             query.value(4).toString(), query.value(5).toString(),
                             FirstPhrase(query.value(6).toString())});
        }
        return true;
    });
}

bool CountNewNotices(const TStoreLocation &store, const QString &run,
                     const QStringList &resultFiles, int *count, QString *error) {
    return ReadStore(store, error, [&](QSqlDatabase &db, QSqlError *failure) {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT count(*)") + RunsFirstNotices(resultFiles.size()));
        BindRun(query, run, resultFiles);
        // count(*) without grouping yields one row even when nothing matches, so a missing row is
        // treated as a failure and not as zero.
        if (!query.exec() || !query.next()) {
            *failure = query.lastError();
            return false;
        }
        *count = query.value(0).toInt();
        return true;
    });
}

MailMessage ComposeDigest(const DigestContent &content) {
    const qsizetype count = content.Notices.size();
    const QString day = content.Day.toString(DateFormat);
    MailMessage m;
    // A failed run is named in the subject too, and still gives the number of notices it had
    // stored.
    m.Subject = content.Failure.isEmpty()
                    ? QStringLiteral("Фолтрин: новых заявок %1 (%2)").arg(count).arg(day)
                    : QStringLiteral("Фолтрин: сбор прерван из-за ошибки, новых заявок %1 (%2)")
                          .arg(count)
                          .arg(day);
    // Both texts grow side by side and must say the same. Everything variable goes through Html on
    // its way into the HTML, while the plain text takes it raw.
    QString plain, html = QStringLiteral("<html><body>\n");
    if (!content.Failure.isEmpty()) {
        plain += QStringLiteral("Сбор данных прерван из-за ошибки:\n") + content.Failure +
                 QStringLiteral("\n\n");
        html += QStringLiteral("<p><b>Сбор данных прерван из-за ошибки:</b><br>") +
                Html(content.Failure) + QStringLiteral("</p>\n");
    }
    if (count == 0) {
        plain += QStringLiteral("Новых заявок нет.\n");
        html += QStringLiteral("<p>Новых заявок нет.</p>\n");
    } else {
        const QString intro =
            QStringLiteral("Новых заявок: %1. Первыми — те, у которых срок подачи ближе.")
                .arg(count);
        plain += intro + u'\n';
        html += QStringLiteral("<p>") + Html(intro) + QStringLiteral("</p>\n<ol>\n");
        // The number in the plain text comes from the element's address within the list, so n has
        // to stay a reference; with a copy the subtraction would be meaningless. The HTML leaves
        // numbering to the ol element.
        for (const DigestNotice &n : content.Notices) {
            plain +=
                QStringLiteral("\n%1. ").arg(&n - content.Notices.data() + 1) + Heading(n) + u'\n';
            html += QStringLiteral("<li><p><b>") + Html(Heading(n)) + QStringLiteral("</b>");
            for (const auto &[label, value] : Details(n)) {
                plain += QStringLiteral("   ") + label + QStringLiteral(": ") + value + u'\n';
                html += QStringLiteral("<br>") + Html(label) + QStringLiteral(": ") + Html(value);
            }
            if (!n.Url.isEmpty()) {
                plain += QStringLiteral("   ") + n.Url + u'\n';
                const QUrl url(n.Url);
                // Only a web link becomes one; anything else is shown as text.
                if (url.scheme() == u"https" || url.scheme() == u"http")
                    html += QStringLiteral("<br><a href=\"") + Html(n.Url) + QStringLiteral("\">") +
                            Html(n.Url) + QStringLiteral("</a>");
                else
                    html += QStringLiteral("<br>") + Html(n.Url);
            }
            html += QStringLiteral("</p></li>\n");
        }
        html += QStringLiteral("</ol>\n");
    }
    // Stands outside the branches above, so the file is named even when there are no new notices.
    if (!content.ResultFile.isEmpty()) {
        const QString where = QStringLiteral("Данные записаны в файл ") + content.ResultFile;
        plain += u'\n' + where + u'\n';
        html += QStringLiteral("<p>") + Html(where) + QStringLiteral("</p>\n");
    }
    html += QStringLiteral("</body></html>\n");
    m.Plain = plain;
    m.Html = html;
    m.AttachmentPath = content.Attachment;
    return m;
}

MailMessage ComposeTestMail(const QDateTime &now) {
    // Html and AttachmentPath stay empty, which makes RenderMessage write a single text/plain
    // part.
    MailMessage m;
    m.Subject = QStringLiteral("Фолтрин: проверка почты (%1)").arg(now.toString(DateFormat));
    m.Plain = QStringLiteral("Это проверочное письмо Фолтрина, отправлено %1.\n"
                             "Настройки [mail] в settings.ini работают: сводка о новых заявках "
                             "придёт на этот адрес после сбора.\n")
                  .arg(now.toString(QStringLiteral("dd.MM.yyyy HH:mm")));
    return m;
}

QByteArray EncodedHeader(const QByteArray &name, const QString &value) {
    // The 2 is for the colon and space. ASCII too long for one line is encoded as well, since only
    // the encoded form below is folded.
    if (IsPlainAscii(value) && name.size() + 2 + value.size() <= 76)
        return name + ": " + value.toLatin1();
    // 39 bytes make 52 base64 characters: a word of 64, and "Subject: " before the first.
    constexpr int ChunkBytes = 39;
    QList<QByteArray> words;
    QByteArray chunk;
    // Goes by code points, so a surrogate pair stays whole. Cyrillic letters take 2 bytes each: 19
    // make 38, and the twentieth would make 40, over the limit of 39, so it opens the next word.
    for (const char32_t c : value.toUcs4()) {
        const QByteArray bytes = QString::fromUcs4(&c, 1).toUtf8();
        if (chunk.size() + bytes.size() > ChunkBytes) {
            words << chunk;
            chunk.clear();
        }
        chunk += bytes;
    }
    if (!chunk.isEmpty() || words.isEmpty())
        words << chunk;
    QByteArray out = name + ":";
    // Only the first word finds the colon at the end and stays on the header's line; the others
    // start folded lines. Decoders drop the white space between neighbouring encoded words, so
    // folding adds no blanks to the text.
    for (const QByteArray &word : words)
        out +=
            (out.endsWith(':') ? " " : "\r\n ") + QByteArray("=?UTF-8?B?") + word.toBase64() + "?=";
    return out;
}

bool RenderMessage(const MailMessage &message, const QDateTime &now, QByteArray *out,
                   QString *error) {
    // All addresses are checked before any header is built, and out is assigned only on success,
    // so a refused message leaves it untouched.
    if (!UsableAddress(message.From)) {
        *error = QStringLiteral("неверный адрес отправителя: ") + message.From;
        return false;
    }
    if (message.To.isEmpty()) {
        *error = QStringLiteral("не задан адрес получателя ([mail] to в settings.ini)");
        return false;
    }
    QList<QByteArray> to;
    for (const QString &address : message.To) {
        if (!UsableAddress(address)) {
            *error = QStringLiteral("неверный адрес получателя: ") + address;
            return false;
        }
        to << AddressHeaderValue(address);
    }
    // One identifier serves the Message-ID and both boundaries. The prefixes _alt_ and _mix_ keep
    // the boundaries apart, which matters because one multipart is nested in the other.
    const QByteArray id = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    const QString from = MailAddress(message.From);
    // UsableAddress has made sure of exactly one "@" with text on both sides, so the domain is not
    // empty.
    const QByteArray domain = from.section(u'@', 1).toLatin1();
    QByteArray mail = "From: " + AddressHeaderValue(message.From) + "\r\n";
    mail += "To: " + to.join(",\r\n ") + "\r\n";
    mail += EncodedHeader("Subject", message.Subject) + "\r\n";
    mail += "Date: " + now.toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    mail += "Message-ID: <" + id + "@" + domain + ">\r\n";
    // No empty line follows here: the entity appended next begins with its own Content-Type header
    // and brings the line that ends the headers.
    mail += "MIME-Version: 1.0\r\n";

    const QByteArray plain = MimeEntity("text/plain; charset=utf-8", CanonicalText(message.Plain));
    QByteArray text = plain;
    // In multipart/alternative the preferred form comes last, so the HTML follows the plain text.
    // Swapped, mail programs would tend to show the plain part.
    if (!message.Html.isEmpty())
        text =
            Multipart("alternative", "=_alt_" + id,
                      {plain, MimeEntity("text/html; charset=utf-8", CanonicalText(message.Html))});
    if (message.AttachmentPath.isEmpty()) {
        *out = mail + text;
        return true;
    }
    QFile file(message.AttachmentPath);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("не удалось прочитать файл %1: %2")
                     .arg(message.AttachmentPath, file.errorString());
        return false;
    }
    const QString name = QFileInfo(message.AttachmentPath).fileName();
    // The file is read whole and base64 adds about a third, so a large workbook takes several
    // times its size in memory while the message is put together.
    const QByteArray attachment =
        MimeEntity(AttachmentType(name), file.readAll(),
                   "Content-Disposition: attachment;\r\n " + FileNameParameter(name) + "\r\n");
    *out = mail + Multipart("mixed", "=_mix_" + id, {text, attachment});
    return true;
}

} // namespace foltrin
