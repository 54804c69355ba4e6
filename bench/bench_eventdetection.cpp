// The event detector as the live feed runs it: the adapter consumer's batch
// step (one wrapper per packet, then the analysis) on 4-channel packets in
// batches of 1000. The "stream_seconds" counter: seconds of a 200 kHz
// amplifier stream handled per second.
#include "acquisition/analyses/AnalyzerAdapter.h"
#include "common/analysis/EventDetectionAnalysis.h"
#include "common/pipeline/DataPacket.h"

#include "bench_adapter.h"
#include "bench_quiet.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr std::size_t Instants = 2000000;
constexpr std::size_t BatchInstants = 1000;
constexpr int Channels = 4;
constexpr double StreamRate = 200000.0;

// Noisy pulses of 2 to 40 instants every 50 to 400 instants on channel 1.
const PacketBatches &stream()
{
    static const PacketBatches batches = [] {
        std::mt19937 random(20240613);
        std::normal_distribution<float> noise(0.0f, 5.0f);
        std::uniform_int_distribution<int> length(2, 40), gap(50, 400);
        int left = 0, pulse = 0;
        return packetBatches(Instants, Channels, BatchInstants, [&](std::size_t, DataPacket &p) {
            if (left == 0) {
                pulse = pulse > 0 ? 0 : length(random);
                left = pulse > 0 ? pulse : gap(random);
            }
            --left;
            for (int c = 0; c < Channels; ++c)
                p.setValue(c, noise(random) + (c == 1 && pulse > 0 ? 100.0f : 0.0f));
        });
    }();
    return batches;
}

void BM_EventDetectionAdapterPath(benchmark::State &state)
{
    PacketBatches batches = stream();
    const QuietLog quiet;
    EventDetectionAnalysis analysis(Channels, 1, 50, 20, false, 0.01f, 0.01, 0.15, 0.01f);
    AnalyzerAdapter adapter(BatchInstants, &analysis);
    for (auto _ : state) {
        analysis.frequencyChanged(StreamRate);
        for (std::vector<DataPacket> &batch : batches)
            adapter.receiveBuffer(&batch);
        benchmark::DoNotOptimize(analysis.getResult()->eventsCount);
    }
    state.SetItemsProcessed(state.iterations() * qint64(Instants));
    state.counters["stream_seconds"] =
        benchmark::Counter(double(Instants) / StreamRate, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_EventDetectionAdapterPath)->Unit(benchmark::kMillisecond);

} // namespace
