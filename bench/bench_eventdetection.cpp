// The event detector fed as the live feed does: batches of 1000 packets, each
// packet copied into its own heap wrapper for the call and released after it.
// The "stream_seconds" counter: seconds of a 200 kHz amplifier stream
// handled per second.
#include "common/analysis/DataWrapper.h"
#include "common/analysis/EventDetectionAnalysis.h"
#include "common/pipeline/DataPacket.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

constexpr std::size_t Instants = 2000000;
constexpr std::size_t BatchInstants = 1000;
constexpr int Channels = 4;
constexpr double StreamRate = 200000.0;

// A packet seen as an instant, holding its own copy.
class PacketInstant : public DataWrapper
{
public:
    explicit PacketInstant(const DataPacket &packet) : packet(packet) {}
    float getVc() const override { return packet.vc; }
    float getValue(int channel) const override { return packet.getValue(channel); }
    int getChannelsCount() const override { return packet.getChannelsCount(); }
    int getCurrentChannelsCount() const override { return packet.getCurrentChannelsCount(); }
    int getVoltageChannelsCount() const override { return packet.getVoltageChannelsCount(); }
    bool hasVc() const override { return true; }

private:
    DataPacket packet;
};

// Noisy pulses of 2 to 40 instants every 50 to 400 instants on channel 1.
const std::vector<DataPacket> &stream()
{
    static const std::vector<DataPacket> packets = [] {
        std::vector<DataPacket> out;
        out.reserve(Instants);
        std::mt19937 random(20240613);
        std::normal_distribution<float> noise(0.0f, 5.0f);
        std::uniform_int_distribution<int> length(2, 40), gap(50, 400);
        int left = 0, pulse = 0;
        while (out.size() < Instants) {
            if (left == 0) {
                pulse = pulse > 0 ? 0 : length(random);
                left = pulse > 0 ? pulse : gap(random);
            }
            --left;
            DataPacket p(Channels, 1);
            for (int c = 0; c < Channels; ++c)
                p.setValue(c, noise(random) + (c == 1 && pulse > 0 ? 100.0f : 0.0f));
            out.push_back(p);
        }
        return out;
    }();
    return packets;
}

void BM_EventDetectionAdapterPath(benchmark::State &state)
{
    const std::vector<DataPacket> &packets = stream();
    EventDetectionAnalysis analysis(Channels, 1, 50, 20, false, 0.01f, 0.01, 0.15, 0.01f);
    std::vector<DataWrapper *> batch;
    for (auto _ : state) {
        analysis.frequencyChanged(StreamRate);
        for (std::size_t first = 0; first < packets.size(); first += BatchInstants) {
            batch.assign(BatchInstants, nullptr);
            for (std::size_t i = 0; i < BatchInstants; ++i)
                batch[i] = new PacketInstant(packets[first + i]);
            analysis.analyzeBuffer(&batch);
            for (DataWrapper *w : batch)
                delete w;
        }
        benchmark::DoNotOptimize(analysis.getResult()->eventsCount);
    }
    state.SetItemsProcessed(state.iterations() * qint64(Instants));
    state.counters["stream_seconds"] =
        benchmark::Counter(double(Instants) / StreamRate, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_EventDetectionAdapterPath)->Unit(benchmark::kMillisecond);

} // namespace
