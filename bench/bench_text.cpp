// Growth of the text helpers with the size of the page: times should grow 4x per 4x of input.
#include "scraper/common/textutil.h"

#include <QFile>
#include <benchmark/benchmark.h>

using namespace foltrin;
using namespace Qt::StringLiterals;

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
// The markers a notice page of today's portal is cut by, each searched from the page's start as a
// row is read, one of them missing: QString::indexOf (arg 0) against FindText (arg 1).
void BM_FindMarkers(benchmark::State &state) {
    QFile file(QStringLiteral(FIXTURES_DIR "/real-2026/igorvolk-eis-card-44-ea20-2026.html"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no fixture");
    const QString page = QString::fromUtf8(file.readAll());
    const QStringList markers{u"Объект закупки</"_s,
                              u"Размещение осуществляет</span>"_s,
                              u"Идентификационный код закупки"_s,
                              u"Начальная (максимальная) цена контракта</h2>"_s,
                              u"Контактная информация</h2>"_s,
                              u">Обновлено<"_s,
                              u"cardMainInfo__status"_s,
                              u"Дата и время окончания срока подачи заявок</span>"_s,
                              u"Номер контактного телефона</span>"_s,
                              u"section__info\">"_s,
                              u"Требования заказчика</span>"_s};
    const bool ours = state.range(0) == 1;
    for (auto _ : state)
        for (const QString &marker : markers)
            benchmark::DoNotOptimize(ours ? FindText(page, marker) : page.indexOf(marker));
    state.counters["us_per_page"] =
        benchmark::Counter(double(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FindMarkers)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
