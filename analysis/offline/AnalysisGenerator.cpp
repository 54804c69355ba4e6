/*
 * Runs an analysis over a sample range of a recording on the global thread pool. The seconds
 * constructor turns times into sample indices. start() queues run(), which reads the range in
 * pieces of about a million values, fills one fixed set of wrappers a batch at a time and hands
 * each batch to the analyzer. stop() sets a flag that is checked before each batch, and the
 * destructor stops the run and then waits on the tracker, so the object outlives its run.
 */
#include "analysis/offline/AnalysisGenerator.h"

#include "analysis/files/IMultiFileReader.h"
#include "analysis/offline/SimpleDataWrapper.h"
#include "common/analysis/IRealTimeAnalyzer.h"
#include "common/pipeline/PoolRoom.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pnq {

namespace {

// Values read from the recording at a time: a batch of many channels is read in pieces.
constexpr qint64 ReadValues = qint64(1) << 20;

} // namespace

qint64 AnalysisGenerator::sampleAt(double seconds, double rate)
{
    // Halves round up, including negative ones: 2.5 s at 1 Hz gives floor(3.0) = 3, and -2.5 gives
    // floor(-2.0) = -2. For example, 0.5 s at 50000 Hz is sample 25000.
    return qint64(std::floor(seconds * rate + 0.5));
}

AnalysisGenerator::AnalysisGenerator(IRealTimeAnalyzer *analysis, IMultiFileReader *reader, int batch,
                                     double startTime, double endTime)
    : AnalysisGenerator(analysis, reader, batch,
                        Samples{sampleAt(startTime, reader->getHeader().samplingRateHz),
                                sampleAt(endTime, reader->getHeader().samplingRateHz)})
{
}

AnalysisGenerator::AnalysisGenerator(IRealTimeAnalyzer *analysis, IMultiFileReader *reader, int batch,
                                     Samples range)
    : analysis(analysis), reader(reader), first(range.first), end(range.end), batch(std::max(batch, 1))
{
    // The pool must not delete the generator; its owner deletes it, after the destructor has
    // waited on the tracker.
    setAutoDelete(false);
}

AnalysisGenerator::~AnalysisGenerator()
{
    stop();
    tracker.wait(this);
}

void AnalysisGenerator::start()
{
    // A run beside the jobs and other runs must not wait for them to end.
    utils::makePoolRoom(1);
    tracker.start(this, 0);
}

void AnalysisGenerator::stop()
{
    stopRequested.store(true);
}

void AnalysisGenerator::wait()
{
    // Not taken back from the pool: a wait straight after start() must see the run done.
    tracker.waitForRun();
}

void AnalysisGenerator::run()
{
    const RunTracker::Scope scope = tracker.enter();
    const int channels = reader->getChannelsCount();
    const int currents = std::max(channels - 1, 0);
    const qint64 total = end - first;

    // The wrappers of the first batch serve every batch.
    std::vector<SimpleDataWrapper> wrappers(std::size_t(std::clamp<qint64>(total, 0, batch)));
    std::vector<DataWrapper *> list;
    list.reserve(wrappers.size());
    for (SimpleDataWrapper &wrapper : wrappers)
        list.push_back(&wrapper);
    // Rows per read keep the buffer near ReadValues floats whatever the channel count. With 5
    // channels that is 1048576 / 5 = 209715 rows.
    const qint64 pieceRows = std::max<qint64>(1, ReadValues / std::max(channels, 1));
    std::vector<float> rows(std::size_t(std::min<qint64>(pieceRows, qint64(wrappers.size())) * channels));

    for (qint64 i = first; i < end && channels > 0;) {
        if (stopRequested.load()) {
            cutShort.store(true);
            break;
        }
        const int k = int(std::min<qint64>(batch, end - i));
        for (int done = 0; done < k;) {
            const int piece = int(std::min<qint64>(pieceRows, k - done));
            reader->getSamples(i + done, piece, rows.data());
            for (int r = 0; r < piece; ++r) {
                const float *row = rows.data() + std::size_t(r) * std::size_t(channels);
                // The last column is the voltage and the columns before it are the currents.
                wrappers[std::size_t(done + r)].assign(row, currents, row[channels - 1]);
            }
            done += piece;
        }
        i += k;
        if (k == batch) {
            analysis->analyzeBuffer(&list);
            // This counts the samples done before i. With first 0, total 1000 and batch 100, the
            // first batch reports (99 / 1000) x 100 = 9, and the last full batch reports 99.
            emit onProgress(int(double(i - 1 - first) / double(total) * 100.0));
        } else {
            // A short last batch passes only its first k wrappers and reports no progress; the 100
            // after the loop covers it.
            std::vector<DataWrapper *> rest(list.begin(), list.begin() + k);
            analysis->analyzeBuffer(&rest);
        }
    }
    // A stopped run never reports 100.
    if (!cutShort.load())
        emit onProgress(100);
    emit procFinished(this);
}

} // namespace pnq
