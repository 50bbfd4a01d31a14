// The run on its worker thread with a recording fake window, against the portal stand-in.
#include "scraper/run/folderlock.h"
#include "scraper/run/run.h"
#include "scraper/run/scraper.h"
#include "scraper/search/harvest.h"
#include "tests/support/logtext.h"
#include "tests/support/peakrss.h"
#include "tests/support/portalstub.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <sys/resource.h>

using namespace foltrin;
using namespace foltrin::test;
using namespace Qt::StringLiterals;

namespace {
// Records what a run shows, and checks that it is shown on the thread that runs it.
class TRecordingEvents : public IRunEvents {
  public:
    struct Step {
        int Max, Pos;
        QString Hint;
        bool operator==(const Step &o) const {
            return Max == o.Max && Pos == o.Pos && Hint == o.Hint;
        }
    };
    void LogLine(const QString &line) override { Log << line; }
    void Progress(int max, int pos, const QString &hint) override {
        Steps.append({max, pos, hint});
    }
    void WholeProgress(const RunProgress &progress) override {
        Whole << progress.Text() + u' ' + QString::number(progress.Permille());
    }
    void RunningState(bool running) override { Locks << running; }
    void OpenFile(const QString &path) override { Opened << path; }
    void Ended(const RunOutcome &outcome) override { Outcomes << outcome; }

    // The log without time stamps.
    QStringList Lines() const { return Unstamped(Log); }
    static QStringList Unstamped(const QStringList &lines) {
        QStringList out = WithoutStamps(lines);
        for (QString &line : out)
            line.remove(0, 2); // ": "
        return out;
    }

    QStringList Log, Opened;
    QList<Step> Steps;
    QStringList Whole; // "text permille" of each step over the whole run
    QList<bool> Locks;
    QList<RunOutcome> Outcomes;
};

const QString Ea44 = u"/epz/order/notice/ea44/view/common-info.html?regNumber="_s;

// A result page as the portal shows it: one entry, and a paginator that names `next` as the next
// page.
QByteArray ResultPage(const QString &link, int next) {
    return (u"<html><body><div class=\"search-results__total\">1 записей</div>\n"
            u"<div class=\"search-registry-entry-block box-shadow-search-input\">"
            u"<div class=\"registry-entry__header-mid__number\"><a href=\""_s +
            link +
            u"\">№ 1</a></div></div>\n<ul class=\"pages\"><li class=\"page\">"
            u"<a class=\"page__link page__link_active\">1</a></li><li class=\"page\">"
            u"<a class=\"page__link\" onclick=\"goToPage(%1)\">%1</a></li></ul>\n"
            u"<a class=\"paginator-button\"><img src=\"/epz/static/img/icons/arrow-prime.svg\" "
            u"alt=\"\"></a></body></html>"_s.arg(next))
        .toUtf8();
}

// A one-page result list whose entries show the date of their last edition, as the 2026 list
// does: link and date (dd.MM.yyyy) by turns.
QByteArray DatedResultPage(const QStringList &linksAndDates) {
    QString html = u"<html><body><div class=\"search-results__total\">%1 записей</div>\n"_s.arg(
        linksAndDates.size() / 2);
    for (qsizetype i = 0; i + 1 < linksAndDates.size(); i += 2)
        html += u"<div class=\"search-registry-entry-block box-shadow-search-input\">"
                u"<div class=\"registry-entry__header-mid__number\"><a href=\""_s +
                linksAndDates[i] +
                u"\">№ 1</a></div><div class=\"data-block__title\">Обновлено</div>"
                u"<div class=\"data-block__value\">"_s +
                linksAndDates[i + 1] + u"</div></div>\n"_s;
    return (html + u"</body></html>"_s).toUtf8();
}

// The request target of a phrase's result page, up to the parameters after its number.
QString ResultTarget(const QString &phrase, int page) {
    return u"/epz/order/extendedsearch/results.html?searchString="_s + PercentEncodeUtf8(phrase) +
           u"&morphology=on&pageNumber=%1&"_s.arg(page);
}

// Runs one run on this thread, as the tests drive it: no thread, no event loop.
RunOutcome RunToEnd(TRecordingEvents &events, const RunInputs &inputs) {
    TRunGate gate;
    TRun run(inputs, events, gate);
    return run.Execute();
}
} // namespace

class TestRun : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void progressAndLog();
    void showResultFile();
    void failures_data();
    void failures();
    void progressDisplay_data();
    void progressDisplay();
    void logFileThatCannotBeWritten();
    void hostilePortal();
    void startChecks_data();
    void startChecks();
    void onItsThread();
    void destroyedWhileHeld();
    void folderHeldByAnotherRun();
    void refetchesWhatTheListUpdated();

  private:
    RunInputs Inputs(const QString &home, const QStringList &phrases) const {
        RunInputs in;
        in.ProgramFolder = home + u'/';
        in.Settings = StandInSettings(m_stub.Origin());
        in.PhraseLines = phrases;
        in.Tick = [] { return 4242u; };
        return in;
    }
    TPortalStub m_stub;
};

void TestRun::initTestCase() {
    QVERIFY(QDir::setCurrent(CertsDir()));
    for (int i = 1; i <= 5; ++i) {
        m_stub.AddResult(u"Бумага"_s, Ea44 + QString::number(i));
        m_stub.AddNotice(Ea44 + QString::number(i), Fixture(u"card.html"_s));
    }
    for (int i = 6; i <= 7; ++i) {
        m_stub.AddResult(u"Ведро"_s, Ea44 + QString::number(i));
        m_stub.AddNotice(Ea44 + QString::number(i), Fixture(u"card.html"_s));
    }
    QVERIFY(m_stub.Start());
}

void TestRun::progressAndLog() {
    QTemporaryDir home;
    TRecordingEvents window;
    QCOMPARE(RunToEnd(window, Inputs(home.path(), {u"Бумага"_s, u"   "_s, u"Ведро"_s, u"Ничего"_s}))
                 .Result,
             RunOutcome::Done);

    const auto step = [](int max, int pos) {
        return TRecordingEvents::Step{max, pos,
                                      u"%1 из %2, осталось %3"_s.arg(pos).arg(max).arg(max - pos)};
    };
    // The phrase step after a notice list counts on from the list: position 2 over maximum 5
    // after "Бумага", clipped 5 of 5; the blank line only advances it.
    QList<TRecordingEvents::Step> expected{step(4, 0), step(4, 1), step(5, 0)};
    for (int i = 1; i <= 5; ++i)
        expected << step(5, i);
    expected << step(5, 5) << step(5, 5) << step(2, 0) << step(2, 1) << step(2, 2) << step(2, 2)
             << step(0, 0) << step(0, 0);
    QCOMPARE(window.Steps, expected);
    QCOMPARE(window.Locks, (QList<bool>{true, false}));
    // The bar over the whole run goes on from phrase to phrase, and ends full.
    QCOMPARE(
        window.Whole,
        (QStringList{u" 0"_s, u"фраза 1 из 4 0"_s, u"фраза 1 из 4 · заявка 0 из 5 0"_s,
                     u"фраза 1 из 4 · заявка 1 из 5 50"_s, u"фраза 1 из 4 · заявка 2 из 5 100"_s,
                     u"фраза 1 из 4 · заявка 3 из 5 150"_s, u"фраза 1 из 4 · заявка 4 из 5 200"_s,
                     u"фраза 1 из 4 · заявка 5 из 5 250"_s, u"фраза 2 из 4 250"_s,
                     u"фраза 3 из 4 500"_s, u"фраза 3 из 4 · заявка 0 из 2 500"_s,
                     u"фраза 3 из 4 · заявка 1 из 2 625"_s, u"фраза 3 из 4 · заявка 2 из 2 750"_s,
                     u"фраза 4 из 4 750"_s, u"фраза 4 из 4 750"_s, u"готово 1000"_s}));

    const QStringList lines = window.Lines();
    QCOMPARE(lines.first(), u"Начинаем работу."_s);
    QCOMPARE(lines[1], u"Разметка страниц: classic"_s); // said for every run
    QCOMPARE(lines[2], u"Запускаем сбор данных по списку фраз"_s);
    QCOMPARE(lines[3], u"Данные будут записываться в файл "_s + home.path() + u"/data4242.csv"_s);
    // The last lines say what the run did and where its rows are.
    QCOMPARE(
        lines.mid(lines.size() - 7),
        (QStringList{u"Ничего: Поиск не дал результатов"_s,
                     u"Поиск по фразе завершен, найдено 0 уникальных заявок."_s,
                     u"Обход заявок по фразе Ничего завершён."_s, u"Сбор данных завершен"_s,
                     u"Итог: записано строк 7, загружено заявок 7, ошибок загрузки 0, без "
                     u"обработчика 0, отсеяно по минус-словам 0, не распознано 0"_s,
                     u"Данные записаны в файл "_s + home.path() +
                         u"/data4242.csv, таблица Excel: "_s + home.path() + u"/data4242.xlsx"_s,
                     u"Работа завершена, лог записан в log-4242.txt"_s}));
    QCOMPARE(lines.count(u"Начинаем обходить список заявок"_s), 2); // not for "Ничего"
    // The last phrase found nothing: the file is not opened although rows were written.
    QVERIFY(window.Opened.isEmpty());
    QFile result(home.path() + u"/data4242.csv"_s);
    QVERIFY(result.open(QIODevice::ReadOnly));
    QCOMPARE(result.readAll().count("\r\n"), 1 + 7);

    // The log file ends with the line that names it, every line ended by CR LF.
    QFile log(home.path() + u"/log-4242.txt"_s);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(log.readAll()), window.Log.join(u"\r\n"_s) + u"\r\n"_s);

    // With notices in the last phrase the window is asked to open the workbook, or the result
    // file when the workbook is turned off.
    TRecordingEvents again;
    QCOMPARE(RunToEnd(again, Inputs(home.path(), {u"Ведро"_s})).Result, RunOutcome::Done);
    // The same tick names the same file, which holds rows now: the rerun writes beside it.
    QCOMPARE(again.Opened, QStringList{home.path() + u"/data4242 (2).xlsx"_s});
    QVERIFY(again.Lines().contains(u"Открываем собранный файл"_s));
    RunInputs withoutWorkbook = Inputs(home.path(), {u"Ведро"_s});
    withoutWorkbook.Settings.Xlsx = false;
    TRecordingEvents csvOnly;
    QCOMPARE(RunToEnd(csvOnly, withoutWorkbook).Result, RunOutcome::Done);
    QCOMPARE(csvOnly.Opened, QStringList{home.path() + u"/data4242 (3).csv"_s});
}

void TestRun::failures_data() {
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("takenByFolder"); // a file name of the run that cannot be made
    QTest::addColumn<QString>("error");
    QTest::newRow("portal not set")
        << QString() << QString() << u"Ошибка: ERROR_не задан адрес портала"_s;
    QTest::newRow("result file cannot be created")
        << u"stub"_s << u"data4242.csv"_s << u"Ошибка: ERROR_Не удалось создать файл"_s;
    // A folder of either name would only move the run on to "data4242 (2)"; a link to where
    // nothing can be made is taken for a free name and then fails.
    QTest::newRow("workbook cannot be created")
        << u"stub"_s << u"data4242.xlsx"_s << u"Ошибка: ERROR_Не удалось создать файл"_s;
}

void TestRun::failures() {
    QFETCH(QString, origin);
    QFETCH(QString, takenByFolder);
    QFETCH(QString, error);
    QTemporaryDir home;
    RunInputs inputs = Inputs(home.path(), {u"Бумага"_s});
    if (origin.isEmpty())
        inputs.Settings.PortalOrigin.clear();
    if (!takenByFolder.isEmpty())
        QVERIFY(QFile::link(u"/proc/foltrin-nowhere/x"_s, home.path() + u'/' + takenByFolder));
    TRecordingEvents window;
    const RunOutcome outcome = RunToEnd(window, inputs);
    QCOMPARE(outcome.Result, RunOutcome::Failed);
    QVERIFY(outcome.Text.startsWith(error.mid(8))); // without "Ошибка: "
    QVERIFY(outcome.Text.contains(takenByFolder));
    QCOMPARE(window.Outcomes.size(), 1);
    const QStringList lines = window.Lines();
    QVERIFY2(lines.filter(u"ERROR"_s).size() == 1 && lines.filter(error).size() == 1,
             qPrintable(lines.join(u'\n')));
    // A run that failed after its start still sums itself up before its last line.
    if (!origin.isEmpty())
        QVERIFY(lines[lines.size() - 2].startsWith(u"Итог: "_s));
    // It leaves no file that looks like a result: the header-only result file it made is gone,
    // and what stood in the way is untouched.
    QVERIFY(QDir(home.path()).entryList({u"*.csv"_s}, QDir::Files).isEmpty());
    if (!takenByFolder.isEmpty())
        QVERIFY(QFileInfo(home.path() + u'/' + takenByFolder).isSymLink() ||
                QFileInfo(home.path() + u'/' + takenByFolder).isDir());
    QCOMPARE(window.Locks, (QList<bool>{true, false}));
    QCOMPARE(window.Steps.last().Pos, 0);
}

void TestRun::progressDisplay_data() {
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("pos");
    QTest::addColumn<QString>("hint");
    QTest::newRow("empty") << 0 << 0 << u"0 из 0, осталось 0"_s;
    QTest::newRow("position past the maximum") << 3 << 5 << u"3 из 3, осталось 0"_s;
    QTest::newRow("negative maximum") << -4 << 1 << u"0 из 0, осталось 0"_s;
    QTest::newRow("negative position") << 5 << -1 << u"0 из 5, осталось 5"_s;
}

void TestRun::progressDisplay() {
    QFETCH(int, max);
    QFETCH(int, pos);
    QFETCH(QString, hint);
    QCOMPARE(ProgressDisplay(max, pos).Hint, hint);
}

void TestRun::logFileThatCannotBeWritten() {
    QTemporaryDir home;
    QVERIFY(QDir(home.path()).mkdir(u"log-4242.txt"_s)); // the log's name is taken by a folder
    TRecordingEvents window;
    const RunOutcome outcome = RunToEnd(window, Inputs(home.path(), {u"Ведро"_s}));
    // The run itself goes on and writes its rows, but it does not end as done: its log is lost.
    QCOMPARE(outcome.Result, RunOutcome::Failed);
    QVERIFY2(outcome.Text.startsWith(u"Не удалось записать лог "_s), qPrintable(outcome.Text));
    const QStringList lines = window.Lines();
    QCOMPARE(lines[1], outcome.Text);
    QVERIFY(lines.contains(u"Сбор данных завершен"_s));
    QFile result(home.path() + u"/data4242.csv"_s);
    QVERIFY(result.open(QIODevice::ReadOnly));
    QCOMPARE(result.readAll().count("\r\n"), 1 + 2);
}

void TestRun::hostilePortal() {
    // One run through everything a portal can do wrong; each phrase after a bad one still runs.
    TPortalStub portal, other;
    QVERIFY(other.Start());
    portal.Write(u"loop.html"_s, ResultPage(Ea44 + u"21"_s, 1));
    portal.AddFault(ResultTarget(u"Петля"_s, 1) + u'*', u"file loop.html"_s);
    portal.Write(u"endless.html"_s, ResultPage(Ea44 + u"22"_s, 2));
    portal.AddFault(ResultTarget(u"Бесконечно"_s, 1) + u'*', u"file endless.html"_s);
    portal.AddFault(ResultTarget(u"Бесконечно"_s, 2) + u'*', u"status 500"_s);
    portal.AddResult(u"Огромная"_s, Ea44 + u"23"_s);
    portal.AddFault(Ea44 + u"23"_s, u"huge-chunked 300"_s);
    portal.AddResult(u"Огромная"_s, Ea44 + u"24"_s);
    portal.AddResult(u"Чужая"_s, other.Origin() + u"/x"_s);
    portal.AddResult(u"Чужая"_s, Ea44 + u"25"_s);
    portal.AddResult(u"Ведро"_s, Ea44 + u"26"_s);
    for (int i = 21; i <= 26; ++i)
        portal.AddNotice(Ea44 + QString::number(i), Fixture(u"card.html"_s));
    QVERIFY(portal.Start());

    QTemporaryDir home;
    RunInputs inputs = Inputs(home.path(), {u"Петля"_s, u"Бесконечно"_s, u"Огромная"_s, u"Чужая"_s,
                                            QString(1 << 20, u'ж'), u"Ведро"_s});
    inputs.Settings.PortalOrigin = portal.Origin();
    TRecordingEvents window;
    const RunOutcome outcome = RunToEnd(window, inputs);
    QCOMPARE(outcome.Result, RunOutcome::Done);
    const QStringList lines = window.Lines();
    const QString summary = u"Итог: записано строк 5, загружено заявок 5, ошибок загрузки 2, без "
                            u"обработчика 0, отсеяно по минус-словам 0, не распознано 0"_s;
    QCOMPARE(lines[lines.size() - 3], summary);
    QVERIFY(lines[lines.size() - 2].endsWith(u"data4242.csv, таблица Excel: "_s + home.path() +
                                             u"/data4242.xlsx"_s));
    QCOMPARE(int(RunExitStatus(false, false, outcome.Tally)), int(ExitPartial));

    // A paginator pointing back ends the phrase after its first page; a page that keeps failing
    // gets one repeat round, then the phrase is given up.
    const QList<RequestLogLine> requests = portal.RequestsSince(0, 50);
    const auto count = [&requests](const QString &prefix) {
        return std::count_if(requests.begin(), requests.end(),
                             [&](const RequestLogLine &r) { return r.Target.startsWith(prefix); });
    };
    QCOMPARE(count(ResultTarget(u"Петля"_s, 1)), 1);
    QCOMPARE(count(ResultTarget(u"Бесконечно"_s, 2)), 2 * TAttempts::ResultPageAttempts);
    QCOMPARE(lines.count(u"Бесконечно: Повтор загрузки страницы 2"_s), 1);
    QCOMPARE(lines.filter(u"поиск по фразе прерван"_s).size(), 1);
    // A page over the size cap fails once, without retries, and the next notice gets its row.
    QCOMPARE(lines.count(u"Ошибка: ERROR Огромная: страница больше 32 МБ"_s), 1);
    QVERIFY(count(Ea44 + u"23"_s) <= 1);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    QVERIFY2(!PeakRssIsMeaningful || usage.ru_maxrss < 200 * 1024,
             qPrintable(QString::number(usage.ru_maxrss)));
    // A link to another site is not fetched: that host is not even connected to.
    QVERIFY(lines.contains(u"Пропускаем ссылку на другой сайт: "_s + other.Origin() + u"/x"_s));
    QCOMPARE(other.Handshakes(), 0);
    // A megabyte-long phrase is skipped, and the log does not carry it.
    QCOMPARE(lines.count(u"Фраза длиннее 1000 символов пропущена"_s), 1);
    QVERIFY(QFileInfo(home.path() + u"/log-4242.txt"_s).size() < 100000);
    QVERIFY(lines.contains(u"Обход заявок по фразе Ведро завершён."_s));
}

void TestRun::startChecks_data() {
    QTest::addColumn<QString>("origin");     // empty: the stand-in's
    QTest::addColumn<QString>("passPhrase"); // empty: the right one
    QTest::addColumn<bool>("emptyFolder");   // run from a folder without the certificate
    QTest::addColumn<QByteArray>("proxy");   // proxy.txt
    QTest::addColumn<QString>("error");
    const QString certificate = u"ERROR_Не удалось загрузить клиентский сертификат 01cert.pem и "
                                u"ключ 01key.pem из папки "_s;
    QTest::newRow("http origin") << u"http://127.0.0.1:1"_s << QString() << false << QByteArray()
                                 << u"ERROR_адрес портала должен иметь вид https://host[:port]"_s;
    QTest::newRow("origin with a path")
        << u"{ORIGIN}/epz"_s << QString() << false << QByteArray()
        << u"ERROR_адрес портала должен иметь вид https://host[:port]"_s;
    QTest::newRow("wrong pass phrase")
        << QString() << u"wrong"_s << false << QByteArray() << certificate + CertsDir() + u':';
    QTest::newRow("no certificate in the folder")
        << QString() << QString() << true << QByteArray() << certificate;
    QTest::newRow("proxy line without a port")
        << QString() << QString() << false << QByteArray("user:secretpw@127.0.0.1")
        << u"ERROR_{HOME}/proxy.txt: первая строка должна иметь вид host:port"_s;
}

void TestRun::startChecks() {
    QFETCH(QString, origin);
    QFETCH(QString, passPhrase);
    QFETCH(bool, emptyFolder);
    QFETCH(QByteArray, proxy);
    QFETCH(QString, error);
    QTemporaryDir home;
    RunInputs inputs = Inputs(home.path(), {u"Бумага"_s});
    if (!origin.isEmpty())
        inputs.Settings.PortalOrigin = QString(origin).replace(u"{ORIGIN}"_s, m_stub.Origin());
    if (!passPhrase.isEmpty())
        inputs.Settings.TlsKeyPassPhrase = passPhrase;
    if (!proxy.isEmpty())
        WriteFile(home.path() + u"/proxy.txt"_s, proxy);
    if (emptyFolder)
        QVERIFY(QDir::setCurrent(home.path()));
    const int handshakes = m_stub.Handshakes();
    TRecordingEvents window;
    const RunOutcome outcome = RunToEnd(window, inputs);
    QVERIFY(QDir::setCurrent(CertsDir()));

    // One error line, before any request, and no summary: the run never got going.
    QCOMPARE(outcome.Result, RunOutcome::Failed);
    const QStringList lines = window.Lines();
    error.replace(u"{HOME}"_s, home.path());
    QCOMPARE(lines.filter(u"ERROR"_s).size(), 1);
    QVERIFY2(lines[lines.size() - 2].startsWith(u"Ошибка: "_s + error),
             qPrintable(lines.join(u'\n')));
    if (emptyFolder)
        QVERIFY(lines[lines.size() - 2].contains(home.path()));
    QVERIFY(lines.filter(u"Итог:"_s).isEmpty());
    QVERIFY(!window.Log.join(u'\n').contains(u"secretpw"_s));
    QCOMPARE(m_stub.Handshakes(), handshakes);
}

void TestRun::onItsThread() {
    // The same run on the thread adapter: every line arrives queued on this thread, in order,
    // and the outcome comes last.
    QTemporaryDir home;
    TScraper scraper(Inputs(home.path(), {u"Бумага"_s, u"Ведро"_s}));
    QStringList log;
    QList<bool> running;
    QList<RunOutcome> outcomes;
    QThread *const self = QThread::currentThread();
    connect(&scraper, &TScraper::LogLine, this, [&](const QString &line) {
        QVERIFY(QThread::currentThread() == self);
        QVERIFY(outcomes.isEmpty());
        log << line;
    });
    connect(&scraper, &TScraper::RunningChanged, this, [&](bool r) { running << r; });
    connect(&scraper, &TScraper::Ended, this, [&](const RunOutcome &o) { outcomes << o; });
    scraper.start();
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 1, 60000);
    QCOMPARE(outcomes[0].Result, RunOutcome::Done);
    QCOMPARE(running, (QList<bool>{true, false}));
    const QStringList lines = TRecordingEvents::Unstamped(log);
    QCOMPARE(lines.first(), u"Начинаем работу."_s);
    QCOMPARE(lines.count(u"Начинаем обходить список заявок"_s), 2);
    QCOMPARE(lines.last(), u"Работа завершена, лог записан в log-4242.txt"_s);
    QFile file(home.path() + u"/log-4242.txt"_s);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), log.join(u"\r\n"_s) + u"\r\n"_s);
}

void TestRun::destroyedWhileHeld() {
    // A front end that goes away with its run held: the run is stopped, its end steps run and
    // the destructor returns once the thread has ended.
    QTemporaryDir home;
    QElapsedTimer timer;
    {
        TScraper scraper(Inputs(home.path(), {u"Бумага"_s}));
        scraper.Hold();
        scraper.Note(u"Включаем паузу"_s);
        scraper.start();
        QThread::msleep(200);
        timer.start();
    }
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    QFile log(home.path() + u"/log-4242.txt"_s);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QStringList lines = TRecordingEvents::Unstamped(
        QString::fromUtf8(log.readAll()).split(u"\r\n"_s, Qt::SkipEmptyParts));
    QCOMPARE(lines.last(), u"Работа завершена, лог записан в log-4242.txt"_s);
    QVERIFY(!lines.contains(u"Сбор данных завершен"_s));
}

void TestRun::folderHeldByAnotherRun() {
    QTemporaryDir home;
    TFolderLock other(home.path() + u'/');
    QCOMPARE(other.TryLock(), TFolderLock::Result::Locked);
    const qsizetype requests = m_stub.Requests().size();
    TRecordingEvents window;
    const RunOutcome outcome = RunToEnd(window, Inputs(home.path(), {u"Бумага"_s}));
    QCOMPARE(outcome.Result, RunOutcome::Busy);
    QVERIFY2(outcome.Text.contains(home.path() + u'/'), qPrintable(outcome.Text));
    // Touched nothing: no line, no lock of the inputs, no file, no request.
    QVERIFY(window.Log.isEmpty() && window.Locks.isEmpty() && window.Steps.isEmpty());
    QCOMPARE(window.Outcomes.size(), 1);
    QCOMPARE(QDir(home.path()).entryList(QDir::Files), QStringList());
    QThread::msleep(100);
    QCOMPARE(m_stub.Requests().size(), requests);
}

void TestRun::showResultFile() {
    QStringList log, opened;
    const auto show = [&](const QStringList &urls, bool fromCommandLine, const QString &path) {
        const ResultFileShow decision = ShowResultFile(urls, fromCommandLine);
        if (!decision.Line.isEmpty())
            log << decision.Line;
        if (decision.Open)
            opened << path;
    };

    show({}, false, u"/p/data1.csv"_s);
    QVERIFY(log.isEmpty() && opened.isEmpty());

    show({u"u"_s}, true, u"/p/05.03.2024.csv"_s);
    QCOMPARE(log,
             QStringList{u"Программа запущена из командной строки, собранный файл не открываем"_s});
    QVERIFY(opened.isEmpty());

    log.clear();
    show({u"u"_s}, false, u"/p/data1.csv"_s);
    QCOMPARE(log, QStringList{u"Открываем собранный файл"_s});
    QCOMPARE(opened, QStringList{u"/p/data1.csv"_s});
}

QTEST_GUILESS_MAIN(TestRun)
void TestRun::refetchesWhatTheListUpdated() {
    // Under only-new a known notice whose list entry shows a later edition date is fetched and
    // written again; one whose date stayed is skipped.
    TPortalStub portal;
    const QString moved = Ea44 + u"31"_s, same = Ea44 + u"32"_s;
    portal.AddNotice(moved, Fixture(u"card.html"_s)); // n1.html
    portal.AddNotice(same, Fixture(u"card.html"_s));
    const QString list = portal.DataDir() + u"/list.html"_s;
    WriteFile(list, DatedResultPage({moved, u"05.03.2024"_s, same, u"05.03.2024"_s}));
    portal.AddFault(u"/epz/order/extendedsearch/results.html*"_s, u"file list.html"_s);
    QVERIFY(portal.Start());
    QTemporaryDir home;
    // The classic list with the edition date of the 2026 one.
    WriteFile(home.filePath(u"dated.json"_s),
              R"({"base": "classic", "search": {"updated": {"start": ">Обновлено</div>",
                  "second": "data-block__value\">", "end": "</"}}})");
    RunInputs inputs = Inputs(home.path(), {u"Бумага"_s});
    inputs.Settings.PortalOrigin = portal.Origin();
    inputs.Settings.Layout = home.filePath(u"dated.json"_s);
    inputs.OnlyNew = true;
    TRecordingEvents first;
    QCOMPARE(RunToEnd(first, inputs).Tally.RowsWritten, 2);

    // The portal moves the deadline of one notice, and its list entry says so.
    QByteArray card = Fixture(u"card.html"_s);
    card.replace("12.03.2024 10:00", "19.03.2024 10:00")
        .replace("11.03.2024 09:00", "18.03.2024 09:00");
    WriteFile(portal.DataDir() + u"/n1.html"_s, card);
    WriteFile(list, DatedResultPage({moved, u"06.03.2024"_s, same, u"05.03.2024"_s}));
    inputs.Tick = [] { return 4343u; };
    TRecordingEvents second;
    const RunOutcome outcome = RunToEnd(second, inputs);
    QCOMPARE(outcome.Result, RunOutcome::Done);
    const QStringList lines = second.Lines();
    const QString movedUrl = portal.Origin() + moved;
    QVERIFY2(lines.contains(u"Заявка обновлена на портале 06.03.2024 (в базе от 05.03.2024), "
                            u"собираем её заново: "_s +
                            movedUrl),
             qPrintable(lines.join(u'\n')));
    QVERIFY2(lines.contains(u"Заявка изменилась (срок), в базе редакция 2: "_s + movedUrl),
             qPrintable(lines.join(u'\n')));
    QVERIFY(lines.contains(u"Пропускаем уже собранную заявку: "_s + portal.Origin() + same));
    QCOMPARE(lines[lines.size() - 3],
             u"Итог: записано строк 1, загружено заявок 1, ошибок загрузки 0, без обработчика 0, "
             u"отсеяно по минус-словам 0, не распознано 0, пропущено уже собранных 1, изменилось "
             u"заявок 1"_s);
    // The new edition is in this run's file, for whoever reads only what is new.
    QFile file(home.filePath(u"data4343.csv"_s));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray rows = file.readAll();
    QVERIFY(rows.contains(movedUrl.toUtf8()) && !rows.contains(same.toUtf8()));

    // A third run with the same list fetches neither.
    inputs.Tick = [] { return 4444u; };
    TRecordingEvents third;
    QCOMPARE(RunToEnd(third, inputs).Tally.SkippedKnown, 2);
}

#include "tst_run.moc"
