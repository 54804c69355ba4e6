/*
 * Simulates a patch-clamped cell per channel. Each channel has a membrane voltage, a seal
 * conductance and a whole-cell flag. derive turns the parameters and the sample period into a time
 * constant and a steady-state divider. prepare, called once per sample, reduces the command
 * voltage over that sample to a pair (alpha, beta), so that the voltage at the end is alpha + beta
 * times the voltage at the start. It does this exactly, even when the command ramps or bends
 * within the sample. reset restores every channel to rest.
 */
#include "acquisition/device/simulator/ModelCell.h"

#include "acquisition/device/simulator/ProtocolPlayer.h"

#include <algorithm>
#include <cmath>

namespace {
// A resistance as a conductance; an infinite one leaks nothing.
double conductance(double ohms)
{
    return std::isfinite(ohms) && ohms > 0 ? 1.0 / ohms : 0.0;
}
}

ModelCell::ModelCell(int channels)
    : vm(size_t(std::max(channels, 0))), sealG(vm.size()), whole(vm.size())
{
    // derive must run before reset, because reset copies the derived sealG0 into each channel.
    derive();
    reset();
}

void ModelCell::setParameters(const Parameters &p)
{
    params = p;
    derive();
}

void ModelCell::setRate(double samplesPerSecond)
{
    if (samplesPerSecond > 0 && std::isfinite(samplesPerSecond)) {
        h = 1.0 / samplesPerSecond;
        derive();
    }
}

void ModelCell::derive()
{
    // ra is floored at 1e-3 ohm so that ga stays finite.
    ga = 1.0 / std::max(params.ra, 1e-3);
    const double gm = conductance(params.rm);
    // tau is cm over the total conductance, and kV and kE give the resting voltage as kV·V + kE;
    // eh is the decay over one sample.
    tau = std::max(params.cm, 0.0) / (ga + gm);
    kV = ga / (ga + gm);
    kE = gm * params.erev / (ga + gm);
    eh = tau > 0 ? std::exp(-h / tau) : 0.0;
    sealG0 = conductance(params.seal);
}

void ModelCell::reset()
{
    std::fill(vm.begin(), vm.end(), params.erev);
    std::fill(sealG.begin(), sealG.end(), sealG0);
    std::fill(whole.begin(), whole.end(), char(params.wholeCell));
    started = false;
}

void ModelCell::span(double seconds, double v, double s, double e, double *a, double *b) const
{
    // vm(t) - vinf(t) + kV·s·tau decays with tau, vinf(t) = kV·V(t) + kE.
    const double lag = kV * s * tau;
    *a = kV * (v + s * seconds) + kE - lag - (kV * v + kE - lag) * e;
    *b = e;
}

void ModelCell::prepare(ProtocolPlayer &player)
{
    volts = player.voltage() * 1e-3;
    // The pipette charges with the command: its charge over the last sample.
    pipetteAmps = started ? params.cp * (volts - lastVolts) / h : 0.0;
    lastVolts = volts;
    started = true;
    if (player.straight()) {
        span(h, volts, player.slope() * 1e-3, eh, &alpha, &beta);
        return;
    }
    // The command bends within this sample: one exact step per straight part.
    alpha = 0.0;
    beta = 1.0;
    for (const ProtocolPlayer::Span &p : player.spans()) {
        double a, b;
        span(p.seconds, p.mv * 1e-3, p.mvPerSecond * 1e-3, tau > 0 ? std::exp(-p.seconds / tau) : 0.0, &a, &b);
        // Parts are composed in order: after (a1, b1) and then (a2, b2), alpha = a2 + b2·a1 and
        // beta = b2·b1.
        alpha = a + b * alpha;
        beta *= b;
    }
}

void ModelCell::breakIn(int c)
{
    // Ignores channels that are out of range or already whole-cell, so repeated calls do not reset
    // vm.
    if (c < 0 || c >= channels() || whole[size_t(c)])
        return;
    whole[size_t(c)] = 1;
    vm[size_t(c)] = params.erev;
}

void ModelCell::loseSeal(int c, double ohms)
{
    // An infinite or non-positive resistance sets the seal conductance to zero.
    if (c >= 0 && c < channels())
        sealG[size_t(c)] = conductance(ohms);
}
