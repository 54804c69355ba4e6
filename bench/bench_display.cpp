// The display model's batch handler at its heaviest: 16 currents and the
// voltage, the 1 kHz display filter at 200 kHz, a 10 s window (min/max pairs
// of 1024 samples). A batch is 100 ms of packets, as the worker gets them.
// The same batch through the sweep core alone (no plot library, no signals),
// and beside both memcpy of the same packets' values, the floor of any pass over them.
#include "acquisition/display/RealTimePlotModel.h"
#include "acquisition/display/sweep/SweepCore.h"

#include <QFile>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int Currents = 16;
constexpr double Rate = 200000;
constexpr int BatchPackets = 20000; // 100 ms at 200 kHz
constexpr int FloatsPerPacket = Currents + 1;

std::vector<DataPacket> makeBatch()
{
    std::vector<DataPacket> batch;
    batch.reserve(BatchPackets);
    for (int i = 0; i < BatchPackets; ++i) {
        DataPacket p(Currents, 1);
        for (int c = 0; c < Currents; ++c)
            p.setValue(c, float(100 * std::sin(0.001 * i * (c + 1))));
        p.setVc(float(i % 200) - 100);
        batch.push_back(p);
    }
    return batch;
}

void BM_DisplayModelBatch(benchmark::State &state)
{
    RealTimePlotModel model(Currents, {});
    model.onSamplingRateChanged(Rate, Rate);
    model.onCutFrequencyChanged(2); // 1 kHz
    model.setFrequency();
    model.selectTimeWindow(10);
    std::vector<DataPacket> batch = makeBatch();
    for (auto _ : state) {
        model.receiveBuffer(&batch);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * BatchPackets);
    state.SetBytesProcessed(state.iterations() * BatchPackets * FloatsPerPacket * qint64(sizeof(float)));
}
// The fastest stream is 200 kHz; the worker must keep up ten times over on one thread.
BENCHMARK(BM_DisplayModelBatch)->Unit(benchmark::kMicrosecond);

void BM_DisplaySweepCoreBatch(benchmark::State &state)
{
    SweepCore core(Currents);
    QFile table(":/iirsCoeffs.dat");
    table.open(QIODevice::ReadOnly);
    core.setFilterTable(IirFilter::readTable(table, {-1, 500, 1000, 2000, 5000, 10000}));
    core.selectFilter(2, Rate); // 1 kHz
    core.layOut(10, Rate);
    std::vector<DataPacket> batch = makeBatch();
    for (auto _ : state) {
        core.feed(batch, {});
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * BatchPackets);
    state.SetBytesProcessed(state.iterations() * BatchPackets * FloatsPerPacket * qint64(sizeof(float)));
}
BENCHMARK(BM_DisplaySweepCoreBatch)->Unit(benchmark::kMicrosecond);

void BM_DisplayMemcpySamePackets(benchmark::State &state)
{
    const std::size_t bytes = std::size_t(BatchPackets) * FloatsPerPacket * sizeof(float);
    std::vector<char> from(bytes, 1), to(bytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * BatchPackets);
    state.SetBytesProcessed(state.iterations() * qint64(bytes));
}
BENCHMARK(BM_DisplayMemcpySamePackets)->Unit(benchmark::kMicrosecond);

} // namespace
