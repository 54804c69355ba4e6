// A live analysis as the acquisition program runs it: the adapter consumer's
// batch step (one wrapper per packet, then the analysis) with the histogram
// analysis, over the same 10^7 values as bench_histogram.cpp in 16-channel
// packets and batches of 1000. bench/histogram_vs_numpy.py reports it against
// numpy and against the fastest device stream (200 kHz x 16 channels).
#include "acquisition/analyses/AnalyzerAdapter.h"
#include "common/analysis/HistogramAnalysis.h"
#include "common/pipeline/DataPacket.h"

#include <benchmark/benchmark.h>

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr std::size_t Values = 10000000;
constexpr int Channels = 16;
constexpr std::size_t BatchPackets = 1000;

std::vector<float> benchValues()
{
    std::vector<float> out(Values);
    if (const char *path = std::getenv("CORVIDA_BENCH_HISTOGRAM_VALUES")) {
        if (FILE *f = std::fopen(path, "rb")) {
            const std::size_t read = std::fread(out.data(), sizeof(float), Values, f);
            std::fclose(f);
            if (read == Values)
                return out;
        }
    }
    std::mt19937 random(20240521);
    std::normal_distribution<float> gauss(5.0f, 35.0f);
    for (float &x : out)
        x = gauss(random);
    return out;
}

void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{
}

void BM_HistogramThroughAdapter16Channels(benchmark::State &state)
{
    const std::vector<float> x = benchValues();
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
    state.SetItemsProcessed(state.iterations() * qint64(Values));
    state.counters["values"] = double(Values);
}
BENCHMARK(BM_HistogramThroughAdapter16Channels)->Unit(benchmark::kMillisecond);

} // namespace
