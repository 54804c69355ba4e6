// An offline histogram run over a sixteen-channel raw recording: the generator
// reads the whole range on one pool thread and feeds every current to the
// histogram analysis. Beside it, a plain sequential read of the same data
// file. The values counter (currents per second) must stay at least twice the
// fastest device stream, 6.8 M values/s.
#include "analysis/files/MultiFileReader.h"
#include "analysis/offline/AnalysisGenerator.h"
#include "common/analysis/HistogramAnalysis.h"

#include "bench_plainread.h"
#include "bench_quiet.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <numeric>
#include <random>
#include <vector>

namespace {

// Each row holds the 16 currents then the voltage as 32-bit floats, 17 × 4 = 68 bytes a row.
constexpr int Currents = 16;
constexpr int Columns = Currents + 1;
constexpr int Batch = 65536;

// The reader's column count is checked below against Columns, so this header must name all sixteen
// currents as active.
const char *const Header = "GLV Version: 2.0\n\nCorvida Tessa sixteen-channel amplifier\nChannels: 16\n"
                           "Range: 200 pA\nSampling frequency (SR): 100 kHz\nFinal bandwidth: 10 kHz\n"
                           "Active channels: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n";

// About 64 MiB of rows: random currents within the range and a voltage.
QString recording()
{
    // Static, so the recording is made once per process and both benchmarks read the same files
    // until the program exits.
    static QTemporaryDir folder;
    const QString base = folder.path() + "/sixteen";
    // A later call finds the header already there and returns its path without writing again.
    if (QFile::exists(base + ".glv"))
        return base + ".glv";
    QFile header(base + ".glv");
    if (!header.open(QIODevice::WriteOnly) || header.write(Header) < 0)
        return QString();
    QFile data(base + "_000.dat");
    if (!data.open(QIODevice::WriteOnly))
        return QString();
    // 64 MiB over 68-byte rows: 67,108,864 / 68 = 986,895 rows, leaving 67,108,860 bytes of data.
    const qint64 rows = (qint64(64) << 20) / (Columns * 4);
    // A fixed seed makes every run write the same values.
    std::mt19937 twister(16);
    std::uniform_real_distribution<float> pA(-200.0f, 200.0f);
    std::vector<float> block;
    block.reserve(std::size_t(Columns) * 4096);
    for (qint64 r = 0; r < rows; ++r) {
        for (int c = 0; c < Currents; ++c)
            block.push_back(pA(twister));
        // The voltage steps through -100 to 99 mV and repeats every 200 rows.
        block.push_back(float(r % 200) - 100.0f);
        // Writes every 4096 rows (278,528 bytes) and once more at the last row, so a partial final
        // block is not lost.
        if (block.size() >= std::size_t(Columns) * 4096 || r + 1 == rows) {
            const qint64 bytes = qint64(block.size() * sizeof(float));
            if (data.write(reinterpret_cast<const char *>(block.data()), bytes) != bytes)
                return QString();
            block.clear();
        }
    }
    return base + ".glv";
}

QString dataFile(const QString &header)
{
    // Drops the four characters of ".glv" and appends the data file's suffix: "sixteen.glv"
    // becomes "sixteen_000.dat".
    return header.left(header.size() - 4) + "_000.dat";
}

void BM_OfflineHistogram16(benchmark::State &state)
{
    QuietLog quiet;
    const QString header = recording();
    MultiFileReader reader(header);
    // The reader is built even from an empty path, so its status and channel count go into the
    // message either way.
    if (header.isEmpty() || reader.getStatus() != 0 || reader.getChannelsCount() != Columns) {
        state.SkipWithError(qPrintable(QString("the recording did not open (status %1, %2 channels)")
                                           .arg(reader.getStatus())
                                           .arg(reader.getChannelsCount())));
        return;
    }
    const qint64 samples = reader.getSize();
    for (auto _ : state) {
        // A fresh analysis each iteration keeps counts from one run out of the next.
        HistogramAnalysis analysis(200, 0.1f, Currents, 0);
        pnq::AnalysisGenerator generator(&analysis, &reader, Batch, pnq::AnalysisGenerator::Samples{0, samples});
        // The wait makes each iteration time the whole range, including the generator's thread
        // start.
        generator.start();
        generator.wait();
        // A run that counted less than every current would time nothing.
        qint64 counted = 0;
        for (const Histogram *histogram : *analysis.getResult()) {
            const std::vector<qint64> counts = histogram->getCounts();
            counted = std::accumulate(counts.begin(), counts.end(), counted);
        }
        // With the recording made here, 986,895 rows × 16 = 15,790,320 values must be counted.
        if (counted != samples * Currents) {
            state.SkipWithError(qPrintable(QString("the run counted %1 values of %2").arg(counted).arg(samples * Currents)));
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(dataFile(header)).size());
    // Iteration-invariant rate: the per-iteration count is multiplied by the iterations and
    // divided by the elapsed time, giving currents per second.
    state.counters["values"] =
        benchmark::Counter(double(samples) * Currents, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_OfflineReadSameBytes16(benchmark::State &state)
{
    const QString path = dataFile(recording());
    const qint64 size = QFileInfo(path).size();
    for (auto _ : state) {
        if (!readPlainly(path)) {
            state.SkipWithError("cannot read the data file");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * size);
    // Derived from the file size, 67,108,860 / 68 × 16 = 15,790,320, the same figure the histogram
    // run checks.
    state.counters["values"] = benchmark::Counter(double(size) / (Columns * 4) * Currents,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

// Real time, since the generator works on a pool thread whose CPU time the calling thread would
// not see.
BENCHMARK(BM_OfflineReadSameBytes16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OfflineHistogram16)->Unit(benchmark::kMillisecond)->UseRealTime();
