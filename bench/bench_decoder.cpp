// Frame decoding: amplifier bytes to calibrated packets in the packet ring, beside
// a plain copy of the same bytes. Three layouts: the sample four-channel frames
// (4 currents + voltage, 8 instants per frame), the same with the amplifier's
// sample counter as the undithered value (watched for gaps), and sixteen
// currents + voltage.
// The rate a 16-channel device needs at 200 kHz is about 7 MB/s.
#include "acquisition/config/Config.h"
#include "acquisition/device/FrameDecoder.h"
#include "acquisition/device/simulator/SimulatedAmplifier.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

struct LayoutCase {
    int currents;
    int every;
    bool counter;
};
const LayoutCase Cases[] = {{4, 8, false}, {16, 4, false}, {4, 8, true}};

ProtocolRecord protocolFor(const LayoutCase &c)
{
    ProtocolRecord p;
    p.id = 0;
    p.channels = c.currents + 1;
    p.channelBytes = 2;
    p.minVal = 0;
    p.maxVal = 65535;
    p.syncBytes = 4;
    p.syncWord = 0x5AA5F00F;
    p.syncEvery = c.every;
    p.vcPosition = c.currents;
    p.vcLow = 0;
    p.vcHigh = 65535;
    p.vcScale = 0.015625f;
    p.vcChannels = 1;
    if (c.counter) {
        p.channels += 1;
        p.noDitherPosition = c.currents + 1;
        p.noDitherChannels = 1;
    }
    return p;
}

// What the device does per sample: a dither table lookup, the live voltage
// fields of the configuration once per frame, the denoiser phase per instant.
struct DeviceLikeClient : FrameDecoder::Client {
    Config config;
    std::vector<float> dither = std::vector<float>(65536);
    quint32 ditherIndex = 0;
    int phase = 0;

    explicit DeviceLikeClient(const ProtocolRecord &p)
    {
        config.protocols[0] = p;
        config.selectProtocol(0);
        std::mt19937 twister(1);
        for (float &d : dither)
            d = static_cast<float>(twister()) * (1.0f / 4294967296.0f) - 0.5f;
    }
    FrameDecoder::VoltageFields voltageFields() override
    {
        const ProtocolRecord p = config.getActiveProtocol();
        FrameDecoder::VoltageFields f;
        f.vcPosition = p.vcPosition;
        f.vcLow = p.vcLow;
        f.vcHigh = p.vcHigh;
        f.vcScale = p.vcScale;
        f.noDitherPosition = p.noDitherPosition;
        return f;
    }
    float nextDither() override { return dither[ditherIndex++ & 0xFFFF]; }
    float denoise(float v, int) override { return v; }
    void instantDone() override
    {
        if (++phase >= 512)
            phase = 0;
    }
    void syncLost() override {}
};

// About 1 MiB of realistic frames.
QByteArray streamFor(const ProtocolRecord &p)
{
    SimulatedAmplifier amp("CZenob0001", SimulatedAmplifier::Layout::fromProtocol(p), 200000.0);
    return amp.frames(0, (1 << 20) / p.framePacketSize());
}

void BM_DecodeToPackets(benchmark::State &state)
{
    const LayoutCase c = Cases[state.range(0)];
    const ProtocolRecord p = protocolFor(c);
    const QByteArray bytes = streamFor(p);
    DeviceLikeClient client(p);
    FrameDecoder decoder(&client);
    decoder.setLayout(FrameDecoder::Layout::fromProtocol(p));
    std::vector<FrameDecoder::CurrentConversion> conversions;
    for (int k = 0; k < c.currents; ++k)
        conversions.push_back({0.0f, 200.0f / 32767.5f * (1.0f + 0.01f * k), -200.0f + 0.5f * k});
    decoder.setConversions(conversions);
    BufferManager<DataPacket> ring(1u << 18);

    const quint64 before = decoder.packetsMade();
    for (auto _ : state) {
        decoder.feed(bytes.constData(), quint32(bytes.size()), ring);
        state.PauseTiming();
        ring.reset();
        state.ResumeTiming();
    }
    const double packets = double(decoder.packetsMade() - before);
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.SetItemsProcessed(static_cast<int64_t>(packets));
    state.counters["packets/s"] = benchmark::Counter(packets, benchmark::Counter::kIsRate);
    state.counters["refused"] = double(decoder.blocksRefused());
    state.SetLabel(QString("%1 currents%2, %3-byte frames")
                       .arg(c.currents)
                       .arg(c.counter ? " and counter" : "")
                       .arg(p.framePacketSize())
                       .toStdString());
}
BENCHMARK(BM_DecodeToPackets)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_CopySameBytes(benchmark::State &state)
{
    const ProtocolRecord p = protocolFor(Cases[state.range(0)]);
    const QByteArray bytes = streamFor(p);
    std::vector<char> target(size_t(bytes.size()));
    for (auto _ : state) {
        std::memcpy(target.data(), bytes.constData(), size_t(bytes.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_CopySameBytes)->Arg(0)->Arg(1)->Arg(2);

} // namespace
