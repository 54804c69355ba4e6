/*
 * Counts, per channel, consecutive samples beyond the saturation thresholds and emits switchOff
 * for the channel with the longest qualifying run. minRun is the minimum duration in samples and
 * is recomputed whenever the duration or the rate changes, while the thresholds follow the current
 * range. Every setter and getter takes the same mutex as analyzeBuffer, so the GUI thread never
 * sees a half-done update.
 */
#include "acquisition/analyses/MembraneRuptureMonitor.h"

#include "common/analysis/BatchCarriesChannel.h"

#include <algorithm>
#include <cmath>

MembraneRuptureMonitor::MembraneRuptureMonitor(double minDurationMs, CurrentRange_t range, double samplingRate,
                                               int channels)
    : RealTimeAnalyzer(std::max(channels, 0), 0), minDuration(minDurationMs), samplesPerMs(samplingRate / 1000.0),
      highRun(std::size_t(channelsCount), 0), lowRun(std::size_t(channelsCount), 0),
      values(std::size_t(channelsCount), 0.0)
{
    result = new Nothingness();
    setThresholds(range);
    recomputeMinRun();
}

QString MembraneRuptureMonitor::getName()
{
    return QStringLiteral("Membrane Monitor");
}

// With range.max 200 the upper threshold is 200 × 32765 / 32768 ≈ 199.98, and the lower one is its
// negative.
void MembraneRuptureMonitor::setThresholds(const CurrentRange_t &range)
{
    // 32765, not 32767: a code or two below full scale already counts.
    upperThreshold = 32765.0f * range.max / 32768.0f;
    lowerThreshold = -32765.0f * range.max / 32768.0f;
}

void MembraneRuptureMonitor::recomputeMinRun()
{
    // Rounds half up: 300 ms at 1.25 samples per ms gives floor(375.5) = 375 samples.
    minRun = int(std::floor(minDuration * samplesPerMs + 0.5));
}

void MembraneRuptureMonitor::setCurrentRange(CurrentRange_t range)
{
    std::lock_guard<std::mutex> guard(lock);
    setThresholds(range);
    std::fill(highRun.begin(), highRun.end(), 0);
    std::fill(lowRun.begin(), lowRun.end(), 0);
}

void MembraneRuptureMonitor::setMinDuration(double ms)
{
    std::lock_guard<std::mutex> guard(lock);
    minDuration = ms;
    recomputeMinRun();
}

void MembraneRuptureMonitor::onSamplingRateChanged(double, double osrSamplingRate)
{
    std::lock_guard<std::mutex> guard(lock);
    samplesPerMs = osrSamplingRate / 1000.0;
    recomputeMinRun();
}

float MembraneRuptureMonitor::getUpperThreshold() const
{
    std::lock_guard<std::mutex> guard(lock);
    return upperThreshold;
}

float MembraneRuptureMonitor::getLowerThreshold() const
{
    std::lock_guard<std::mutex> guard(lock);
    return lowerThreshold;
}

int MembraneRuptureMonitor::getMinRun() const
{
    std::lock_guard<std::mutex> guard(lock);
    return minRun;
}

QVector<int> MembraneRuptureMonitor::getHighRuns() const
{
    std::lock_guard<std::mutex> guard(lock);
    return QVector<int>(highRun.begin(), highRun.end());
}

QVector<int> MembraneRuptureMonitor::getLowRuns() const
{
    std::lock_guard<std::mutex> guard(lock);
    return QVector<int>(lowRun.begin(), lowRun.end());
}

int MembraneRuptureMonitor::longest(const std::vector<int> &runs) const
{
    int best = -1;
    for (int j = 0; j < int(runs.size()); ++j) {
        // Strict > keeps the first index when runs are equal. A channel must also be above minRun,
        // and -1 comes back when no channel is.
        if (runs[std::size_t(j)] > minRun && (best < 0 || runs[std::size_t(j)] > runs[std::size_t(best)]))
            best = j;
    }
    return best;
}

void MembraneRuptureMonitor::analyzeBuffer(std::vector<DataWrapper *> *batch)
{
    // Packets narrower than the device (a protocol switch) are not read
    // beyond their values: such a batch is left out.
    if (channelsCount > 0 && !utils::batchCarriesChannel(*batch, channelsCount - 1, getName(), narrowLogged))
        return;
    std::unique_lock<std::mutex> guard(lock);
    const int channels = channelsCount;
    for (const DataWrapper *instant : *batch) {
        bool high = false;
        bool low = false;
        for (int j = 0; j < channels; ++j) {
            const std::size_t i = std::size_t(j);
            const float v = instant->getValue(j);
            values[i] = v;
            // Post-increment compares the old count. With minRun 375 the flag is raised on the
            // 377th consecutive sample beyond the threshold, and any sample inside the threshold
            // restarts the count at 0.
            if (v > upperThreshold)
                high |= highRun[i]++ > minRun;
            else
                highRun[i] = 0;
            if (v < lowerThreshold)
                low |= lowRun[i]++ > minRun;
            else
                lowRun[i] = 0;
        }
        if (!high && !low)
            continue;
        // A high detection wins even when a low run is longer.
        const int channel = high ? longest(highRun) : longest(lowRun);
        // From -375 a run needs 752 samples before it exceeds 375 again, unless a sample inside
        // the thresholds sets it back to 0 first.
        std::fill(highRun.begin(), highRun.end(), -minRun);
        std::fill(lowRun.begin(), lowRun.end(), -minRun);
        // Unlocking before the emit lets GUI-thread calls that take the lock, such as
        // setCurrentRange, go ahead while the worker waits for the switch-off. Otherwise the two
        // threads would wait on each other.
        guard.unlock();
        emit switchOff(channel);
        guard.lock();
    }
}
