// The "Заявки" tab over a store of 100,000 notices (or the count given as the first argument):
// the time until the tab shows its first rows, a search as you type (a word in many titles, and
// a number that only one notice has), and the window's peak RSS. The window runs in a process of
// its own, so that filling the store does not count; it prints its times, this prints them all
// with their bounds and exits 1 when one is exceeded. With --server the store is on a PostgreSQL
// server of the benchmark's own on 127.0.0.1 (the same notices, copied over), as a team shares
// it.
#include "app/mainform.h"
#include "app/noticestab.h"
#include "bench/measure.h"
#include "scraper/store/storeconnection.h"
#include "tests/support/noticestore.h"
#include "tests/support/pgserver.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

using namespace foltrin;
using namespace foltrin::test;
using namespace foltrin::bench;

namespace {
// The process's own peak RSS in KiB. Not the one wait4 reports: a child started by
// posix_spawn shares its parent's memory until it runs the program, and Linux keeps the larger
// peak of the two, the filling of the store included.
long OwnPeakKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

constexpr double FirstRowsBoundMs = 300;
constexpr double SearchBoundMs = 100;
constexpr long PeakBoundKb = 80 * 1024;

QString NumberOf(int i) {
    return QStringLiteral("03731000001260%1").arg(i, 5, 10, QLatin1Char('0'));
}

void FillStore(const QString &path, int count) {
    static const QStringList goods{
        QStringLiteral("Бумага офисная А4"),       QStringLiteral("Ведро пластиковое"),
        QStringLiteral("Картриджи для принтеров"), QStringLiteral("Мебель для кабинета"),
        QStringLiteral("Продукты питания"),        QStringLiteral("Канцелярские товары"),
        QStringLiteral("Ремонт кровли"),           QStringLiteral("Уборка помещений"),
        QStringLiteral("Медицинские изделия"),     QStringLiteral("Горюче-смазочные материалы")};
    static const QStringList customers{
        QStringLiteral("ГБУЗ Городская больница № "), QStringLiteral("МБОУ Средняя школа № "),
        QStringLiteral("ФГБОУ ВО Университет "), QStringLiteral("Администрация района ")};
    const QDateTime start(QDate(2026, 1, 1), QTime(9, 0));
    QList<TStoredNotice> notices;
    notices.reserve(count);
    for (int i = 0; i < count; ++i) {
        TStoredNotice n = SampleNotice(
            NumberOf(i), goods[i % goods.size()] + QStringLiteral(", партия ") + QString::number(i),
            customers[i % customers.size()] + QString::number(i % 500));
        n.Price = QString::number(1000 + (i * 37) % 900000) + QStringLiteral(",00");
        n.Deadline = start.addDays(30 + i % 60).toString(QStringLiteral("dd.MM.yyyy HH:mm"));
        n.FirstSeen = SeenAt(start.addSecs(qint64(i) * 300));
        n.Phrases = goods[i % goods.size()].section(u' ', 0, 0).toLower();
        n.Mark = i % 10 == 0 ? 1 : 0;
        notices << n;
    }
    if (!FillNoticeStore(path, notices))
        qFatal("cannot fill %s", qPrintable(path));
}

// The notices of the SQLite store at path copied into the server's database, in the schema a
// run creates there.
void CopyToServer(const QString &path, const TPgServer &server) {
    QString why;
    TStoreConnection serverConnection, source;
    if (!server.Connect(serverConnection, &why))
        qFatal("cannot connect: %s", qPrintable(why));
    {
        QSqlDatabase target = serverConnection.Database();
        if (MigrateStore(target, &why) < 0)
            qFatal("cannot create the store: %s", qPrintable(why));
        if (!source.OpenFile(path, QStringLiteral("QSQLITE_OPEN_READONLY"), &why))
            qFatal("cannot open %s: %s", qPrintable(path), qPrintable(why));
        QSqlDatabase sourceDb = source.Database();
        QSqlQuery rows(sourceDb);
        rows.setForwardOnly(true);
        if (!rows.exec(QStringLiteral("SELECT * FROM notices")))
            qFatal("cannot read %s", qPrintable(path));
        const QSqlRecord fields = rows.record();
        QStringList names, marks;
        for (int i = 0; i < fields.count(); ++i) {
            names << fields.fieldName(i);
            marks << QStringLiteral("?");
        }
        // Many rows a statement: one round trip a row would be most of the filling.
        constexpr int Batch = 500;
        const QString tuple = u'(' + marks.join(u',') + u')';
        QStringList tuples(Batch, tuple);
        const QString head = QStringLiteral("INSERT INTO notices (") + names.join(u',') +
                             QStringLiteral(") VALUES ");
        QSqlQuery insert(target);
        if (!insert.prepare(head + tuples.join(u',')))
            qFatal("%s", qPrintable(insert.lastError().text()));
        target.transaction();
        QVariantList pending;
        const auto flush = [&](QSqlQuery &query) {
            for (const QVariant &value : std::as_const(pending))
                query.addBindValue(value);
            if (!query.exec())
                qFatal("%s", qPrintable(query.lastError().text()));
            pending.clear();
        };
        while (rows.next()) {
            for (int i = 0; i < fields.count(); ++i)
                pending << rows.value(i);
            if (pending.size() == Batch * fields.count())
                flush(insert);
        }
        if (!pending.isEmpty()) {
            QSqlQuery rest(target);
            const int left = int(pending.size() / fields.count());
            if (!rest.prepare(head + QStringList(left, tuple).join(u',')))
                qFatal("%s", qPrintable(rest.lastError().text()));
            flush(rest);
        }
        target.commit();
        QSqlQuery(target).exec(QStringLiteral("ANALYZE"));
    }
}

double Ms(const QElapsedTimer &timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// Until the tab's worker has answered, then painted: the tab reads on a thread of its own and
// shows the rows when they come.
void Answered(TNoticesTab *tab) {
    QElapsedTimer waited;
    waited.start();
    QTimer wake; // the wait below sleeps until an event comes; this one comes often enough
    wake.start(50);
    while (tab->Busy()) {
        if (waited.elapsed() > 60000)
            qFatal("the tab got no answer in a minute");
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    QApplication::processEvents(); // painted
}

// The window over the program folder home with count notices: prints "first <ms>", "search <ms>",
// "rare <ms>" and "peak <KiB>".
int Window(int argc, char **argv, const QString &home, int count) {
    QApplication app(argc, argv);
    TFormServices s;
    s.ProgramFolder = home + u'/';
    s.MessageBox = [](const QString &, const QString &text) { qFatal("%s", qPrintable(text)); };
    s.ErrorBox = [](const QString &text) { qFatal("%s", qPrintable(text)); };
    s.ChooseFile = [] { return QString(); };
    s.OpenFile = [](const QString &) {};
    s.OpenFolder = [](const QString &) {};
    s.ChooseSettingsFile = [](const QString &, const QString &) { return QString(); };
    s.Quit = [] {};
    s.OpenUrl = [](const QUrl &) {};
    s.ChooseExportFile = [](const QString &) { return QString(); };
    TMainForm form(s);
    form.show();
    QApplication::processEvents();
    TNoticesTab *tab = form.NoticesTab;
    QTextStream out(stdout);

    QElapsedTimer timer;
    timer.start();
    form.LogTabs->setCurrentWidget(tab);
    Answered(tab);
    const double first = Ms(timer);
    if (tab->Model()->rowCount() == 0)
        qFatal("no rows shown");
    out << "first " << first << "\n";

    // What one pause in the typing costs: the query and the repaint, the debounce not counted.
    const auto search = [&](const QString &text) {
        tab->SearchEdit->setText(text);
        // The typed text is painted as it is typed, during the pause: the tab no longer holds
        // that paint back until its rows are read.
        QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        tab->Refresh();
        Answered(tab);
        return Ms(t);
    };
    out << "search " << search(QStringLiteral("бумага")) << "\n";
    // A notice well down the list, so that the search reads on past the first rows.
    const double rare = search(NumberOf(count * 7 / 9).right(8));
    if (tab->Model()->rowCount() != 1)
        qFatal("the rare number found %d rows", tab->Model()->rowCount());
    out << "rare " << rare << "\n";
    form.LogTabs->setCurrentIndex(0);
    out << "peak " << OwnPeakKb() << "\n";
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc > 1 && qstrcmp(argv[1], "--window") == 0) {
        if (argc != 4)
            qFatal("usage: bench_tab --window HOME COUNT");
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return Window(argc, argv, QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    }
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    const bool onServer = args.removeAll(QStringLiteral("--server")) > 0;
    const int count =
        args.isEmpty() || args[0].startsWith(u'-') ? 100000 : std::max(1, args[0].toInt());
    QTextStream out(stdout);
    QTemporaryDir home, cwd;
    // Set up, so that the window opens no settings dialog.
    for (const char *name : {"/01cert.pem", "/01key.pem"}) {
        QFile f(cwd.path() + QString::fromLatin1(name));
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", name);
    }
    QDir::setCurrent(cwd.path());
    QSettings(home.path() + QStringLiteral("/settings.ini"), QSettings::IniFormat)
        .setValue(QStringLiteral("portal/origin"), QStringLiteral("https://portal.example"));

    QElapsedTimer filling;
    filling.start();
    FillStore(home.path() + QStringLiteral("/notices.sqlite"), count);
    out << "notices: " << count << " (store filled in " << filling.elapsed() << " ms, "
        << QFileInfo(home.path() + QStringLiteral("/notices.sqlite")).size() / 1024 << " KiB)\n";
    out.flush();
    TPgServer server;
    if (onServer) {
        QString why;
        if (!server.Start(&why))
            qFatal("no server: %s", qPrintable(why));
        filling.restart();
        CopyToServer(home.path() + QStringLiteral("/notices.sqlite"), server);
        QFile::remove(home.path() + QStringLiteral("/notices.sqlite"));
        out << "on the server " << server.Url() << " (copied in " << filling.elapsed() << " ms)\n";
        out.flush();
        // The window's process takes the store from its environment.
        qputenv("FOLTRIN_STORE", server.Url().toUtf8());
        qputenv("FOLTRIN_STORE_PASSWORD", server.Password().toUtf8());
    }

    const QString report = home.path() + QStringLiteral("/window.txt");
    const Measure m = Run({QCoreApplication::applicationFilePath(), QStringLiteral("--window"),
                           home.path(), QString::number(count)},
                          report);
    if (m.Status != 0)
        qFatal("the window's process failed (%d)", m.Status);
    QFile file(report);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no report");
    QMap<QString, double> times;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2)
            times[QString::fromLatin1(parts[0])] = parts[1].toDouble();
    }
    bool within = true;
    const auto row = [&](const char *what, double value, double bound, const char *unit) {
        const bool ok = value <= bound;
        within = within && ok;
        out << qSetFieldWidth(34) << Qt::left << what << qSetFieldWidth(10) << Qt::right
            << QString::number(value, 'f', 1) << qSetFieldWidth(0) << " " << unit << "   bound "
            << bound << " " << unit << (ok ? "   ok" : "   EXCEEDED") << "\n";
    };
    row("first rows shown", times.value(QStringLiteral("first")), FirstRowsBoundMs, "ms");
    row("search \"бумага\" (many rows)", times.value(QStringLiteral("search")), SearchBoundMs,
        "ms");
    row("search a number (one row)", times.value(QStringLiteral("rare")), SearchBoundMs, "ms");
    row("window peak RSS", times.value(QStringLiteral("peak")) / 1024, double(PeakBoundKb) / 1024,
        "MiB");
    return within ? 0 : 1;
}
