#pragma once

#include "common/analysis/EventDetectionResult.h"
#include "common/analysis/RealTimeAnalyzer.h"

#include <QObject>

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// Finds events in one current channel: an event starts when the signal goes
// beyond the first threshold (below it for negative pulses) and ends when it
// comes back over the second; two thresholds give the detector a hysteresis.
// Events whose duration lies outside [minimum, maximum] are discarded: they are
// taken back from the count, but their inter-event times stay counted.
//
// Times are sample counts over the rate, their differences taken on the counts:
// a float time base would lose whole samples after a minute at 200 kHz.
//
// The analysis lock guards the result and the settings: the worker holds it
// for each batch, the GUI thread for every setting change and every read.
class EventDetectionAnalysis : public QObject, public RealTimeAnalyzer<EventDetectionResult>
{
    Q_OBJECT

public:
    // Together the two histograms must stay below this many bins: each spans
    // 1.1 x the upper duration limit on both sides of zero.
    static constexpr qint64 MaxHistogramBins = qint64(1) << 24;

    EventDetectionAnalysis(int channelsCount, int channel, float firstThreshold, float secondThreshold,
                           bool negativePulse, float dwellBinMs, double minDurationMs, double maxDurationMs,
                           float interEventBinMs);

    // Bins of both histograms for these settings (what the constructor would allocate).
    static qint64 histogramBins(double maxDurationMs, float dwellBinMs, float interEventBinMs);
    // A detector, or nullptr with a critical log when its histograms would exceed MaxHistogramBins.
    static EventDetectionAnalysis *create(int channelsCount, int channel, float firstThreshold,
                                          float secondThreshold, bool negativePulse, float dwellBinMs,
                                          double minDurationMs, double maxDurationMs, float interEventBinMs);

    void analyze(DataWrapper *instant) override;
    // The whole batch under one lock; a batch whose instants lack the channel is skipped.
    void analyzeBuffer(std::vector<DataWrapper *> *batch) override;
    QString getName() override;

    // Restarts the statistics; the averages keep their values until the next
    // event and the point list keeps growing for as long as the detector lives.
    void reset();
    // Resets too: counts and times of two rates do not mix.
    void frequencyChanged(double rate);
    // An event in progress continues under the new thresholds.
    void setThresholds(float first, float second, bool negativePulse);

    // What a view shows, copied under the lock.
    struct Snapshot
    {
        double avgInterEventTime = 0.0;
        double avgDwellTime = 0.0;
        quint64 eventsCount = 0;
        // The latest points only, oldest first.
        std::vector<std::pair<double, double>> points;
    };
    Snapshot snapshot(std::size_t maxPoints);
    // The dwell histogram's bins from 0 up, copied under the lock.
    std::vector<qint64> nonNegativeDwellCounts();
    // Histograms are replaced only by reset() and frequencyChanged(), on the
    // thread that calls them (the GUI thread): that thread may use this
    // pointer until it calls either; the histogram locks its own counts.
    Histogram *dwellHistogram();

    double getSamplingRate();
    float getDwellBin() const { return dwellBin; }
    double getMinDuration() const { return minDuration; }
    double getMaxDuration() const { return maxDuration; }

private:
    void step(float value);
    void resetLocked(std::unique_ptr<Histogram> &oldDwell, std::unique_ptr<Histogram> &oldInterEvent);

    float firstThreshold;
    float secondThreshold;
    bool negativePulse;
    double samplingRate = 200000.0;
    bool inEvent = false;
    // Instants since the last reset; instant k is at k / rate seconds.
    qint64 sampleCounter = 0;
    double interEventSum = 0.0;
    // Inter-event times summed since the last reset (discarded events included).
    quint64 interEventCount = 0;
    quint64 eventCounter = 0;
    qint64 lastEndSample = 0;
    double dwellSum = 0.0;
    qint64 startSample = 0;
    float dwellBin;
    float interEventBin;
    // The histograms' span, ms.
    float histogramMaximum;
    // Seconds.
    double minDuration;
    double maxDuration;
    double amplitudeSum = 0.0;
    qint64 amplitudeCount = 0;
    bool skipLogged = false;
    std::mutex lock;
};
