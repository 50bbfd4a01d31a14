// Growth of the text helpers with the size of the page: times should grow 4x per 4x of input.
#include "scraper/common/textutil.h"

#include <benchmark/benchmark.h>

using namespace foltrin;

namespace {
// About 2 MB of UTF-16 text per unit with 20,000 tags: entities, semicolons, tags, line breaks.
QString Fragment(int units) {
    const QString cell =
        QStringLiteral("<td class=\"x\">Поставка&nbsp;&laquo;бумаги&raquo;; 1 234,56\r\n") +
        QString(QStringLiteral("текст ")).repeated(7) + QStringLiteral("</td>");
    // Each cell holds two tags; 10,000 cells per unit make 20,000 tags.
    QString page = cell.repeated(10000 * units);
    return page;
}

void BM_HtmlToText(benchmark::State &state) {
    const QString page = Fragment(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(HtmlToText(page));
    state.SetBytesProcessed(state.iterations() * page.size() * 2);
    state.counters["chars"] = double(page.size());
}
BENCHMARK(BM_HtmlToText)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_ReplaceAll(benchmark::State &state) {
    const QString page = Fragment(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ReplaceAll(page, QStringLiteral(" "), QString()));
    state.SetBytesProcessed(state.iterations() * page.size() * 2);
    state.counters["chars"] = double(page.size());
}
BENCHMARK(BM_ReplaceAll)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
