#pragma once

#include "acquisition/device/simulator/SimulatedRandom.h"

#include <QVector>
#include <QtGlobal>

#include <vector>

// What a nanopore amplifier's channel sees: an open pore whose conductance
// rectifies slightly, I = G·V·(1 + r·V), and translocations that block a
// share of that current for a while. The share is the same at any voltage, so
// a blockade is as deep, in current, as the voltage drives the open pore.
class ModelPore
{
public:
    struct Parameters {
        QVector<double> conductance{1e-9};  // S per channel, the last one repeating
        double rectification = 0.0;         // per V
        double eventsPerSecond = 20.0;
        double eventSeconds = 1e-3;         // mean blockade length
        double depthMin = 0.3;              // blocked share of the open-pore current
        double depthMax = 0.8;
    };

    explicit ModelPore(int channels = 0);
    void setParameters(const Parameters &p);
    const Parameters &parameters() const { return params; }
    void setRate(double samplesPerSecond);
    void reset();

    void prepare(double mv) { volts = mv * 1e-3; }
    // The channel's current at this instant, in pA.
    double current(int c, qint64 instant, SimulatedRandom &random)
    {
        const size_t i = size_t(c);
        if (instant >= nextChange[i])
            advanceEvents(i, instant, random);
        const double open = g[i] * volts * (1.0 + params.rectification * volts);
        return (blocked[i] ? open * (1.0 - depth[i]) : open) * 1e12;
    }
    bool isBlocked(int c) const { return blocked[size_t(c)] != 0; }

private:
    void advanceEvents(size_t c, qint64 instant, SimulatedRandom &random);
    qint64 exponential(double meanSeconds, SimulatedRandom &random) const;

    Parameters params;
    double samplesPerSecond = 1000.0;
    double volts = 0.0;
    std::vector<double> g;
    std::vector<qint64> nextChange;
    std::vector<char> blocked;
    std::vector<char> scheduled;
    std::vector<double> depth;
};
