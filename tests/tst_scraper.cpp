// The run on its worker thread with a recording fake window, against the portal stand-in.
#include "scraper/scraper.h"
#include "tests/portalstub.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace foltrin;
using namespace foltrin::test;
using namespace Qt::StringLiterals;

namespace {
// Keeps what the run asks of the window, in call order, so a test can compare whole sequences
// afterwards. The lists have no lock and are read only once the worker has finished.
class TFakeWindow : public IWindowServices {
    Q_OBJECT
  public:
    struct Step {
        int Max, Pos;
        QString Hint;
        // QCOMPARE on the list of steps needs this; comparing Hint as well checks the text
        // together with the numbers.
        bool operator==(const Step &o) const {
            return Max == o.Max && Pos == o.Pos && Hint == o.Hint;
        }
    };
    void AppendLog(const QString &line) override {
        // The worker has to hand the line over to the window's own thread: a direct call from the
        // worker would stop a debug build here.
        Q_ASSERT(QThread::currentThread() == thread());
        Log << line;
    }
    void ClearLog() override { Log.clear(); }
    QString LogText() const override { return Log.join(u'\n'); }
    void SetProgress(int max, int pos, const QString &hint) override {
        Steps.append({max, pos, hint});
    }
    void SetLocked(bool locked) override { Locks << locked; }
    void OpenFile(const QString &path) override { Opened << path; }
    int PhraseLineCount() const override { return int(Phrases.size()); }
    // An index outside the list gives an empty string instead of an assertion.
    QString PhraseLine(int i) const override { return Phrases.value(i); }
    bool IncludeFinished() const override { return false; }
    QDate DatePublished() const override { return NullPickerDate(); }
    QDate DatePublished2() const override { return NullPickerDate(); }
    QDate DateUpdated() const override { return NullPickerDate(); }
    int IntervalSeconds() const override { return 0; }

    // The log without time stamps.
    QStringList Lines() const {
        // Anchored to the start, so only the leading stamp goes: "05.03.2024 10:20:30: Начинаем
        // работу." becomes "Начинаем работу.", and a date later in the line stays.
        static const QRegularExpression stamp(
            u"^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d: "_s);
        QStringList out;
        // The copy is deliberate: remove() edits in place, and Log must keep its stamps for the
        // comparison with the log file.
        for (QString line : Log)
            out << line.remove(stamp);
        return out;
    }

    QStringList Phrases, Log, Opened;
    QList<Step> Steps;
    QList<bool> Locks;
};

const QString Ea44 = u"/epz/order/notice/ea44/view/common-info.html?regNumber="_s;

// Runs one worker to its end and tells whether it reported a failure.
bool RunToEnd(TFakeWindow &window, const TRunConfig &config) {
    auto *scraper = new TScraper(window, config);
    // Both spies are attached before start(), since a short run could otherwise emit its signals
    // before anyone listens.
    QSignalSpy ended(scraper, &TScraper::Ended);
    QSignalSpy finished(scraper, &QThread::finished);
    scraper->start();
    // Waiting runs an event loop on this thread, which lets calls queued by the worker reach the
    // window. After 60 seconds the process is aborted, because returning would destroy a window
    // the worker still refers to.
    if (!finished.wait(60000))
        qFatal("the run did not end");
    return ended.value(0).value(0).toBool();
}
} // namespace

class TestScraper : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void progressAndLog();
    void failures_data();
    void failures();
    void progressDisplay_data();
    void progressDisplay();

  private:
    TRunConfig Config(const QString &home) const {
        TRunConfig c;
        // The slash matters: the expected paths are the folder with the file name directly after
        // it.
        c.ProgramFolder = home + u'/';
        c.Settings = StandInSettings(m_stub.Origin());
        // A fixed tick makes the file names predictable: data4242.csv and log-4242.txt.
        c.Tick = [] { return 4242u; };
        return c;
    }
    TPortalStub m_stub;
};

// Qt Test calls this once before the other tests, so they all share one running portal with the
// same seven notices.
void TestScraper::initTestCase() {
    QVERIFY(QDir::setCurrent(CertsDir()));
    for (int i = 1; i <= 5; ++i) {
        // Notices 1 to 5 belong to "Бумага" and 6 to 7 to "Ведро". The numbers do not overlap, so
        // none is dropped as a duplicate; "Ничего" is not registered and finds nothing.
        m_stub.AddResult(u"Бумага"_s, Ea44 + QString::number(i));
        m_stub.AddNotice(Ea44 + QString::number(i), "<html>no markers</html>");
    }
    for (int i = 6; i <= 7; ++i) {
        m_stub.AddResult(u"Ведро"_s, Ea44 + QString::number(i));
        m_stub.AddNotice(Ea44 + QString::number(i), "<html>no markers</html>");
    }
    QVERIFY(m_stub.Start());
}

void TestScraper::progressAndLog() {
    QTemporaryDir home;
    TFakeWindow window;
    window.Phrases = {u"Бумага"_s, u"   "_s, u"Ведро"_s, u"Ничего"_s};
    // Neither a phrase without results nor pages without markers count as a failure of the run.
    QVERIFY(!RunToEnd(window, Config(home.path())));

    // Builds the hint from the same numbers: step(5, 2) reads "2 из 5, осталось 3".
    const auto step = [](int max, int pos) {
        return TFakeWindow::Step{max, pos,
                                 u"%1 из %2, осталось %3"_s.arg(pos).arg(max).arg(max - pos)};
    };
    // The phrase step after a notice list counts on from the list: position 2 over maximum 5
    // after "Бумага", clipped 5 of 5; the blank line only advances it.
    QList<TFakeWindow::Step> expected{step(4, 0), step(4, 1), step(5, 0)};
    for (int i = 1; i <= 5; ++i)
        expected << step(5, i);
    // The two steps at 5 of 5 are the blank line and "Ведро", whose own list then runs from 0 to 2
    // of 2. The step for "Ничего" can only repeat 2 of 2, and the run finishes on 0 of 0.
    expected << step(5, 5) << step(5, 5) << step(2, 0) << step(2, 1) << step(2, 2) << step(2, 2)
             << step(0, 0) << step(0, 0);
    QCOMPARE(window.Steps, expected);
    // Locked once at the start and released once at the end, not per phrase.
    QCOMPARE(window.Locks, (QList<bool>{true, false}));

    const QStringList lines = window.Lines();
    QCOMPARE(lines.first(), u"Начинаем работу."_s);
    QCOMPARE(lines[1], u"Запускаем сбор данных по списку фраз"_s);
    QCOMPARE(lines[2], u"Данные будут записываться в файл "_s + home.path() + u"/data4242.csv"_s);
    // Counted from the end, because the number of lines before these depends on the notices
    // visited.
    QCOMPARE(lines.mid(lines.size() - 5),
             (QStringList{u"Ничего: Поиск не дал результатов"_s,
                          u"Поиск по фразе завершен, найдено 0 уникальных заявок."_s,
                          u"Обход заявок по фразе Ничего завершён."_s, u"Сбор данных завершен"_s,
                          u"Работа завершена, лог записан в log-4242.txt"_s}));
    QCOMPARE(lines.count(u"Начинаем обходить список заявок"_s), 2); // not for "Ничего"
    // The last phrase found nothing: the file is not opened although rows were written.
    QVERIFY(window.Opened.isEmpty());
    QFile result(home.path() + u"/data4242.csv"_s);
    QVERIFY(result.open(QIODevice::ReadOnly));
    // Five and two notices give seven rows, even though their pages hold no markers; one further
    // line stands beside them.
    QCOMPARE(result.readAll().count("\r\n"), 1 + 7);

    // The log file ends with the line that names it, every line ended by CR LF.
    QFile log(home.path() + u"/log-4242.txt"_s);
    QVERIFY(log.open(QIODevice::ReadOnly));
    // Compared with the raw Log, stamps included, so the file must hold exactly what the window
    // was shown.
    QCOMPARE(QString::fromUtf8(log.readAll()), window.Log.join(u"\r\n"_s) + u"\r\n"_s);

    // With notices in the last phrase the window is asked to open the file.
    TFakeWindow again;
    again.Phrases = {u"Ведро"_s};
    // The same folder and tick give the same file name, so this run also has to cope with a
    // data4242.csv left by the first.
    QVERIFY(!RunToEnd(again, Config(home.path())));
    QCOMPARE(again.Opened, QStringList{home.path() + u"/data4242.csv"_s});
    QVERIFY(again.Lines().contains(u"Открываем собранный файл"_s));
}

void TestScraper::failures_data() {
    QTest::addColumn<QString>("origin");
    QTest::addColumn<bool>("folderIsFile");
    QTest::addColumn<QString>("error");
    // An empty origin is the signal to clear the portal address; the "stub" in the other row only
    // has to be non-empty and is never used as an address.
    QTest::newRow("portal not set")
        << QString() << false << u"Ошибка: ERROR_не задан адрес портала"_s;
    QTest::newRow("result file cannot be created")
        << u"stub"_s << true << u"Ошибка: ERROR_Не удалось создать файл"_s;
}

void TestScraper::failures() {
    QFETCH(QString, origin);
    QFETCH(bool, folderIsFile);
    QFETCH(QString, error);
    QTemporaryDir home;
    TRunConfig config = Config(home.path());
    if (origin.isEmpty())
        config.Settings.PortalOrigin.clear();
    if (folderIsFile) // the result file's name is taken by a folder
        QVERIFY(QDir(home.path()).mkdir(u"data4242.csv"_s));
    TFakeWindow window;
    window.Phrases = {u"Бумага"_s};
    QVERIFY(RunToEnd(window, config));
    const QStringList lines = window.Lines();
    // The error is the last line but one, as the run still closes with the line naming its log
    // file. The size check comes first so that the index cannot go negative.
    QVERIFY2(lines.size() >= 3 && lines[lines.size() - 2].startsWith(error),
             qPrintable(lines.join(u'\n')));
    // A failed run must release the window too, or the user could not start another.
    QCOMPARE(window.Locks, (QList<bool>{true, false}));
    QCOMPARE(window.Steps.last().Pos, 0);
}

// The maximum is raised to at least 0 first, then the position is clipped between 0 and that
// maximum: 5 over 3 shows 3 with 0 left, and 1 over -4 shows 0 of 0.
void TestScraper::progressDisplay_data() {
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("pos");
    QTest::addColumn<QString>("hint");
    QTest::newRow("empty") << 0 << 0 << u"0 из 0, осталось 0"_s;
    QTest::newRow("position past the maximum") << 3 << 5 << u"3 из 3, осталось 0"_s;
    QTest::newRow("negative maximum") << -4 << 1 << u"0 из 0, осталось 0"_s;
    QTest::newRow("negative position") << 5 << -1 << u"0 из 5, осталось 5"_s;
}

void TestScraper::progressDisplay() {
    QFETCH(int, max);
    QFETCH(int, pos);
    QFETCH(QString, hint);
    // Called without a worker, since the result depends on the two numbers alone.
    QCOMPARE(TScraper::ProgressDisplay(max, pos).Hint, hint);
}

// The runs need an application object for their event loop and queued calls, but no display.
QTEST_GUILESS_MAIN(TestScraper)
#include "tst_scraper.moc"
