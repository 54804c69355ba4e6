// The noise report (16 channels and the voltage) and the I/V analysis as the
// acquisition program runs them: the adapter consumer's batch step (one
// wrapper per packet, then the analysis) on batches of 1000 packets, over
// 2 s of the fastest device stream (400,000 instants of 16 currents at
// 200 kHz). Beside them, in the same run, a plain copy of the same packets'
// values. bench/noise_iv_vs_numpy.py adds numpy's window means/stds and
// plateau means of the same amount of data, and the rate against the stream.
#include "acquisition/analyses/AnalyzerAdapter.h"
#include "acquisition/analyses/NoiseReporter.h"
#include "common/analysis/IvAnalysis.h"
#include "common/pipeline/DataPacket.h"

#include "bench_adapter.h"
#include "bench_quiet.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr std::size_t Instants = 400000;
constexpr int Channels = 16;
constexpr std::size_t BatchPackets = 1000;
// 2 s windows at 200 kHz.
constexpr int NoiseWindow = 400000;
// Steps of 10 mV from -90 to +90 mV, 5000 instants each.
constexpr std::size_t Plateau = 5000;

const PacketBatches &batches()
{
    static const PacketBatches b = [] {
        std::mt19937 random(20240613);
        std::normal_distribution<float> noise(0.0f, 3.0f);
        return packetBatches(Instants, Channels, BatchPackets, [&](std::size_t i, DataPacket &p) {
            const float vc = -90.0f + 10.0f * float((i / Plateau) % 19);
            for (int c = 0; c < Channels; ++c)
                p.setValue(c, 0.8f * vc + 12.0f + noise(random));
            p.setVc(vc);
        });
    }();
    return b;
}

template <class Make>
void throughAdapter(benchmark::State &state, Make make)
{
    PacketBatches work = batches();
    const QuietLog quiet;
    for (auto _ : state) {
        auto analysis = make();
        feedThroughAdapter(BatchPackets, analysis.get(), work);
        benchmark::DoNotOptimize(analysis->getResult());
    }
    state.SetItemsProcessed(state.iterations() * qint64(Instants));
}

void BM_NoiseThroughAdapter16Channels(benchmark::State &state)
{
    throughAdapter(state, [] { return std::make_unique<NoiseReporter>(Channels, NoiseWindow); });
}
BENCHMARK(BM_NoiseThroughAdapter16Channels)->Unit(benchmark::kMillisecond);

void BM_IvThroughAdapter16Channels(benchmark::State &state)
{
    throughAdapter(state, [] { return std::make_unique<IvAnalysis>(Channels - 1, 0, 30.0, 90.0); });
}
BENCHMARK(BM_IvThroughAdapter16Channels)->Unit(benchmark::kMillisecond);

// The reference: every value of the same packets copied once into one array.
void BM_CopyPacketValues16Channels(benchmark::State &state)
{
    const std::vector<std::vector<DataPacket>> &data = batches();
    std::vector<float> out(Instants * (Channels + 1));
    for (auto _ : state) {
        float *to = out.data();
        for (const std::vector<DataPacket> &batch : data) {
            for (const DataPacket &p : batch) {
                for (int c = 0; c < Channels; ++c)
                    *to++ = p.getValue(c);
                *to++ = p.vc;
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * qint64(Instants));
}
BENCHMARK(BM_CopyPacketValues16Channels)->Unit(benchmark::kMillisecond);

} // namespace
