// What making rows durable costs: rows written with no sync at all, with a sync at most once a
// second (what a run does) and, for scale, with a sync after every row.
#include "scraper/output/resultfile.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace foltrin;

namespace {
NoticeRecord Row() {
    NoticeRecord row;
    for (QString &value : row.Values)
        value = QStringLiteral("Поставка бумаги для офисной техники, 1 234,56");
    return row;
}

// 0: the tick never moves, so nothing is synced before the close; 1: the real tick;
// 2: a tick that jumps a second per row.
void BM_WriteRows(benchmark::State &state) {
    QTemporaryDir dir(QStringLiteral("bench-resultfile-XXXXXX"));
    const NoticeRecord row = Row();
    quint32 fake = 0;
    std::function<quint32()> tick;
    if (state.range(0) == 0)
        tick = [] { return 0u; };
    else if (state.range(0) == 1)
        tick = TickCount;
    else
        tick = [&fake] { return fake += 1000; };
    int syncs = 0;
    for (auto _ : state) {
        TResultFile file(tick);
        file.OpenResultFile(dir.path() + u'/', QStringLiteral("rows.csv"));
        for (int i = 0; i < 1000; ++i)
            file.WriteNoticeRow(row);
        file.CloseResultFile();
        syncs = file.SyncCount();
    }
    state.counters["rows"] = 1000;
    state.counters["syncs"] = syncs;
}
BENCHMARK(BM_WriteRows)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
