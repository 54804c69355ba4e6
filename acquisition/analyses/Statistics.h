#pragma once

#include "acquisition/config/Config.h"
#include "common/analysis/RealTimeAnalyzer.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <mutex>

// Figures of the last batch; nothing accumulates across batches.
struct StaStatistics_t
{
    // Of the analysed signal: a current channel, or the applied voltage.
    double mean = 0.0;
    // Population form (divided by the number of instants).
    double stdDev = 0.0;
    // The current's mean (0 when the voltage is analysed).
    double currentMean = 0.0;
    // mV.
    double vcMean = 0.0;
    // The range the analysis holds; its unit gives the display's unit letters.
    CurrentRange_t range;
};

// Mean and standard deviation of one current channel per batch, and a
// saturation signal when a sample reaches the range's limit: at most one
// saturating() until the re-arm timer, started by that signal on the
// analysis's own (GUI) thread, has run for 1500 ms.
//
// Threads: the worker runs analyzeBuffer(), reading the channel and the range
// and writing the record under the analysis lock; the GUI thread changes the
// settings and copies the record under it. The record is owned once: a member,
// which getResult() points at from the first batch on.
class Statistics : public QObject, public RealTimeAnalyzer<StaStatistics_t>
{
    Q_OBJECT

public:
    static constexpr int RearmMs = 1500;

    Statistics(unsigned int channelsCount, double samplingRate, CurrentRange_t range);
    ~Statistics() override;

    void analyzeBuffer(std::vector<DataWrapper *> *batch) override;
    // Whole batches only.
    void analyze(DataWrapper *) override {}
    QString getName() override;

    // False before the first batch.
    bool resultCopy(StaStatistics_t *out) const;
    void setChannel(int channel);
    bool isSaturated() const { return saturated.load(); }
    double getSamplingRate() const { return samplingRate; }
    const QTimer &rearmTimer() const { return rearm; }

public slots:
    void setRange(CurrentRange_t range);
    void onSamplingRateChanged(double baseSamplingRate, double osrSamplingRate);
    void onExitSaturation();

signals:
    void saturating();

protected:
    // One pass over the batch, analysing the current channel or the voltage.
    void accumulate(const std::vector<DataWrapper *> &batch, bool voltage);

    mutable std::mutex lock;

private:
    const unsigned int channelsTotal;
    int instants = 0;
    std::atomic<bool> saturated{false};
    double samplingRate;
    CurrentRange_t range;
    QTimer rearm;
    StaStatistics_t record;
};
