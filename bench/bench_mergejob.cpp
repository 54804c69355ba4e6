// A merge end to end: the recordings whose headers are in
// CORVIDA_BENCH_MERGE_A and CORVIDA_BENCH_MERGE_B, aligned at their first
// samples, A's currents then B's currents and voltage, written as DAT into
// the folder CORVIDA_BENCH_EXPORT_OUT (removed again after each run) through
// the job's chain as the main window assembles it. bench/export_vs_cp.py runs
// it beside cp of both recordings.
#include "analysis/files/MultiFileReader.h"
#include "analysis/files/export/ExportJob.h"
#include "analysis/shell/MergePlan.h"

#include "bench_jobrun.h"
#include "bench_quiet.h"

#include <benchmark/benchmark.h>

#include <QDir>

#include <memory>
#include <vector>

namespace {

void BM_MergeRecordings(benchmark::State &state)
{
    const QString a = QString::fromLocal8Bit(qgetenv("CORVIDA_BENCH_MERGE_A"));
    const QString b = QString::fromLocal8Bit(qgetenv("CORVIDA_BENCH_MERGE_B"));
    const QString out = QString::fromLocal8Bit(qgetenv("CORVIDA_BENCH_EXPORT_OUT"));
    if (a.isEmpty() || b.isEmpty() || out.isEmpty()) {
        state.SkipWithError("CORVIDA_BENCH_MERGE_A, _B and CORVIDA_BENCH_EXPORT_OUT name the recordings and the folder");
        return;
    }
    const QuietLog quiet;
    const JobBench bench;
    MultiFileReader currentOnly(a);
    MultiFileReader reference(b);
    if (currentOnly.getStatus() != MultiFileReader::Opened || reference.getStatus() != MultiFileReader::Opened) {
        state.SkipWithError("cannot open the recordings");
        return;
    }
    const MfrHeader_t header = reference.getHeader();
    const int currents = currentOnly.getHeader().activeChannelsNumber + header.activeChannelsNumber;
    const long long length = qMin(currentOnly.getSize(), reference.getSize());
    int round = 0;
    for (auto _ : state) {
        const QString folder = out + QStringLiteral("/merge%1").arg(round++);
        pnq::DataWriter *writer = ExportJob::makeWriter(ExportJob::Dat, header);
        ::DataWriter *common = writer->writer();
        common->setFileDir(folder + QLatin1Char('/'));
        common->setFileName(QStringLiteral("Merged"));
        common->setChannels(merge::channels(currents), merge::channels(currents));
        writer->startSaving(merge::headerText(ExportJob::readHeaderText(reference.getHeaderFilePath()), currents), {},
                            QString(), false);
        quint64 written = 0;
        state.SetIterationTime(JobBench::run(std::make_unique<FileReaderProducer>(
                                                 &reference, std::vector<IMultiFileReader *>{&currentOnly},
                                                 std::vector<long long>{0, 0}, length),
                                             writer, written));
        if (written != quint64(length))
            state.SkipWithError("the merge is short");
        QDir(folder).removeRecursively();
    }
    state.SetItemsProcessed(state.iterations() * length);
}
BENCHMARK(BM_MergeRecordings)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace
