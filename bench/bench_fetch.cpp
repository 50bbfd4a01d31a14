// FetchPage against the curl command: 500 small notice pages from the portal stand-in at
// interval 0, over one connection each, side by side in one run.
#include "bench/standin.h"
#include "scraper/net/fetcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

using namespace foltrin;
using namespace foltrin::test;
using namespace foltrin::bench;

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int pages = 500;
    const int rounds = 3;
    QTextStream out(stdout);

    EnterCertsDir();
    TPortalStub stub;
    // Each page is a little over 2 KB, 2026 bytes of HTML, so the time per request weighs more
    // than the transfer.
    const QStringList urls =
        ListNotices(stub, pages, QStringLiteral("ea44"), QStringLiteral("page.html"),
                    "<html><body>" + QByteArray(2000, 'x') + "</body></html>");
    if (!stub.Start())
        qFatal("stand-in did not start");
    QFile config(stub.DataDir() + QStringLiteral("/curl.cfg"));
    config.open(QIODevice::WriteOnly);
    // One url and output pair per page lets a single curl process fetch the whole list; the bodies
    // are thrown away.
    for (const QString &u : urls)
        config.write(QStringLiteral("url = \"%1%2\"\noutput = \"/dev/null\"\n")
                         .arg(stub.Origin(), u)
                         .toUtf8());
    // Closing flushes the list to disk before curl reads it.
    config.close();

    double bestOurs = 1e9, bestCurl = 1e9;
    for (int round = 0; round < rounds; ++round) {
        TRecordingHost host;
        QElapsedTimer timer;
        // Started before the fetcher is built, so its setup is counted, as curl's process start is
        // below. A new fetcher each round keeps one round's connection from helping the next.
        timer.start();
        TRunFetcher fetcher(host, StandInFetcherSettings(stub.DataDir(), stub.Origin()));
        fetcher.Setup();
        QString page;
        for (const QString &u : urls) {
            if (fetcher.FetchPage(stub.Origin() + u, PageCategory::NoticePage, QString(), page) !=
                FetchOutcome::Loaded)
                qFatal("fetch failed");
        }
        // The fastest round is kept, as the one least disturbed by other load on the machine.
        // Nanoseconds over 1e6 give milliseconds.
        bestOurs = qMin(bestOurs, timer.nsecsElapsed() / 1e6);

        timer.restart();
        const QStringList curl = CurlCommand(config.fileName());
        const int rc = QProcess::execute(curl.first(), curl.mid(1));
        if (rc != 0)
            qFatal("curl failed: %d", rc);
        bestCurl = qMin(bestCurl, timer.nsecsElapsed() / 1e6);
    }
    // The ratio is ours over curl's: 150 ms against 100 ms prints 1.50x, so above 1 means
    // FetchPage was slower.
    out << "pages: " << pages << ", best of " << rounds << " rounds\n"
        << "FetchPage: " << QString::number(bestOurs, 'f', 1) << " ms\n"
        << "curl:      " << QString::number(bestCurl, 'f', 1) << " ms\n"
        << "ratio:     " << QString::number(bestOurs / bestCurl, 'f', 2) << "x\n";
    return 0;
}
