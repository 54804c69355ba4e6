// Counting samples into histograms: 10^7 float32 values one increment at a
// time, as one run under one lock, and through the histogram analysis on
// 16-channel batches of 1000 instants. bench/histogram_vs_numpy.py runs these
// beside numpy's round/clip/bincount on the same values and prints the ratios.
#include "common/analysis/DataWrapper.h"
#include "common/analysis/Histogram.h"
#include "common/analysis/HistogramAnalysis.h"

#include "bench_values.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Each instant takes this many consecutive values, one per current channel, and the analysis below
// is built for the same count.
constexpr int Channels = 16;
constexpr std::size_t BatchInstants = 1000;
constexpr float RangeMaximum = 200.0f;
constexpr float BinSize = 0.5f;

// Sixteen consecutive values as one instant.
class Instant : public DataWrapper
{
public:
    // Only a pointer into the shared value vector is kept, so the vector must outlive every
    // Instant; it reports 17 channels, the 16 currents plus a voltage fixed at 0.
    explicit Instant(const float *v) : v(v) {}
    float getVc() const override { return 0.0f; }
    float getValue(int channel) const override { return v[channel]; }
    int getChannelsCount() const override { return Channels + 1; }
    int getCurrentChannelsCount() const override { return Channels; }
    int getVoltageChannelsCount() const override { return 1; }
    bool hasVc() const override { return true; }

private:
    const float *v;
};

// Items are the values counted per iteration, so the rate reads as values per second; for example,
// 3 iterations of 10^7 values report 3×10^7.
void report(benchmark::State &state)
{
    const std::size_t values = histogramBenchValues().size();
    state.SetItemsProcessed(state.iterations() * qint64(values));
    state.counters["values"] = double(values);
}

void BM_HistogramPerValue(benchmark::State &state)
{
    const std::vector<float> &x = histogramBenchValues();
    for (auto _ : state) {
        // A fresh histogram in each iteration keeps counts from piling up across iterations.
        Histogram h(RangeMaximum, BinSize);
        for (float v : x)
            h.increment(v);
        // Reading the mode keeps the increments from being optimised away.
        benchmark::DoNotOptimize(h.getMode().count);
    }
    report(state);
}
BENCHMARK(BM_HistogramPerValue)->Unit(benchmark::kMillisecond);

void BM_HistogramOneLock(benchmark::State &state)
{
    const std::vector<float> &x = histogramBenchValues();
    for (auto _ : state) {
        Histogram h(RangeMaximum, BinSize);
        // The whole array goes in one call, against the per-value calls above.
        h.increment(x.data(), x.size());
        benchmark::DoNotOptimize(h.getMode().count);
    }
    report(state);
}
BENCHMARK(BM_HistogramOneLock)->Unit(benchmark::kMillisecond);

void BM_HistogramAnalysis16Channels(benchmark::State &state)
{
    const std::vector<float> &x = histogramBenchValues();
    std::vector<Instant> instants;
    // The bound keeps all 16 values of an instant in range; a tail shorter than 16 is dropped.
    for (std::size_t i = 0; i + Channels <= x.size(); i += Channels)
        instants.emplace_back(x.data() + i);
    std::vector<DataWrapper *> batch;
    batch.reserve(BatchInstants);
    for (auto _ : state) {
        HistogramAnalysis analysis(int(RangeMaximum), BinSize, Channels, 0);
        for (std::size_t first = 0; first < instants.size(); first += BatchInstants) {
            batch.clear();
            // The size check lets the last batch be shorter than BatchInstants.
            for (std::size_t i = first; i < instants.size() && i < first + BatchInstants; ++i)
                batch.push_back(&instants[i]);
            analysis.analyzeBuffer(&batch);
        }
        // Only channel 0's mode is read.
        benchmark::DoNotOptimize(analysis.getResult()->at(0)->getMode().count);
    }
    report(state);
}
BENCHMARK(BM_HistogramAnalysis16Channels)->Unit(benchmark::kMillisecond);

} // namespace
