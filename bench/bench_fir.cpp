// The FIR-filtered raw export: saveData of 4 channels x 2^22 samples at
// 100 kHz through the 2 kHz filter, in batches of a tenth of a second, written
// to a temporary folder. bench/fir_vs_scipy.py runs it beside
// scipy.signal.lfilter with the same taps on the same data and prints the
// ratio; the data come from the file in CORVIDA_BENCH_FIR_DATA (raw float32,
// channel after channel) or, without it, from a fixed Gaussian draw. With
// CORVIDA_BENCH_FIR_OUT the recording is left in that folder for comparison.
#include "analysis/files/export/BinaryDataWriter.h"

#include "bench_quiet.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr int Channels = 4;
constexpr int Samples = 1 << 22;
constexpr double Rate = 100000;
constexpr int Cut = 3; // 2000 Hz

const std::vector<DataPacket> &packets()
{
    static const std::vector<DataPacket> made = [] {
        std::vector<float> x(std::size_t(Channels) * Samples);
        bool read = false;
        if (const char *path = std::getenv("CORVIDA_BENCH_FIR_DATA")) {
            if (FILE *f = std::fopen(path, "rb")) {
                read = std::fread(x.data(), sizeof(float), x.size(), f) == x.size();
                std::fclose(f);
            }
            if (!read)
                std::fprintf(stderr, "cannot read the data from %s; using a Gaussian draw\n", path);
        }
        if (!read) {
            std::mt19937 random(20240612);
            std::normal_distribution<float> gauss(0.0f, 10.0f);
            for (float &v : x)
                v = gauss(random);
        }
        std::vector<DataPacket> out;
        out.reserve(Samples);
        for (int s = 0; s < Samples; ++s) {
            DataPacket p(Channels);
            for (int c = 0; c < Channels; ++c)
                p.setValue(c, x[std::size_t(c) * Samples + std::size_t(s)]);
            p.setVc(float(s % 200));
            out.push_back(p);
        }
        return out;
    }();
    return made;
}

MfrHeader_t header()
{
    MfrHeader_t h;
    h.version = 1;
    h.range = 200;
    h.rangeUnit = QStringLiteral("pA");
    h.samplingRateHz = Rate;
    h.channelsNumber = Channels;
    h.activeChannelsNumber = Channels;
    for (int c = 0; c < Channels; ++c)
        h.activeChannels.append(c);
    h.switchedOff = QVector<bool>(Channels, false);
    return h;
}

class Writer : public pnq::BinaryDataWriter
{
public:
    Writer() : pnq::BinaryDataWriter(header(), Cut) {}
    using pnq::BinaryDataWriter::saveData;
};

void BM_FirSaveData(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    const QuietLog quiet;
    const std::vector<DataPacket> &all = packets();
    QTemporaryDir temporary;
    const char *kept = std::getenv("CORVIDA_BENCH_FIR_OUT");
    const QString folder = kept ? QString::fromLocal8Bit(kept) : temporary.path();
    std::vector<DataPacket> batch;
    for (auto _ : state) {
        Writer writer;
        writer.setFileDir(folder + "/");
        writer.setFileName(QStringLiteral("fir"));
        if (!writer.startSaving(QStringLiteral("GLV Version: 2.0\n"), {}, QString(), false)) {
            state.SkipWithError("cannot start the recording");
            break;
        }
        const int n = int(writer.getBatchSize());
        double seconds = 0;
        for (int first = 0; first < Samples; first += n) {
            const int count = qMin(n, Samples - first);
            batch.assign(all.begin() + first, all.begin() + first + count);
            const auto begin = Clock::now();
            writer.saveData(&batch, count);
            seconds += std::chrono::duration<double>(Clock::now() - begin).count();
        }
        writer.stopSaving();
        state.SetIterationTime(seconds);
        if (!kept)
            QDir(writer.getSavePath()).removeRecursively();
    }
    state.SetItemsProcessed(state.iterations() * qint64(Channels) * Samples);
}
BENCHMARK(BM_FirSaveData)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
