// A whole run of 2,000 notices at interval 0 against the portal stand-in: wall time and peak
// memory of foltrin-cli against the curl command fetching the same pages over one connection.
#include "scraper/harvest.h"
#include "tests/portalstub.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

using namespace foltrin;
using namespace foltrin::test;

namespace {
struct Measure {
    double WallMs = 0;
    long PeakKb = 0;
    int Status = -1;
};

Measure Run(const QStringList &command, const QString &out) {
    std::vector<QByteArray> storage;
    for (const QString &a : command)
        storage.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.toLocal8Bit().constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    Measure m;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        qFatal("cannot start %s", argv[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    m.WallMs = timer.nsecsElapsed() / 1e6;
    m.PeakKb = usage.ru_maxrss;
    m.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    posix_spawn_file_actions_destroy(&actions);
    return m;
}
} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int notices = 2000;
    QTextStream out(stdout);
    if (QProcess::execute(QStringLiteral(MAKE_CERTS), {CertsDir()}) != 0)
        qFatal("make-certs failed");
    QDir::setCurrent(CertsDir());

    QFile fixture(QStringLiteral(FIXTURES_DIR "/card.html"));
    fixture.open(QIODevice::ReadOnly);
    const QByteArray page = fixture.readAll();
    TPortalStub stub;
    QStringList noticeTargets;
    QByteArray search, index;
    for (int i = 0; i < notices; ++i) {
        const QString target =
            QStringLiteral("/epz/order/notice/ea44/view/common-info.html?regNumber=%1").arg(i);
        noticeTargets << target;
        search +=
            (QStringLiteral("Бумага\t") + target + QStringLiteral("\t1 000,00 &#8381;\n")).toUtf8();
        index += (target + QStringLiteral("\tcard.html\n")).toUtf8();
    }
    stub.Write(QStringLiteral("card.html"), page);
    stub.Write(QStringLiteral("search.tsv"), search);
    stub.Write(QStringLiteral("notices.tsv"), index);
    if (!stub.Start(50))
        qFatal("stand-in did not start");

    QTemporaryDir home;
    QFile keys(home.path() + QStringLiteral("/keys.txt"));
    keys.open(QIODevice::WriteOnly);
    keys.write("Бумага");
    keys.close();
    qputenv("FOLTRIN_PORTAL_ORIGIN", stub.Origin().toUtf8());
    qputenv("FOLTRIN_CA_FILE", (CertsDir() + QStringLiteral("/ca.pem")).toUtf8());
    qputenv("LANG", "ru_RU.UTF-8");
    qputenv("LC_ALL", "ru_RU.UTF-8");

    // The same pages for curl: every result page, then every notice page.
    QFile config(home.path() + QStringLiteral("/curl.cfg"));
    config.open(QIODevice::WriteOnly);
    PhraseFilters none;
    for (int p = 1; p <= (notices + 49) / 50; ++p)
        config.write(
            QStringLiteral("url = \"%1\"\noutput = \"/dev/null\"\n")
                .arg(SearchUrl(stub.Origin(), QStringLiteral("Бумага"), QString::number(p), none))
                .toUtf8());
    for (const QString &t : noticeTargets)
        config.write(QStringLiteral("url = \"%1%2\"\noutput = \"/dev/null\"\n")
                         .arg(stub.Origin(), t)
                         .toUtf8());
    config.close();

    const Measure ours = Run({QStringLiteral(FOLTRIN_CLI), QStringLiteral("--home"), home.path(),
                              QStringLiteral("interval=0")},
                             home.path() + QStringLiteral("/stdout.txt"));
    const Measure curl =
        Run(CurlCommand(config.fileName()), home.path() + QStringLiteral("/curl.txt"));
    QFile result(home.path() + QStringLiteral("/30.12.1899.csv"));
    result.open(QIODevice::ReadOnly);
    out << "notices: " << notices << " (" << (notices + 49) / 50
        << " result pages), rows written: " << result.readAll().count("\r\n") - 1 << "\n"
        << "                wall ms   peak RSS KiB   exit\n"
        << "foltrin-cli  " << qSetFieldWidth(10) << QString::number(ours.WallMs, 'f', 0)
        << qSetFieldWidth(15) << ours.PeakKb << qSetFieldWidth(7) << ours.Status
        << qSetFieldWidth(0) << "\n"
        << "curl         " << qSetFieldWidth(10) << QString::number(curl.WallMs, 'f', 0)
        << qSetFieldWidth(15) << curl.PeakKb << qSetFieldWidth(7) << curl.Status
        << qSetFieldWidth(0) << "\n";
    return 0;
}
