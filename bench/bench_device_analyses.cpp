// The membrane rupture monitor and the automatic holding-voltage controller
// as the acquisition program runs them: the adapter consumer's batch step
// (one wrapper per packet, then the analysis) on batches of 10000 packets
// (the 50 ms the views ask for at 200 kHz), over 2 s of the fastest device
// stream (400,000 instants of 16 currents at 200 kHz) watching every channel.
// One channel saturates for 400 ms twice, so the monitor detects it. The
// "stream_seconds" counter: seconds of the 200 kHz stream handled per second.
// The reference in the same run is BM_CopyPacketValues16Channels (a plain
// copy of the same number of packet values):
//   benchmarks --benchmark_filter='MonitorThroughAdapter|ControllerThroughAdapter|CopyPacketValues16'
#include "acquisition/analyses/AnalyzerAdapter.h"
#include "acquisition/analyses/MembraneRuptureMonitor.h"
#include "acquisition/analyses/VoltageAutomaticController.h"
#include "common/pipeline/DataPacket.h"

#include "bench_adapter.h"
#include "bench_quiet.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

constexpr std::size_t Instants = 400000;
constexpr int Channels = 16;
constexpr std::size_t BatchPackets = 10000;
constexpr double Rate = 200000;

CurrentRange_t range200()
{
    CurrentRange_t r;
    r.max = 200;
    r.unit = QStringLiteral("pA");
    return r;
}

PacketBatches &batches()
{
    static PacketBatches b = [] {
        std::mt19937 random(20240621);
        std::normal_distribution<float> noise(12.0f, 3.0f);
        return packetBatches(Instants, Channels, BatchPackets, [&](std::size_t i, DataPacket &p) {
            const bool saturated = (i % 200000) >= 100000 && (i % 200000) < 180000;
            for (int c = 0; c < Channels; ++c)
                p.setValue(c, c == 5 && saturated ? 200.0f : noise(random));
            p.setVc(-60.0f);
        });
    }();
    return b;
}

template <class Make>
void throughAdapter(benchmark::State &state, Make make)
{
    PacketBatches &data = batches();
    const QuietLog quiet;
    for (auto _ : state) {
        auto analysis = make();
        feedThroughAdapter(BatchPackets, analysis.get(), data);
        benchmark::DoNotOptimize(analysis->getResult());
    }
    state.SetItemsProcessed(state.iterations() * qint64(Instants));
    state.counters["stream_seconds"] =
        benchmark::Counter(double(Instants) / Rate, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_MonitorThroughAdapter16Channels(benchmark::State &state)
{
    throughAdapter(state, [] { return std::make_unique<MembraneRuptureMonitor>(300, range200(), Rate, Channels); });
}
BENCHMARK(BM_MonitorThroughAdapter16Channels)->Unit(benchmark::kMillisecond);

void BM_ControllerThroughAdapter16Channels(benchmark::State &state)
{
    throughAdapter(state, [] {
        return std::make_unique<VoltageAutomaticController>(-1, 100, 10, -100, 10, Rate, Channels);
    });
}
BENCHMARK(BM_ControllerThroughAdapter16Channels)->Unit(benchmark::kMillisecond);

} // namespace
