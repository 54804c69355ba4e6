#pragma once

#include "acquisition/config/Config.h"
#include "common/analysis/RealTimeAnalyzer.h"

#include <QObject>
#include <QPair>

#include <mutex>
#include <vector>

// Per current channel: the capacitance in pF (first) and the resistance in
// GOhm (second). A resistance of -1: the last test-pulse batch held no
// accepted pulse.
using RCTable = std::vector<QPair<double, double>>;

// Capacitance from the current a triangular voltage wave drives, resistance
// from the current steps of a bipolar test pulse, for every current channel.
// Each batch is read on its own: the cycles are recognised in the applied
// voltage (exact equality of levels) and the currents averaged over their
// flat or linear parts. Alternate asks the view to switch the protocol after
// every batch and evaluates each batch by what it really holds.
//
// Threads: analyzeBuffer() on the feed's worker, which holds the analysis lock
// while it evaluates and asks for protocol switches without it; everything
// else on the GUI thread, the setters and reads under the lock.
class RCEstimation : public QObject, public RealTimeAnalyzer<RCTable>
{
    Q_OBJECT

public:
    enum Type { TriangularWave = 0, SealTest = 1, Alternate = 2 };

    RCEstimation(CurrentRange_t range, double samplingRate, Type type);

    // Before the feed: the channels evaluated (the result is resized, keeping
    // its values when the size matches) and the first protocol expected.
    void init(int channels);
    void setVStep(double amplitude);
    // 0 to 100 (truncated); anything else throws "wrong parameter".
    void setDiscardPercentage(double percent);

    void analyzeBuffer(std::vector<DataWrapper *> *batch) override;
    // Whole batches only.
    void analyze(DataWrapper *) override {}
    void finishConsuming() override;
    QString getName() override;

    RCTable resultCopy() const;
    Type getType() const { return type; }
    int getWaveMargin() const { return waveMargin; }
    int getPulseMargin() const { return pulseMargin; }
    int getDiscardPercentage() const;
    float getVStep() const;

public slots:
    void setRange(CurrentRange_t range);

signals:
    void applyVHold();
    void applyTriangular();
    void applySealTest();

private:
    // Under the lock. Which waveform the batch holds decides the evaluation;
    // true when one was made.
    bool checkProtocol(const std::vector<DataWrapper *> &batch, int channels, RCTable &table);
    void calcR(const std::vector<DataWrapper *> &batch, int channels, RCTable &table);
    void calcC(const std::vector<DataWrapper *> &batch, int channels, RCTable &table);
    // The channels every instant of the batch carries, at most the channel count.
    int channelsIn(const std::vector<DataWrapper *> &batch) const;

    mutable std::mutex lock;
    CurrentRange_t range;
    double samplingRate;
    int alternation = 0;
    float amplitude = 0.0f;
    Type type;
    int waveMargin;
    int pulseMargin;
    int discardPercentage = 10;
};
