#pragma once

#include "common/analysis/IvResult.h"
#include "common/analysis/RealTimeAnalyzer.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <vector>

// The current-voltage relation of one current channel while a protocol steps
// the applied voltage. The stream is cut into plateaus of one whole-millivolt
// voltage (and into chunks of 4096 samples on a long plateau); the region of
// interest of each, a window in percent of its length, goes into the ring of
// the 4096 most recent samples of that voltage (per sweep direction while
// hysteresis is on). A fit through the rings' means gives the conductance,
// the current offset and the reversal potential.
//
// Threads: the feed's worker runs analyze(); everything else runs on the
// thread the analysis lives on (the GUI). The lock guards the result and the
// region of interest; the plateau being collected is the worker's alone.
class IvAnalysis : public QObject, public RealTimeAnalyzer<IvResult>
{
    Q_OBJECT

public:
    static constexpr std::size_t PlateauChunk = 4096;
    // At most one region-of-interest plot per window.
    static constexpr qint64 RoiPlotWindowMs = 500;
    // Offline, the plots sent over one run: a constant voltage over an hour
    // would otherwise send the whole range again as plots.
    static constexpr int MaxRoiPlots = 10000;
    // Monotonic milliseconds.
    using Clock = std::function<qint64()>;

    // lastChannel is kept for the views; channel is the current channel analysed.
    IvAnalysis(int lastChannel, int channel, double roiStartPercent, double roiEndPercent);

    void analyze(DataWrapper *instant) override;
    // Files one finished plateau (or chunk) under its voltage and direction.
    void analyzeFixedVoltageBuffer(double voltage, std::vector<double> *plateau, int direction);
    QString getName() override;

    // Replaces the clock of the plot window; set before the analysis is fed.
    void setClock(Clock clock);
    // Offline (a recorded range read once, set before the feed): every closed
    // plateau that draws a trace (two samples or more) is sent as a plot, the
    // first MaxRoiPlots of them, with no window.
    void setOffline(bool offline);
    bool isOffline() const { return offline.load(); }
    // Once the feed has ended: plots and files the plateau still being
    // collected, as rising whatever the hysteresis.
    void analyzeLastBuffer();

    int getLastChannel() const { return lastChannel; }
    bool isHysteresisActive() const { return hysteresis.load(); }

    // Copies taken under the lock, for views and exports.
    struct RingStatistics
    {
        double voltage;
        double mean;
        double stdDev;
    };
    // Every voltage of the direction whose ring holds samples, ascending.
    std::vector<RingStatistics> ringStatistics(int direction) const;
    struct Fit
    {
        std::vector<IvResult::Point> points;
        std::vector<IvResult::Point> fitLine;
        double conductance;
        double currentOffset;
        double reversalPotential;
        bool reversalValid;
    };
    Fit fit(int direction) const;
    // The ring of one voltage, in slot order (empty when there is none).
    std::vector<double> ring(int direction, double voltage) const;
    // Whether the direction holds an entry for the voltage (filled or not).
    bool hasVoltage(int direction, double voltage) const;

public slots:
    // Fits the voltages between the bounds (inclusive), for the rising sweep
    // and, with hysteresis, the falling one; then conductanceChanged().
    void calculateConductance(double lowVoltage, double highVoltage);
    // Plateaus filed from now on use this region of interest.
    void onUpdateSelection(double startPercent, double endPercent);
    void onHysteresisActive(bool active);

signals:
    // The samples of a plateau just finished, at most once per window.
    void updateRoiPlot(std::vector<double> plateau);
    // Emitted with the lock released: receivers may read the fit at once.
    void conductanceChanged();

private:
    // Closes the plateau being collected because the voltage becomes v.
    void flush(double v);
    void sendRoiPlot();
    void fitDirection(int direction, double low, double high);

    const int lastChannel;
    mutable std::mutex lock;
    // Region of interest as fractions in [0, 1] (under the lock).
    double roiStart;
    double roiEnd;
    std::atomic<bool> hysteresis{false};

    // Worker only.
    double lastVoltage = 0.0;
    std::vector<double> plateau;
    bool falling = false;

    // Next write index of each ring (under the lock).
    std::map<double, std::size_t> writePositions[2];

    Clock clock;
    // When the last region-of-interest plot went out (NoPlot before any).
    static constexpr qint64 NoPlot = std::numeric_limits<qint64>::min();
    std::atomic<qint64> roiPlotSentAt{NoPlot};
    std::atomic<bool> offline{false};
    // Worker only (offline).
    int roiPlotsSent = 0;
};
