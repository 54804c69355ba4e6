#pragma once

#include "common/analysis/RealTimeAnalyzer.h"

#include <QVector>

#include <mutex>

// Mean and RMS (standard deviation about the mean) of one channel over a
// window, in the channel's unit: the current unit, or mV for the voltage.
struct NoiseReportItem_t
{
    double mean = 0.0;
    double rms = 0.0;
};

// Noise of every current channel and of the applied voltage over windows of a
// fixed number of instants. A window may end inside a batch and runs on across
// batches and across a stop and a start; the result holds the last completed
// window, one item per current channel and the voltage last.
//
// Threads: the worker runs analyzeBuffer() under the analysis lock; reset(),
// setDataLenForComputation() and resultCopy() take it on the GUI thread.
class NoiseReporter : public RealTimeAnalyzer<QVector<NoiseReportItem_t>>
{
public:
    NoiseReporter(int channelsCount, int windowLength);

    void analyzeBuffer(std::vector<DataWrapper *> *batch) override;
    // Whole batches only.
    void analyze(DataWrapper *) override {}
    QString getName() override;

    // Drops the window in progress; the result stays.
    void reset();
    // New window length, then reset().
    void setDataLenForComputation(int n);

    QVector<NoiseReportItem_t> resultCopy() const;
    int getWindowLength() const;
    // Instants summed in the window in progress.
    int getSampleCount() const;

private:
    void resetLocked();

    mutable std::mutex lock;
    // One entry per current channel, the voltage last.
    QVector<double> sums;
    QVector<double> sumsOfSquares;
    int count = 0;
    int windowLength;
};
