// The workbook costs no memory that grows with the run: a whole run of 20,000 notices (or the
// count given as the first argument) at interval 0, foltrin-cli with the workbook and with
// --no-xlsx, each in its own program folder. Prints wall time and peak RSS of both.
#include "bench/measure.h"
#include "bench/standin.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>

using namespace foltrin;
using namespace foltrin::test;
using namespace foltrin::bench;

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int notices = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    QTextStream out(stdout);
    EnterCertsDir();

    TPortalStub stub;
    ListNotices(stub, notices, QStringLiteral("ea44"), QStringLiteral("card.html"),
                ReadFixture(QStringLiteral("card.html")));
    if (!stub.Start(500))
        qFatal("stand-in did not start");
    PointCliAt(stub);
    qunsetenv("FOLTRIN_XLSX");
    // The stand-in lists all 20,000 notices of one search; the portal would list 5,000 and the
    // run would say the rest is out of reach.
    QTemporaryDir layouts;
    const QString layout = layouts.path() + QStringLiteral("/unbounded.json");
    WriteFile(layout, R"({"base": "2026", "search": {"listCeiling": 1000000}})");
    qputenv("FOLTRIN_LAYOUT", layout.toUtf8());

    out << "notices: " << notices << "\n"
        << "                      wall ms   peak RSS KiB   exit   rows   workbook bytes\n";
    long peak[2] = {0, 0};
    for (int withXlsx = 1; withXlsx >= 0; --withXlsx) {
        QTemporaryDir home;
        WriteKeys(home.path());
        QStringList command{QStringLiteral(FOLTRIN_CLI), QStringLiteral("--home"), home.path(),
                            QStringLiteral("interval=0")};
        if (!withXlsx)
            command << QStringLiteral("--no-xlsx");
        const Measure m = Run(command, home.path() + QStringLiteral("/stdout.txt"));
        peak[withXlsx] = m.PeakKb;
        out << (withXlsx ? "with the workbook " : "with --no-xlsx    ") << qSetFieldWidth(10)
            << QString::number(m.WallMs, 'f', 0) << qSetFieldWidth(15) << m.PeakKb
            << qSetFieldWidth(7) << m.Status << qSetFieldWidth(7)
            << RowsIn(home.path() + QStringLiteral("/30.12.1899.csv")) << qSetFieldWidth(17)
            << QFileInfo(home.path() + QStringLiteral("/30.12.1899.xlsx")).size()
            << qSetFieldWidth(0) << "\n";
        out.flush();
    }
    out << "difference: " << peak[1] - peak[0] << " KiB\n";
    return 0;
}
