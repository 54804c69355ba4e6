// A live analysis as the acquisition program runs it: the adapter consumer's
// batch step (one wrapper per packet, then the analysis) with the histogram
// analysis, over the same 10^7 values as bench_histogram.cpp in 16-channel
// packets and batches of 1000. bench/histogram_vs_numpy.py reports it against
// numpy and against the fastest device stream (200 kHz x 16 channels).
#include "acquisition/analyses/AnalyzerAdapter.h"
#include "common/analysis/HistogramAnalysis.h"
#include "common/pipeline/DataPacket.h"

#include "bench_values.h"

#include <benchmark/benchmark.h>

#include <QtGlobal>

#include <vector>

namespace {

constexpr int Channels = 16;
constexpr std::size_t BatchPackets = 1000;

void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{
}

void BM_HistogramThroughAdapter16Channels(benchmark::State &state)
{
    const std::vector<float> &x = histogramBenchValues();
    std::vector<std::vector<DataPacket>> batches;
    for (std::size_t v = 0; v + Channels <= x.size();) {
        if (batches.empty() || batches.back().size() == BatchPackets)
            batches.emplace_back();
        DataPacket p(Channels, 1);
        for (int c = 0; c < Channels; ++c)
            p.setValue(c, x[v++]);
        batches.back().push_back(p);
    }
    const QtMessageHandler previous = qInstallMessageHandler(quiet);
    for (auto _ : state) {
        HistogramAnalysis analysis(200, 0.5f, Channels, 0);
        AnalyzerAdapter adapter(BatchPackets, &analysis);
        for (std::vector<DataPacket> &batch : batches)
            adapter.receiveBuffer(&batch);
        benchmark::DoNotOptimize(analysis.getResult()->at(0)->getMode().count);
    }
    qInstallMessageHandler(previous);
    state.SetItemsProcessed(state.iterations() * qint64(x.size()));
    state.counters["values"] = double(x.size());
}
BENCHMARK(BM_HistogramThroughAdapter16Channels)->Unit(benchmark::kMillisecond);

} // namespace
