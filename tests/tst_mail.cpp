// The mail after a run: foltrin-cli against the portal stand-in and a real mail server on
// 127.0.0.1 (tests/smtp_server.py: STARTTLS required, a login checked), each message read back
// by Python's email package (tests/mail_message.py); and mail servers that keep their client
// waiting, which a stop and the time limit must cut short.
#include "scraper/net/mailer.h"
#include "scraper/run/folderlock.h"
#include "tests/support/logtext.h"
#include "tests/support/portalstub.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTcpServer>
#include <QTest>

#include <memory>

using namespace foltrin;
using namespace foltrin::test;
using namespace Qt::StringLiterals;

namespace {
const QString Ea44 = u"/epz/order/notice/ea44/view/common-info.html?regNumber="_s;
const QString User = u"robot"_s;
// Cyrillic and punctuation too: it must reach the server whole and be said nowhere.
const QString Password = u"Пароль#42;не-для-лога"_s;
const QByteArray Deadline = "11.03.2024 09:00";

// The card fixture as notice number, its deadline replaced (empty: none on the page).
QByteArray Card(const QByteArray &number, const QByteArray &deadline) {
    QByteArray page = Fixture(u"card.html"_s);
    return page.replace("0373100000124000001", number).replace(Deadline, deadline);
}

// A mail server as a child process, with the folder it saves messages to.
struct TMailServer {
    std::unique_ptr<QProcess> Process = std::make_unique<QProcess>();
    std::unique_ptr<QTemporaryDir> Maildir = std::make_unique<QTemporaryDir>();
    int Port = 0;

    bool Start(bool tls = true) {
        QStringList args{QStringLiteral(SMTP_SERVER),
                         u"--maildir"_s,
                         Maildir->path(),
                         u"--cert"_s,
                         CertsDir() + u"/server.pem"_s,
                         u"--key"_s,
                         CertsDir() + u"/server.key"_s,
                         u"--user"_s,
                         User};
        if (!tls)
            args << u"--no-tls"_s;
        Process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Process->start(QStringLiteral(PYTHON3_EXECUTABLE), args);
        if (!Process->waitForStarted(5000))
            return false;
        Process->write(Password.toUtf8() + '\n'); // never on its command line
        QElapsedTimer clock;
        clock.start();
        while (!Process->canReadLine() && clock.elapsed() < 20000)
            Process->waitForReadyRead(500);
        const QByteArray line = Process->readLine().trimmed();
        Port = line.startsWith("PORT ") ? line.mid(5).toInt() : 0;
        return Port > 0;
    }
    ~TMailServer() {
        Process->terminate();
        Process->waitForFinished(5000);
    }
    QString Url() const { return u"smtp://127.0.0.1:%1"_s.arg(Port); }
    QStringList Messages() const {
        QStringList paths;
        const QDir dir(Maildir->path());
        for (const QString &name : dir.entryList({u"*.eml"_s}, QDir::Files, QDir::Name))
            paths << dir.filePath(name);
        return paths;
    }
};

// A mail server (smtps, no login) that keeps its client waiting at one point and says "HANG"
// on its output when it does: "tls" never answers the TLS handshake, "dot" never answers the
// end of the message, "quit" takes the message and never answers the goodbye.
const char *const HangingServer = R"(
import socket, ssl, sys, threading
mode, cert, key = sys.argv[1:]
tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
tls.load_cert_chain(cert, key)
listener = socket.create_server(("127.0.0.1", 0))
print("PORT", listener.getsockname()[1], flush=True)

def hang():
    print("HANG", flush=True)
    threading.Event().wait()

def serve(plain):
    if mode == "tls":
        hang()
    f = tls.wrap_socket(plain, server_side=True).makefile("rwb")
    def say(text):
        f.write(text + b"\r\n")
        f.flush()
    say(b"220 127.0.0.1")
    for line in f:
        verb = line[:4].upper()
        if verb == b"QUIT" and mode == "quit":
            hang()
        if verb == b"DATA":
            say(b"354 go on")
            while f.readline() not in (b".\r\n", b""):
                pass
            if mode == "dot":
                hang()
        say(b"250 OK")

def guarded(plain):
    try:
        serve(plain)
    except OSError:
        pass  # the client gave up

while True:
    threading.Thread(target=guarded, args=(listener.accept()[0],), daemon=True).start()
)";

struct THangingServer {
    QProcess Process;
    int Port = 0;
    bool Hung = false;

    bool Start(const QString &mode) {
        Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Process.start(QStringLiteral(PYTHON3_EXECUTABLE),
                      {u"-c"_s, QString::fromUtf8(HangingServer), mode,
                       CertsDir() + u"/server.pem"_s, CertsDir() + u"/server.key"_s});
        if (!Process.waitForStarted(5000))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (!Process.canReadLine() && clock.elapsed() < 20000)
            Process.waitForReadyRead(500);
        const QByteArray line = Process.readLine().trimmed();
        Port = line.startsWith("PORT ") ? line.mid(5).toInt() : 0;
        return Port > 0;
    }
    ~THangingServer() {
        Process.kill();
        Process.waitForFinished(5000);
    }
    QString Url() const { return u"smtps://127.0.0.1:%1"_s.arg(Port); }
    // Whether a client is kept waiting, looking for up to waitMs.
    bool Hanging(int waitMs = 0) {
        QElapsedTimer clock;
        clock.start();
        while (!Hung) {
            Process.waitForReadyRead(qMax<qint64>(0, qMin<qint64>(100, waitMs - clock.elapsed())));
            while (Process.canReadLine())
                Hung = Hung || Process.readLine().trimmed() == "HANG";
            if (Hung || clock.elapsed() >= waitMs)
                break;
        }
        return Hung;
    }
};

// What mail_message.py read from a saved message.
QJsonObject ReadMessage(const QString &path) {
    QProcess reader;
    reader.start(QStringLiteral(PYTHON3_EXECUTABLE), {QStringLiteral(MAIL_READER), path});
    if (!reader.waitForFinished(30000) || reader.exitCode() != 0)
        qWarning() << reader.readAllStandardError();
    return QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
}

struct TRunResult {
    int Status = -1;
    QString Output; // stdout and stderr
    QString Logs;   // every log file of the program folder
};
} // namespace

class TestMail : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void digestListsTheNewNoticesOnly();
    void mailThatCannotBeSentIsOneWarning_data();
    void mailThatCannotBeSentIsOneWarning();
    void failedRunMailsWhyWhenAsked_data();
    void failedRunMailsWhyWhenAsked();
    void testMail();
    void serverThatKeepsWaitingIsCutShort_data();
    void serverThatKeepsWaitingIsCutShort();
    void runLetsTheFolderGoBeforeItsMail();

  private:
    // settings.ini of home with [mail] for server; the password goes by the environment.
    static void WriteMailSettings(const QString &home, const TMailServer &server,
                                  const QStringList &extra = {}) {
        QSettings ini(home + u"/settings.ini"_s, QSettings::IniFormat);
        ini.setValue(u"mail/url"_s, server.Url());
        ini.setValue(u"mail/from"_s, u"Фолтрин <robot@example.test>"_s);
        ini.setValue(u"mail/to"_s, u"manager@example.test, director@example.test"_s);
        ini.setValue(u"mail/user"_s, User);
        ini.setValue(u"mail/ca_file"_s, CertsDir() + u"/ca.pem"_s);
        for (const QString &pair : extra)
            ini.setValue(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    }
    void StartCli(QProcess &cli, const QString &home, const QStringList &args,
                  const QString &password = Password, const QString &origin = QString());
    TRunResult RunCli(const QString &home, const QStringList &args,
                      const QString &password = Password, const QString &origin = QString());
    TPortalStub m_stub;
    TMailServer m_server;
};

void TestMail::initTestCase() {
    QVERIFY(Fixture(u"card.html"_s).contains(Deadline));
    // "Старые" finds one notice; "Новые" finds it again and three more, whose deadlines come
    // in no order at all, one of them without a deadline.
    m_stub.AddResult(u"Старые"_s, Ea44 + u"1"_s);
    m_stub.AddNotice(Ea44 + u"1"_s, Card("0373100000124000101", "20.03.2024 10:00"));
    m_stub.AddResult(u"Новые"_s, Ea44 + u"1"_s);
    const struct {
        const char *Id, *Number, *Deadline;
    } fresh[] = {{"2", "0373100000124000102", "15.03.2024 12:00"},
                 {"3", "0373100000124000103", ""},
                 {"4", "0373100000124000104", "01.03.2024 09:00"}};
    for (const auto &n : fresh) {
        m_stub.AddResult(u"Новые"_s, Ea44 + QString::fromLatin1(n.Id));
        m_stub.AddNotice(Ea44 + QString::fromLatin1(n.Id), Card(n.Number, n.Deadline));
    }
    QVERIFY(m_stub.Start());
    QVERIFY(m_server.Start());
}

void TestMail::StartCli(QProcess &cli, const QString &home, const QStringList &args,
                        const QString &password, const QString &origin) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"FOLTRIN_PORTAL_ORIGIN"_s, origin.isEmpty() ? m_stub.Origin() : origin);
    env.insert(u"FOLTRIN_CA_FILE"_s, CertsDir() + u"/ca.pem"_s);
    env.insert(u"FOLTRIN_LAYOUT"_s, u"classic"_s);
    env.insert(u"FOLTRIN_MAIL_PASSWORD"_s, password);
    cli.setProcessEnvironment(env);
    cli.setWorkingDirectory(CertsDir()); // the client certificate pair
    cli.setProcessChannelMode(QProcess::MergedChannels);
    cli.start(QStringLiteral(FOLTRIN_CLI), QStringList{u"--home"_s, home} + args);
}

TRunResult TestMail::RunCli(const QString &home, const QStringList &args, const QString &password,
                            const QString &origin) {
    QProcess cli;
    StartCli(cli, home, args, password, origin);
    TRunResult r;
    if (!cli.waitForFinished(90000))
        return r;
    r.Status = cli.exitCode();
    r.Output = QString::fromUtf8(cli.readAll());
    for (const QString &name : QDir(home).entryList({u"log-*.txt"_s}))
        r.Logs += QString::fromUtf8(ReadAll(home + u'/' + name));
    return r;
}

// Two runs: the second finds the first one's notice again and three new ones. Its mail, to both
// addresses, lists exactly the three, soonest deadline first and the one without a deadline
// last, in both parts, and carries the run's workbook byte for byte.
void TestMail::digestListsTheNewNoticesOnly() {
    QTemporaryDir home;
    WriteMailSettings(home.path(), m_server);
    const qsizetype before = m_server.Messages().size();
    WriteFile(home.path() + u"/keys.txt"_s, "Старые");
    const TRunResult first = RunCli(home.path(), {});
    QCOMPARE(first.Status, 0);
    QCOMPARE(m_server.Messages().size(), before + 1);

    WriteFile(home.path() + u"/keys.txt"_s, "Новые");
    const TRunResult second = RunCli(home.path(), {});
    QVERIFY2(second.Status == 0, qPrintable(second.Output));
    QVERIFY2(!second.Output.contains(u"Внимание"_s), qPrintable(second.Output));
    const QStringList messages = m_server.Messages();
    QCOMPARE(messages.size(), before + 2);
    QCOMPARE(ReadMessage(messages[before]).value(u"subject"_s).toString(),
             u"Фолтрин: новых заявок 1 (%1)"_s.arg(QDate::currentDate().toString(u"dd.MM.yyyy"_s)));

    const QJsonObject mail = ReadMessage(messages.last());
    QCOMPARE(mail.value(u"subject"_s).toString(),
             u"Фолтрин: новых заявок 3 (%1)"_s.arg(QDate::currentDate().toString(u"dd.MM.yyyy"_s)));
    QCOMPARE(mail.value(u"to"_s).toArray(),
             QJsonArray({u"manager@example.test"_s, u"director@example.test"_s}));
    QCOMPARE(ReadAll(QString(messages.last()).replace(u".eml"_s, u".rcpt"_s)),
             "manager@example.test\ndirector@example.test\n");
    QCOMPARE(mail.value(u"defects"_s).toArray(), QJsonArray());
    QVERIFY(mail.value(u"longest_line"_s).toInt() <= 78);
    QCOMPARE(mail.value(u"bare_lf"_s).toInt(), 0);
    const QStringList order{u"0373100000124000104"_s, u"0373100000124000102"_s,
                            u"0373100000124000103"_s};
    for (const QString &part : {u"plain"_s, u"html"_s}) {
        const QString text = mail.value(part).toString();
        QVERIFY2(!text.contains(u"0373100000124000101"_s), qPrintable(text)); // known already
        qsizetype at = 0;
        for (const QString &number : order) {
            const qsizetype found = text.indexOf(number);
            QVERIFY2(found > at, qPrintable(part + u": "_s + number + u'\n' + text));
            at = found;
        }
        QVERIFY2(text.contains(m_stub.Origin() + Ea44 + u"4"_s), qPrintable(text));
        QVERIFY2(text.contains(u"01.03.2024 09:00"_s) && text.contains(u"Новые"_s),
                 qPrintable(text));
    }
    QVERIFY(mail.value(u"html"_s).toString().contains(u"<a href=\""_s + m_stub.Origin()));

    // The workbook the log names is the attachment.
    static const QRegularExpression workbookLine(u"таблица Excel: (.+\\.xlsx)$"_s,
                                                 QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = workbookLine.match(second.Output);
    QVERIFY2(match.hasMatch(), qPrintable(second.Output));
    const QJsonArray attachments = mail.value(u"attachments"_s).toArray();
    QCOMPARE(attachments.size(), 1);
    const QJsonObject attachment = attachments[0].toObject();
    QCOMPARE(attachment.value(u"name"_s).toString(), QFileInfo(match.captured(1)).fileName());
    QCOMPARE(attachment.value(u"type"_s).toString(),
             u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"_s);
    QCOMPARE(
        attachment.value(u"sha256"_s).toString().toLatin1(),
        QCryptographicHash::hash(ReadAll(match.captured(1)), QCryptographicHash::Sha256).toHex());

    // The password went to the server and nowhere else.
    for (const TRunResult *run : {&first, &second}) {
        QVERIFY(!run->Output.contains(Password));
        QVERIFY(!run->Logs.isEmpty() && !run->Logs.contains(Password));
    }
    for (const QString &path : messages)
        QVERIFY(!QString::fromUtf8(ReadAll(path)).contains(Password));
}

// Whatever keeps the digest from going, the run says it in one warning right before its
// summary and ends as it would without mail; --test-mail says the same and exits 1.
void TestMail::mailThatCannotBeSentIsOneWarning_data() {
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("caFile");
    QTest::addColumn<QString>("reason");
    QTest::newRow("login refused")
        << true << u"не тот пароль"_s << u"ca.pem"_s << u"сервер не принял логин или пароль"_s;
    QTest::newRow("no STARTTLS") << false << Password << u"ca.pem"_s
                                 << u"сервер не предлагает STARTTLS"_s;
    QTest::newRow("server not verified") << true << Password << u"other-ca.pem"_s
                                         << u"сертификат почтового сервера не прошёл проверку"_s;
}

void TestMail::mailThatCannotBeSentIsOneWarning() {
    QFETCH(bool, tls);
    QFETCH(QString, password);
    QFETCH(QString, caFile);
    QFETCH(QString, reason);
    TMailServer server;
    QVERIFY(server.Start(tls));
    QTemporaryDir home;
    WriteMailSettings(home.path(), server, {u"mail/ca_file="_s + CertsDir() + u'/' + caFile});
    WriteFile(home.path() + u"/keys.txt"_s, "Старые");
    const TRunResult run = RunCli(home.path(), {}, password);
    QVERIFY2(run.Status == 0, qPrintable(run.Output));
    const QStringList lines = WithoutStamps(LogLines(run.Output));
    const QStringList warnings = lines.filter(u"Внимание"_s);
    QVERIFY2(warnings.size() == 1, qPrintable(run.Output));
    QVERIFY2(warnings[0].startsWith(u": Внимание: письмо со сводкой не отправлено: "_s) &&
                 warnings[0].contains(reason),
             qPrintable(warnings[0]));
    QVERIFY(lines.value(lines.indexOf(warnings[0]) + 1).startsWith(u": Итог:"_s));
    QVERIFY(run.Logs.contains(warnings[0]));
    QVERIFY(!run.Output.contains(password) && !run.Logs.contains(password));

    const TRunResult test = RunCli(home.path(), {u"--test-mail"_s}, password);
    QCOMPARE(test.Status, 1);
    QVERIFY2(test.Output.contains(u"тестовое письмо не отправлено: "_s + reason),
             qPrintable(test.Output));
    QVERIFY(!test.Output.contains(password));
    QCOMPARE(server.Messages(), QStringList());
}

// A run that cannot reach the portal mails why when on_failure asks for it, in the words of its
// log, and ends as it would without mail.
void TestMail::failedRunMailsWhyWhenAsked_data() {
    QTest::addColumn<bool>("onFailure");
    QTest::newRow("on_failure=true") << true;
    QTest::newRow("on_failure unset") << false;
}

void TestMail::failedRunMailsWhyWhenAsked() {
    QFETCH(bool, onFailure);
    QTemporaryDir home;
    WriteMailSettings(home.path(), m_server,
                      onFailure ? QStringList{u"mail/on_failure=true"_s} : QStringList());
    WriteFile(home.path() + u"/keys.txt"_s, "Старые");
    const qsizetype before = m_server.Messages().size();
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QString origin = u"https://127.0.0.1:%1"_s.arg(closed.serverPort());
    closed.close();
    const TRunResult run = RunCli(home.path(), {}, Password, origin);
    QVERIFY2(run.Status == 1, qPrintable(run.Output));
    QVERIFY(!run.Output.contains(u"Внимание"_s));
    const QStringList messages = m_server.Messages();
    QCOMPARE(messages.size(), before + (onFailure ? 1 : 0));
    if (!onFailure)
        return;
    const QJsonObject mail = ReadMessage(messages.last());
    QVERIFY2(
        mail.value(u"subject"_s).toString().startsWith(u"Фолтрин: сбор прерван из-за ошибки"_s),
        qPrintable(mail.value(u"subject"_s).toString()));
    const QString plain = mail.value(u"plain"_s).toString();
    QVERIFY2(plain.contains(u"Портал недоступен: "_s) && plain.contains(u"Новых заявок нет"_s),
             qPrintable(plain));
    QCOMPARE(mail.value(u"attachments"_s).toArray(), QJsonArray());
}

void TestMail::testMail() {
    QTemporaryDir home;
    WriteMailSettings(home.path(), m_server);
    const qsizetype before = m_server.Messages().size();
    const TRunResult test = RunCli(home.path(), {u"--test-mail"_s});
    QVERIFY2(test.Status == 0, qPrintable(test.Output));
    QCOMPARE(test.Output.trimmed(),
             u"Тестовое письмо отправлено: manager@example.test, director@example.test, "
             "сервер %1"_s.arg(m_server.Url()));
    QCOMPARE(m_server.Messages().size(), before + 1);
    QVERIFY(ReadMessage(m_server.Messages().last())
                .value(u"subject"_s)
                .toString()
                .startsWith(u"Фолтрин: проверка почты"_s));
    // No mail settings: nothing to try.
    QTemporaryDir bare;
    const TRunResult unset = RunCli(bare.path(), {u"--test-mail"_s});
    QCOMPARE(unset.Status, 1);
    QVERIFY2(unset.Output.contains(u"почта не настроена"_s), qPrintable(unset.Output));
}

// Whatever a server keeps the mail waiting for, a stop is heard within about a second, and
// without one the mail ends within about its time limit, the goodbye to the server included.
void TestMail::serverThatKeepsWaitingIsCutShort_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("totalSeconds");
    QTest::addColumn<bool>("stop");     // asked for as soon as the server keeps the mail waiting
    QTest::addColumn<QString>("error"); // the start of SendMail's answer; empty: sent
    QTest::newRow("end of message never answered")
        << u"dot"_s << 4 << false << u"почтовый сервер не ответил вовремя"_s;
    QTest::newRow("goodbye never answered") << u"quit"_s << 4 << false << QString();
    QTest::newRow("stop during the TLS handshake")
        << u"tls"_s << 30 << true << u"отправка остановлена"_s;
    QTest::newRow("stop while the end of message waits")
        << u"dot"_s << 30 << true << u"отправка остановлена"_s;
}

void TestMail::serverThatKeepsWaitingIsCutShort() {
    QFETCH(QString, mode);
    QFETCH(int, totalSeconds);
    QFETCH(bool, stop);
    QFETCH(QString, error);
    THangingServer server;
    QVERIFY(server.Start(mode));
    MailServer settings;
    settings.Url = server.Url();
    settings.CaFile = CertsDir() + u"/ca.pem"_s;
    settings.TotalSeconds = totalSeconds;
    QElapsedTimer clock, sinceHang;
    clock.start();
    // Asked by libcurl on this thread while it waits: the server's output is read here too.
    const auto stopRequested = [&] {
        if (!sinceHang.isValid() && server.Hanging())
            sinceHang.start();
        return stop && sinceHang.isValid();
    };
    const QString answer = SendMail(settings, u"robot@example.test"_s, {u"manager@example.test"_s},
                                    "Subject: x\r\n\r\nx\r\n", stopRequested);
    const qint64 tookMs = clock.elapsed();
    QVERIFY2(server.Hanging(), "the server never kept the mail waiting");
    QVERIFY2(error.isEmpty() ? answer.isEmpty() : answer.startsWith(error), qPrintable(answer));
    if (stop)
        QVERIFY2(sinceHang.elapsed() < 2500, qPrintable(QString::number(sinceHang.elapsed())));
    else
        QVERIFY2(tookMs < 2 * totalSeconds * 1000, qPrintable(QString::number(tookMs)));
}

// A run whose mail server never answers the end of the message has let the program folder go
// while its mail waits, and SIGTERM ("стоп") ends that wait: the warning says so, right before
// the stop line and the summary.
void TestMail::runLetsTheFolderGoBeforeItsMail() {
    THangingServer server;
    QVERIFY(server.Start(u"dot"_s));
    QTemporaryDir home;
    QSettings ini(home.path() + u"/settings.ini"_s, QSettings::IniFormat);
    ini.setValue(u"mail/url"_s, server.Url());
    ini.setValue(u"mail/from"_s, u"robot@example.test"_s);
    ini.setValue(u"mail/to"_s, u"manager@example.test"_s);
    ini.setValue(u"mail/ca_file"_s, CertsDir() + u"/ca.pem"_s);
    ini.sync();
    WriteFile(home.path() + u"/keys.txt"_s, "Старые");
    QProcess cli;
    StartCli(cli, home.path(), {});
    QVERIFY(cli.waitForStarted(5000));
    QVERIFY(server.Hanging(60000));
    {
        TFolderLock lock(home.path() + u'/');
        QCOMPARE(lock.TryLock(), TFolderLock::Result::Locked);
    }
    QVERIFY2(!cli.waitForFinished(0), "the run did not wait for its mail");
    QElapsedTimer clock;
    clock.start();
    cli.terminate();
    QVERIFY(cli.waitForFinished(10000));
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    const QString output = QString::fromUtf8(cli.readAll());
    QVERIFY2(cli.exitCode() == 130, qPrintable(output));
    const QStringList lines = WithoutStamps(LogLines(output));
    const qsizetype warning =
        lines.indexOf(u": Внимание: письмо со сводкой не отправлено: отправка остановлена"_s);
    QVERIFY2(warning > 0, qPrintable(output));
    QCOMPARE(lines.value(warning + 1), u": Работа остановлена"_s);
    QVERIFY2(lines.value(warning + 2).startsWith(u": Итог:"_s), qPrintable(output));
}

QTEST_GUILESS_MAIN(TestMail)
#include "tst_mail.moc"
