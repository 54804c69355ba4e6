/*
 * Simulates each nanopore channel's current. setParameters gives every channel a conductance,
 * prepare sets the voltage shared by all channels for an instant, and current() calls
 * advanceEvents whenever the instant reaches that channel's nextChange. advanceEvents alternates
 * an open wait (mean 1/eventsPerSecond) with a blockade (mean eventSeconds, with a depth between
 * depthMin and depthMax). reset clears every channel, so its first call only schedules an open
 * wait.
 */
#include "acquisition/device/simulator/ModelPore.h"

#include <algorithm>
#include <cmath>
#include <limits>

ModelPore::ModelPore(int channels)
    : g(size_t(std::max(channels, 0))), nextChange(g.size()), blocked(g.size()), scheduled(g.size()),
      depth(g.size())
{
    setParameters(params);
}

void ModelPore::setParameters(const Parameters &p)
{
    params = p;
    // Channels beyond the list take its last conductance (a list holding only 1 nS gives every
    // channel 1 nS); an empty list gives 0 S.
    for (size_t c = 0; c < g.size(); ++c)
        g[c] = p.conductance.isEmpty() ? 0.0 : p.conductance.value(int(c), p.conductance.last());
    reset();
}

void ModelPore::setRate(double r)
{
    if (r > 0 && std::isfinite(r))
        samplesPerSecond = r;
}

void ModelPore::reset()
{
    std::fill(nextChange.begin(), nextChange.end(), qint64(0));
    std::fill(blocked.begin(), blocked.end(), char(0));
    std::fill(scheduled.begin(), scheduled.end(), char(0));
}

qint64 ModelPore::exponential(double meanSeconds, SimulatedRandom &random) const
{
    // Draws an exponential wait in samples from one uniform value. The cap keeps the cast within
    // qint64, and the +1 makes each wait at least one sample. Example: a 1 ms mean at 1000
    // samples/s with a draw of 0.5 gives 0.69, hence 1.
    const double samples = -std::log(1.0 - random.uniform()) * meanSeconds * samplesPerSecond;
    return qint64(std::min(samples, 1e15)) + 1;
}

void ModelPore::advanceEvents(size_t c, qint64 instant, SimulatedRandom &random)
{
    if (!(params.eventsPerSecond > 0)) {
        blocked[c] = 0;
        nextChange[c] = std::numeric_limits<qint64>::max();
        return;
    }
    if (blocked[c] || !scheduled[c]) {
        // Open until the next translocation.
        blocked[c] = 0;
        scheduled[c] = 1;
        nextChange[c] = instant + exponential(1.0 / params.eventsPerSecond, random);
        return;
    }
    blocked[c] = 1;
    depth[c] = params.depthMin + (params.depthMax - params.depthMin) * random.uniform();
    nextChange[c] = instant + exponential(params.eventSeconds, random);
}
