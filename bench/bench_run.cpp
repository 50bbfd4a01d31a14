// A whole run of 2,000 notices at interval 0 against the portal stand-in: wall time and peak
// memory of foltrin-cli against the curl command fetching the same pages over one connection.
// FOLTRIN_BENCH_OTHER=PATH runs another foltrin-cli build in the same rounds, each in its own
// folder: on a machine whose speed drifts from minute to minute, only builds measured side by
// side can be compared.
#include "bench/measure.h"
#include "bench/standin.h"
#include "scraper/search/harvest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <algorithm>

using namespace foltrin;
using namespace foltrin::test;
using namespace foltrin::bench;

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int notices = 2000;
    QTextStream out(stdout);
    EnterCertsDir();

    // A real notice page of today's portal, served 2,000 times under 2,000 notice URLs.
    const QByteArray page =
        ReadFixture(QStringLiteral("real-2026/igorvolk-eis-card-44-ea20-2026.html"));
    TPortalStub stub;
    const QStringList noticeTargets =
        ListNotices(stub, notices, QStringLiteral("ea20"), QStringLiteral("ea20.html"), page);
    if (!stub.Start(50))
        qFatal("stand-in did not start");

    QTemporaryDir home, otherHome;
    WriteKeys(home.path());
    WriteKeys(otherHome.path());
    PointCliAt(stub);
    const QString other = qEnvironmentVariable("FOLTRIN_BENCH_OTHER");

    // The same pages for curl: every result page, then every notice page.
    QFile config(home.path() + QStringLiteral("/curl.cfg"));
    config.open(QIODevice::WriteOnly);
    PhraseFilters none;
    for (int p = 1; p <= (notices + 49) / 50; ++p)
        config.write(QStringLiteral("url = \"%1\"\noutput = \"/dev/null\"\n")
                         .arg(SearchUrl(stub.Origin(), BenchPhrase(), QString::number(p), none))
                         .toUtf8());
    for (const QString &t : noticeTargets)
        config.write(QStringLiteral("url = \"%1%2\"\noutput = \"/dev/null\"\n")
                         .arg(stub.Origin(), t)
                         .toUtf8());
    config.close();

    // Side by side, alternating, so that whatever else the machine does falls on both alike.
    const int rounds = qMax(3, qEnvironmentVariableIntValue("FOLTRIN_BENCH_ROUNDS"));
    QList<Measure> ours, curl, others;
    const auto runIn = [](const QString &cli, const QString &folder) {
        return Run({cli, QStringLiteral("--home"), folder, QStringLiteral("interval=0")},
                   folder + QStringLiteral("/stdout.txt"));
    };
    for (int round = 0; round < rounds; ++round) {
        ours << runIn(QStringLiteral(FOLTRIN_CLI), home.path());
        curl << Run(CurlCommand(config.fileName()), home.path() + QStringLiteral("/curl.txt"));
        if (!other.isEmpty())
            others << runIn(other, otherHome.path());
    }
    const auto median = [](QList<Measure> m, auto field) {
        std::sort(m.begin(), m.end(),
                  [&](const Measure &a, const Measure &b) { return field(a) < field(b); });
        return field(m[m.size() / 2]);
    };
    const auto wall = [](const Measure &m) { return m.WallMs; };
    const auto rss = [](const Measure &m) { return double(m.PeakKb); };
    out << "notices: " << notices << " (" << (notices + 49) / 50
        << " result pages) of a real ea20 page, " << page.size()
        << " bytes each; rows written: " << RowsIn(home.path() + QStringLiteral("/30.12.1899.csv"))
        << "; rounds: " << rounds << "\n";
    for (int round = 0; round < rounds; ++round)
        out << "round " << round + 1 << ": foltrin-cli "
            << QString::number(ours[round].WallMs, 'f', 0) << " ms (exit " << ours[round].Status
            << ", cpu " << QString::number(ours[round].CpuMs, 'f', 0) << " ms), curl "
            << QString::number(curl[round].WallMs, 'f', 0) << " ms (cpu "
            << QString::number(curl[round].CpuMs, 'f', 0) << " ms)\n";
    // Each round's ratio to the curl run beside it, whose minute it shares: the machine's drift
    // falls on both.
    const auto roundRatio = [&curl](const QList<Measure> &runs) {
        QList<double> ratios;
        for (int round = 0; round < runs.size(); ++round)
            ratios << runs[round].WallMs / curl[round].WallMs;
        std::sort(ratios.begin(), ratios.end());
        return QString::number(ratios[ratios.size() / 2], 'f', 2);
    };
    const double oursWall = median(ours, wall), curlWall = median(curl, wall);
    out << "median wall: foltrin-cli " << QString::number(oursWall, 'f', 0) << " ms, curl "
        << QString::number(curlWall, 'f', 0) << " ms, ratio "
        << QString::number(oursWall / curlWall, 'f', 2) << "x (median of the rounds' ratios "
        << roundRatio(ours) << "x)\n"
        << "median peak RSS: foltrin-cli " << QString::number(median(ours, rss) / 1024, 'f', 1)
        << " MB, curl " << QString::number(median(curl, rss) / 1024, 'f', 1) << " MB\n";
    if (!other.isEmpty()) {
        const auto cpu = [](const Measure &m) { return m.CpuMs; };
        const double otherWall = median(others, wall);
        out << "other build " << other << ": median wall " << QString::number(otherWall, 'f', 0)
            << " ms, ratio " << QString::number(otherWall / curlWall, 'f', 2)
            << "x (rounds' ratios " << roundRatio(others) << "x), cpu "
            << QString::number(median(others, cpu), 'f', 0) << " ms (this build "
            << QString::number(median(ours, cpu), 'f', 0) << " ms), peak RSS "
            << QString::number(median(others, rss) / 1024, 'f', 1) << " MB\n";
    }
    return 0;
}
