// A live analysis as the acquisition program runs it: the adapter consumer's
// batch step (one wrapper per packet, then the analysis) with the histogram
// analysis, over the same 10^7 values as bench_histogram.cpp in 16-channel
// packets and batches of 1000. bench/histogram_vs_numpy.py reports it against
// numpy and against the fastest device stream (200 kHz x 16 channels).
#include "acquisition/analyses/AnalyzerAdapter.h"
#include "common/analysis/HistogramAnalysis.h"
#include "common/pipeline/DataPacket.h"

#include "bench_adapter.h"
#include "bench_quiet.h"
#include "bench_values.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int Channels = 16;
constexpr std::size_t BatchPackets = 1000;

void BM_HistogramThroughAdapter16Channels(benchmark::State &state)
{
    const std::vector<float> &x = histogramBenchValues();
    PacketBatches batches = packetBatches(x.size() / Channels, Channels, BatchPackets, [&](std::size_t i, DataPacket &p) {
        for (int c = 0; c < Channels; ++c)
            p.setValue(c, x[i * Channels + std::size_t(c)]);
    });
    const QuietLog quiet;
    for (auto _ : state) {
        HistogramAnalysis analysis(200, 0.5f, Channels, 0);
        feedThroughAdapter(BatchPackets, &analysis, batches);
        benchmark::DoNotOptimize(analysis.getResult()->at(0)->getMode().count);
    }
    state.SetItemsProcessed(state.iterations() * qint64(x.size()));
    state.counters["values"] = double(x.size());
}
BENCHMARK(BM_HistogramThroughAdapter16Channels)->Unit(benchmark::kMillisecond);

} // namespace
