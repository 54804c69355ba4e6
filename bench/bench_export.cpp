// The raw-data export end to end: a recording of 17 currents and the voltage,
// 2^21 samples (151 MB), read by the recording reader, through the file
// producer, the manager and the raw-data writer into a new recording in the
// same folder, beside a plain copy of the same bytes (read + write) in the
// same run, from the job's start to its end signal.
//
// BM_ExportRecording exports the recording whose header is in
// CORVIDA_BENCH_EXPORT_SOURCE as DAT (0), CSV (1) or ABF (2) into the folder
// CORVIDA_BENCH_EXPORT_OUT (removed again after each run); bench/export_vs_cp.py
// runs it beside cp and numpy on the same file.
#include "analysis/files/MultiFileReader.h"
#include "analysis/files/export/ExportJob.h"

#include "bench_jobrun.h"
#include "bench_quiet.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr int Currents = 17;
constexpr qint64 Samples = 1 << 21;

bool plainCopy(const QString &from, const QString &to)
{
    QFile in(from), out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray chunk;
    while (!(chunk = in.read(1 << 20)).isEmpty()) {
        if (out.write(chunk) != chunk.size())
            return false;
    }
    return out.flush();
}

void BM_DatExportEndToEnd(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    const QuietLog quiet;
    const JobBench bench;
    QThreadPool *pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(qMax(pool->maxThreadCount(), 8));

    QTemporaryDir dir;
    const QString header = JobBench::sourceRecording(dir.path(), Currents, Samples);
    MultiFileReader reader(header);
    if (reader.getStatus() != MultiFileReader::Opened || reader.getSize() != Samples) {
        state.SkipWithError("cannot make the source recording");
        return;
    }
    const QString data = dir.path() + QStringLiteral("/Source/Source_000.dat");
    double exportSeconds = 0;
    double copySeconds = 0;
    int round = 0;
    for (auto _ : state) {
        const QString folder = dir.path() + QStringLiteral("/export%1").arg(round);
        pnq::DataWriter *writer = ExportJob::makeWriter(ExportJob::Dat, reader.getHeader());
        writer->writer()->setFileDir(folder + QLatin1Char('/'));
        writer->writer()->setFileName(QStringLiteral("Copy"));
        writer->startSaving(ExportJob::readHeaderText(reader.getHeaderFilePath()), {}, QString(), false);
        quint64 written = 0;
        const double seconds = JobBench::run(reader, writer, written);
        if (written != quint64(Samples))
            state.SkipWithError("the export is short");
        const auto begin = Clock::now();
        if (!plainCopy(data, folder + QStringLiteral("/plain.dat")))
            state.SkipWithError("cannot copy");
        copySeconds += std::chrono::duration<double>(Clock::now() - begin).count();
        exportSeconds += seconds;
        state.SetIterationTime(seconds);
        QDir(folder).removeRecursively();
        ++round;
    }
    state.SetItemsProcessed(state.iterations() * Samples);
    state.SetBytesProcessed(state.iterations() * Samples * (Currents + 1) * qint64(sizeof(float)));
    state.counters["copy_packets_per_s"] = copySeconds > 0 ? double(Samples) * round / copySeconds : 0;
    state.counters["vs_copy"] = exportSeconds > 0 ? copySeconds / exportSeconds : 0;
}
BENCHMARK(BM_DatExportEndToEnd)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_ExportRecording(benchmark::State &state)
{
    const QString source = QString::fromLocal8Bit(qgetenv("CORVIDA_BENCH_EXPORT_SOURCE"));
    const QString out = QString::fromLocal8Bit(qgetenv("CORVIDA_BENCH_EXPORT_OUT"));
    if (source.isEmpty() || out.isEmpty()) {
        state.SkipWithError("CORVIDA_BENCH_EXPORT_SOURCE and CORVIDA_BENCH_EXPORT_OUT name the recording and the folder");
        return;
    }
    const QuietLog quiet;
    const JobBench bench;
    MultiFileReader reader(source);
    if (reader.getStatus() != MultiFileReader::Opened) {
        state.SkipWithError("cannot open the recording");
        return;
    }
    int round = 0;
    for (auto _ : state) {
        const QString folder = out + QStringLiteral("/export%1").arg(round++);
        pnq::DataWriter *writer = ExportJob::makeWriter(int(state.range(0)), reader.getHeader());
        writer->writer()->setFileDir(folder + QLatin1Char('/'));
        writer->writer()->setFileName(QStringLiteral("Copy"));
        writer->startSaving(ExportJob::readHeaderText(reader.getHeaderFilePath()), {}, QString(), false);
        quint64 written = 0;
        state.SetIterationTime(JobBench::run(reader, writer, written));
        if (written != quint64(reader.getSize()))
            state.SkipWithError("the export is short");
        QDir(folder).removeRecursively();
    }
    state.SetItemsProcessed(state.iterations() * reader.getSize());
}
BENCHMARK(BM_ExportRecording)->Arg(ExportJob::Dat)->Arg(ExportJob::Csv)->Arg(ExportJob::Abf)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace
