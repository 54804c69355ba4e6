// A filtered copy end to end: a recording of 16 currents and the voltage at
// 200 kHz, 2^19 samples, read by the recording reader, through the file
// producer and the manager into the raw-data writer with the 2 kHz filter.
// bench/firjob_vs_scipy.py runs it beside scipy.signal.lfilter on the same
// samples; the currents come from the file in CORVIDA_BENCH_FIRJOB_DATA (raw
// float32, channel after channel) or, without it, from a fixed Gaussian
// draw. With CORVIDA_BENCH_FIRJOB_OUT the last copy's data file is copied
// there for comparison.
#include "analysis/files/MultiFileReader.h"
#include "analysis/files/export/BinaryDataWriter.h"
#include "analysis/files/export/ExportJob.h"

#include "bench_jobrun.h"
#include "bench_quiet.h"

#include <benchmark/benchmark.h>

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int Currents = 16;
constexpr qint64 Samples = 1 << 19;
constexpr int Cut = 3; // 2000 Hz

std::vector<float> currents()
{
    std::vector<float> x(std::size_t(Currents) * Samples);
    if (const char *path = std::getenv("CORVIDA_BENCH_FIRJOB_DATA")) {
        FILE *f = std::fopen(path, "rb");
        const bool read = f && std::fread(x.data(), sizeof(float), x.size(), f) == x.size();
        if (f)
            std::fclose(f);
        if (read)
            return x;
        std::fprintf(stderr, "cannot read the data from %s; using a Gaussian draw\n", path);
    }
    std::mt19937 random(20241213);
    std::normal_distribution<float> gauss(0.0f, 10.0f);
    for (float &v : x)
        v = gauss(random);
    return x;
}

// The source recording: the currents, and a saw of 400 samples as the voltage.
QString sourceRecording(const QString &folder)
{
    const std::vector<float> x = currents();
    return JobBench::sourceRecording(folder, Currents, Samples, [&x](qint64 s, int c) {
        return c < Currents ? x[std::size_t(c) * Samples + std::size_t(s)] : float(s % 400) * 0.5f;
    });
}

void BM_FirJobEndToEnd(benchmark::State &state)
{
    const QuietLog quiet;
    const JobBench bench;

    QTemporaryDir dir;
    MultiFileReader reader(sourceRecording(dir.path()));
    if (reader.getStatus() != MultiFileReader::Opened || reader.getSize() != Samples) {
        state.SkipWithError("cannot make the source recording");
        return;
    }
    const char *kept = std::getenv("CORVIDA_BENCH_FIRJOB_OUT");
    int round = 0;
    for (auto _ : state) {
        const QString folder = dir.path() + QStringLiteral("/copy%1").arg(round++);
        auto *writer = new pnq::BinaryDataWriter(reader.getHeader(), Cut);
        writer->setFileDir(folder + QLatin1Char('/'));
        writer->setFileName(QStringLiteral("Copy"));
        writer->startSaving(ExportJob::readHeaderText(reader.getHeaderFilePath()), {}, QString(), false);
        quint64 written = 0;
        state.SetIterationTime(JobBench::run(reader, writer, written));
        if (written != quint64(Samples))
            state.SkipWithError("the copy is short");
        QDirIterator data(folder, {QStringLiteral("*.dat")}, QDir::Files, QDirIterator::Subdirectories);
        if (kept && data.hasNext()) {
            const QString target = QString::fromLocal8Bit(kept) + QStringLiteral("/copy.dat");
            QFile::remove(target);
            QFile::copy(data.next(), target);
        }
        QDir(folder).removeRecursively();
    }
    state.SetItemsProcessed(state.iterations() * Samples * (Currents + 1));
}
BENCHMARK(BM_FirJobEndToEnd)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
