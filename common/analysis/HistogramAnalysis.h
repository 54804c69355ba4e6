#pragma once

#include "common/analysis/Histogram.h"
#include "common/analysis/RealTimeAnalyzer.h"

#include <QObject>

#include <mutex>
#include <vector>

// One histogram per current channel, counting every sample of every channel;
// the channel index is the view's choice, kept but not used for counting.
// The analysis owns its histograms: it deletes those it replaces and, at its
// end, those it holds.
//
// The analysis lock is held by the worker for each batch (or instant) and by
// reset()/setBinSize() while they swap the histograms, so the GUI thread,
// the only one that replaces them, may read the vector without it.
class HistogramAnalysis : public QObject, public RealTimeAnalyzer<std::vector<Histogram *>>
{
    Q_OBJECT

public:
    HistogramAnalysis(int rangeMaximum, float binSize, int channels, int channel);
    ~HistogramAnalysis() override;

    void analyze(DataWrapper *instant) override;
    // Channel by channel, each histogram under one lock for the whole batch.
    void analyzeBuffer(std::vector<DataWrapper *> *batch) override;
    QString getName() override;

    // One channel's histogram handed over: it leaves the list (the entry
    // becomes null), so destroying the analysis no longer deletes it. Only
    // once the feed has ended; null for a channel the analysis has not.
    Histogram *takeHistogram(int channel);

    float getBinSize() const { return binSize; }
    float getRangeMaximum() const { return rangeMaximum; }

public slots:
    void setBinSize(float binSize);
    void reset();

protected:
    // New empty histograms swapped in under the lock; the old ones deleted after.
    void replaceHistograms();

    float binSize;
    float rangeMaximum;
    std::mutex lock;

private:
    // One channel's values of the batch being counted (under the lock).
    std::vector<float> scratch;
};
