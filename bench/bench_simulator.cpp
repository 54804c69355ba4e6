// The simulated amplifier's frames with the model cell behind every channel:
// sixteen currents and the voltage at 200 kHz, a triangle playing, noise on
// top, beside a plain copy of the same bytes. "realtime" is seconds of signal
// made per second: the simulator must stay well ahead of the clock it plays.
#include "acquisition/device/simulator/SimulatedAmplifier.h"

#include <benchmark/benchmark.h>

#include <QMap>
#include <QString>

#include <cstring>
#include <vector>

namespace {

constexpr double Rate = 200000.0;
constexpr int Every = 4;
constexpr int FramesPerPass = int(Rate / Every / 10);      // 0.1 s of signal

SimulatedAmplifier::Layout sixteenChannels()
{
    SimulatedAmplifier::Layout l;
    l.channels = 17;
    l.channelBytes = 2;
    l.minVal = 0;
    l.maxVal = 65535;
    l.syncBytes = 4;
    l.syncWord = 0x5AA5F00F;
    l.syncEvery = Every;
    l.vcPosition = 16;
    l.vcLow = 0;
    l.vcHigh = 65535;
    l.vcScale = 0.015625f;
    return l;
}

void BM_SimulatedCellFrames(benchmark::State &state)
{
    SimulatedAmplifier amp("CZenob0001", sixteenChannels(), Rate);
    QString why;
    // A triangle bends at its turns: the exact update takes its slow path there too.
    amp.configureSetup({{"protocol0", "triangle:0,20,20"}, {"noise", "1"}, {"cp", "3"}}, &why);
    qint64 first = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray b = amp.frames(first, FramesPerPass);
        benchmark::DoNotOptimize(b.constData());
        first += qint64(FramesPerPass) * Every;
        bytes += b.size();
    }
    state.SetBytesProcessed(bytes);
    state.counters["realtime"] = benchmark::Counter(double(first) / Rate, benchmark::Counter::kIsRate);
    state.SetLabel("16 currents + voltage at 200 kHz");
}
BENCHMARK(BM_SimulatedCellFrames)->Unit(benchmark::kMillisecond);

void BM_SimulatedCellCopy(benchmark::State &state)
{
    SimulatedAmplifier amp("CZenob0001", sixteenChannels(), Rate);
    const QByteArray bytes = amp.frames(0, FramesPerPass);
    std::vector<char> target(size_t(bytes.size()));
    for (auto _ : state) {
        std::memcpy(target.data(), bytes.constData(), size_t(bytes.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_SimulatedCellCopy);

} // namespace
