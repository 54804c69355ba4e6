// How long the window's event loop stands still while a job runs and ends:
// a filtered copy (2 kHz) and a CSV export of a recording of 16 currents and
// the voltage at 200 kHz, 2^19 samples. The counter longest_stall_ms is the
// longest time the loop that takes the job's signals went without turning;
// the job's end (its last batches written, its files closed) is where it
// used to stand still.
#include "analysis/files/MultiFileReader.h"
#include "analysis/files/export/BinaryDataWriter.h"
#include "analysis/files/export/ExportJob.h"

#include "bench_jobrun.h"
#include "bench_quiet.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>

namespace {

constexpr int Currents = 16;
constexpr qint64 Samples = 1 << 19;
constexpr int Cut = 3; // 2000 Hz
constexpr int FirCopy = -1;

void BM_JobEndStall(benchmark::State &state, int type)
{
    const QuietLog quiet;
    const JobBench bench;
    QTemporaryDir dir;
    MultiFileReader reader(JobBench::sourceRecording(dir.path(), Currents, Samples));
    if (reader.getStatus() != MultiFileReader::Opened || reader.getSize() != Samples) {
        state.SkipWithError("cannot make the source recording");
        return;
    }
    double longest = 0;
    int round = 0;
    for (auto _ : state) {
        const QString folder = dir.path() + QStringLiteral("/out%1").arg(round++);
        pnq::DataWriter *writer = type == FirCopy ? new pnq::BinaryDataWriter(reader.getHeader(), Cut)
                                                  : ExportJob::makeWriter(type, reader.getHeader());
        writer->writer()->setFileDir(folder + QLatin1Char('/'));
        writer->writer()->setFileName(QStringLiteral("Copy"));
        writer->startSaving(ExportJob::readHeaderText(reader.getHeaderFilePath()), {}, QString(), false);
        quint64 written = 0;
        double stall = 0;
        state.SetIterationTime(JobBench::run(reader, writer, written, &stall));
        longest = std::max(longest, stall);
        if (written != quint64(Samples))
            state.SkipWithError("the copy is short");
        QDir(folder).removeRecursively();
    }
    state.counters["longest_stall_ms"] = longest;
}
BENCHMARK_CAPTURE(BM_JobEndStall, fir_copy, FirCopy)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_JobEndStall, csv_export, int(ExportJob::Csv))
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
