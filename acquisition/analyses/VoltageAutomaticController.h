#pragma once

#include "acquisition/analyses/Nothingness.h"
#include "common/analysis/RealTimeAnalyzer.h"

#include <QObject>
#include <QVector>

#include <mutex>
#include <vector>

// Watches the current of one channel (or of every channel) for runs beyond a
// high and below a low threshold; a run longer than its duration asks the view
// to apply a holding voltage, and again every time it lasts as long once more.
// Each channel and each rule counts on its own; runs span batches.
//
// Threads: analyzeBuffer() on the feed's worker under the analysis lock,
// released while a command waits for the GUI thread; the setters take the
// lock on the GUI thread.
class VoltageAutomaticController : public QObject, public RealTimeAnalyzer<Nothingness>
{
    Q_OBJECT

public:
    // channel: 0-based, -1 for every channel. Thresholds in the range's unit,
    // durations in ms.
    VoltageAutomaticController(int channel, double highThCurrent, double highThDuration, double lowThCurrent,
                               double lowThDuration, double samplingRate, int channelsCount);

    void analyzeBuffer(std::vector<DataWrapper *> *batch) override;
    void analyze(DataWrapper *) override {}
    QString getName() override;

    void setChannel(int channel);
    void setHighThCurrent(double current);
    void setLowThCurrent(double current);
    void setHighThDuration(double ms);
    void setLowThDuration(double ms);

    int getChannel() const;
    int getHighLimit() const;
    int getLowLimit() const;
    float getHighThreshold() const;
    float getLowThreshold() const;
    QVector<int> getHighCounters() const;
    QVector<int> getLowCounters() const;

public slots:
    void onSamplingRateChanged(double baseSamplingRate, double osrSamplingRate);

signals:
    // true: a high run fired; false: a low run.
    void applyVHold(bool high);

private:
    // Under the lock.
    void recomputeLimits();
    // One channel of one instant; a command is sent without the lock.
    void count(std::unique_lock<std::mutex> &guard, int channel, float x);

    mutable std::mutex lock;
    float highThreshold;
    double highDuration;
    float lowThreshold;
    double lowDuration;
    double samplesPerMs;
    int lowLimit = 0;
    int highLimit = 0;
    std::vector<int> highCounters;
    std::vector<int> lowCounters;
};
