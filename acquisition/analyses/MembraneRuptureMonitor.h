#pragma once

#include "acquisition/analyses/Nothingness.h"
#include "acquisition/config/Config.h"
#include "common/analysis/RealTimeAnalyzer.h"

#include <QObject>
#include <QVector>

#include <mutex>
#include <vector>

// Finds a channel whose current stays saturated (beyond 32765/32768 of the
// range, either way) for longer than a minimum duration and asks the view to
// switch it off: the longest such run wins, high runs before low ones, the
// lower channel on a tie. After each detection every channel starts again from
// -minRun, so the next one needs twice the duration.
//
// Threads: analyzeBuffer() on the feed's worker under the analysis lock,
// released while a switch-off waits for the GUI thread; range and rate changes
// take the lock on the GUI thread.
class MembraneRuptureMonitor : public QObject, public RealTimeAnalyzer<Nothingness>
{
    Q_OBJECT

public:
    MembraneRuptureMonitor(double minDurationMs, CurrentRange_t range, double samplingRate, int channels);

    void analyzeBuffer(std::vector<DataWrapper *> *batch) override;
    void analyze(DataWrapper *) override {}
    QString getName() override;

    // New thresholds; every run starts again from 0.
    void setCurrentRange(CurrentRange_t range);
    void setMinDuration(double ms);

    float getUpperThreshold() const;
    float getLowerThreshold() const;
    int getMinRun() const;
    QVector<int> getHighRuns() const;
    QVector<int> getLowRuns() const;

public slots:
    // The runs go on.
    void onSamplingRateChanged(double baseSamplingRate, double osrSamplingRate);

signals:
    // 0-based.
    void switchOff(int channelIndex);

private:
    // Under the lock.
    void setThresholds(const CurrentRange_t &range);
    void recomputeMinRun();
    // The channel with the longest run above minRun (the lower one on a tie).
    int longest(const std::vector<int> &runs) const;

    mutable std::mutex lock;
    float upperThreshold = 0.0f;
    float lowerThreshold = 0.0f;
    double minDuration;
    double samplesPerMs;
    int minRun = 0;
    std::vector<int> highRun;
    std::vector<int> lowRun;
    std::vector<double> values;
    // The worker's: a narrow batch is said once.
    bool narrowLogged = false;
};
