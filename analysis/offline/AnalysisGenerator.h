#pragma once

#include "common/pipeline/RunTracker.h"

#include <QObject>
#include <QRunnable>
#include <QtGlobal>

#include <atomic>

class IMultiFileReader;
class IRealTimeAnalyzer;

namespace pnq {

// One run of an analysis over a range of a recording, on the global pool:
// reads the range in order, every sample once, into batches of wrappers (the
// same wrappers for every batch) and hands each batch to the analysis, the
// last one holding only what is left. Owns neither the analysis nor the
// reader; the reader must be safe to read from any thread.
class AnalysisGenerator : public QObject, public QRunnable
{
    Q_OBJECT

public:
    // Sample indices: [first, end).
    struct Samples
    {
        qint64 first;
        qint64 end;
    };

    // The range in seconds, each end at t x rate rounded to the nearest sample (halves up).
    AnalysisGenerator(IRealTimeAnalyzer *analysis, IMultiFileReader *reader, int batch, double startTime,
                      double endTime);
    AnalysisGenerator(IRealTimeAnalyzer *analysis, IMultiFileReader *reader, int batch, Samples range);
    // Stops a run still going and waits for it; a run still queued never runs.
    ~AnalysisGenerator() override;

    // t x rate rounded to the nearest integer, halves up.
    static qint64 sampleAt(double seconds, double rate);

    // Queues the run on the global pool at priority 0, with a thread free
    // for it; the pool never deletes it.
    void start();
    void run() override;
    // The run ends before its next batch; it then announces procFinished() without progress 100.
    void stop();
    // Returns once the run started has run and ended (at once when none was
    // started); from then on the analysis is the caller's alone and the
    // generator may go.
    void wait();
    // The run ended before the end of its range.
    bool wasStopped() const { return cutShort.load(); }

    IRealTimeAnalyzer *getAnalysis() const { return analysis; }
    qint64 getFirstSample() const { return first; }
    qint64 getEndSample() const { return end; }
    int getBatchSize() const { return batch; }

signals:
    // Announced from the pool thread just before run() ends.
    void procFinished(AnalysisGenerator *generator);
    void onProgress(int percent);

private:
    IRealTimeAnalyzer *const analysis;
    IMultiFileReader *const reader;
    const qint64 first;
    const qint64 end;
    const int batch;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> cutShort{false};
    RunTracker tracker;
};

} // namespace pnq
