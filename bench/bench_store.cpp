// What the notice store costs a run per notice: the only-new look-up, the record once its row is
// durable, and its share of the commits: one per 200 rows here, as for a run that writes 200 rows
// a second and makes them durable once a second (a real run, waiting on the portal, writes fewer).
// For 20,000 notices, into an empty store and into one that knows them all; the bound is 0.05 ms
// a notice. And the cost of a new edition: every known notice listed with a later date and a
// moved deadline, so that each is fetched again and recorded with what changed. And a run without
// only-new over notices the store knows with the same values: a manager's second run of the day.
#include "scraper/store/seenfilter.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace foltrin;

namespace {
constexpr int Notices = 20000;
constexpr int RowsPerCommit = 200;
constexpr double BoundMs = 0.05;

NoticeRecord Row(int i) {
    NoticeRecord row;
    for (QString &value : row.Values)
        value = QStringLiteral("Поставка бумаги для офисной техники");
    row[NoticeColumn::Number] = QStringLiteral("03731000001240%1").arg(i, 5, 10, QChar(u'0'));
    row[NoticeColumn::Price] = QStringLiteral("1 234 567,89");
    row[NoticeColumn::Placed] = QStringLiteral("05.03.2024");
    row[NoticeColumn::Deadline] = QStringLiteral("11.03.2024 09:00 (МСК+2)");
    row[NoticeColumn::Url] = QStringLiteral("https://zakupki.example/epz/order/notice/ea44/view/"
                                            "common-info.html?regNumber=03731000001240%1")
                                 .arg(i, 5, 10, QChar(u'0'));
    return row;
}

// One run's store work over every notice.
void Run(const QString &store, const QList<NoticeRecord> &rows, const QString &file,
         const ListEntryFacts &listed, bool onlyNew) {
    TSeenFilter filter(store, onlyNew);
    filter.StartRun(QStringLiteral("log-1.txt"), file);
    const QString phrase = QStringLiteral("бумага");
    int written = 0;
    for (const NoticeRecord &row : rows) {
        const QString &url = row[NoticeColumn::Url];
        if (filter.Skip(url, listed))
            continue;
        filter.Written({row, url, phrase, true, listed});
        if (++written % RowsPerCommit == 0)
            filter.Durable();
    }
    filter.Durable();
    filter.Close();
    filter.TakeNotes();
}

// 0: an empty store; 1: a store that knows every notice already (read, so only-new skips them),
// 2: one that knows them unread, so each is looked up, recorded and its values taken;
// 3: one that knows them read, listed now with a later date and a moved deadline;
// 4: one that knows them read, written again as they are by a run without only-new.
void BM_StorePerNotice(benchmark::State &state) {
    QList<NoticeRecord> rows;
    for (int i = 0; i < Notices; ++i)
        rows << Row(i);
    double perNotice = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir(QStringLiteral("bench-store-XXXXXX"));
        const QString store = dir.path() + QStringLiteral("/notices.sqlite");
        if (state.range(0) > 0) {
            QList<NoticeRecord> known = rows;
            if (state.range(0) == 2)
                for (NoticeRecord &row : known)
                    row[NoticeColumn::Title].clear();
            TSeenFilter filter(store, false);
            for (const NoticeRecord &row : std::as_const(known))
                filter.Written({row,
                                row[NoticeColumn::Url],
                                QString(),
                                state.range(0) != 2,
                                {QStringLiteral("2024-03-05"), QString()}});
            filter.Durable();
        }
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        const bool edition = state.range(0) == 3;
        QList<NoticeRecord> listed = rows;
        if (edition)
            for (NoticeRecord &row : listed)
                row[NoticeColumn::Deadline] = QStringLiteral("18.03.2024 09:00 (МСК+2)");
        Run(store, listed, dir.path() + QStringLiteral("/run.csv"),
            {edition ? QStringLiteral("2024-03-06") : QStringLiteral("2024-03-05"), QString()},
            state.range(0) != 4);
        perNotice = double(timer.nsecsElapsed()) / 1e6 / Notices;
    }
    state.counters["ms_per_notice"] = perNotice;
    state.counters["within_bound"] = perNotice <= BoundMs ? 1 : 0;
    std::printf("store work per notice (%s): %.4f ms, bound %.2f ms\n",
                state.range(0) == 0   ? "new store"
                : state.range(0) == 1 ? "all known"
                : state.range(0) == 2 ? "all known unread"
                : state.range(0) == 3 ? "all in a new edition"
                                      : "all known, written again",
                perNotice, BoundMs);
}
BENCHMARK(BM_StorePerNotice)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
