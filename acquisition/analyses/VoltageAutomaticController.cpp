/*
 * Emits applyVHold(true) when one channel stays above the high threshold, or applyVHold(false)
 * when it stays below the low threshold, for longer than a duration converted to samples. Each
 * setter of a duration or of the rate recomputes both sample limits under the lock. The
 * per-channel run counters persist between batches, so a run can span batch boundaries. count
 * releases the lock around each emit, so a directly connected slot can call the getters and
 * setters without blocking on the non-recursive mutex.
 */
#include "acquisition/analyses/VoltageAutomaticController.h"

#include <algorithm>
#include <cmath>

namespace {

// Samples of a duration, halves up.
int samplesOf(double ms, double samplesPerMs)
{
    // Example: 1.5 ms at 10 samples/ms gives floor(15.5) = 15, and 0.25 ms gives floor(3.0) = 3.
    return int(std::floor(ms * samplesPerMs + 0.5));
}

QVector<int> copyOf(const std::vector<int> &v)
{
    return QVector<int>(v.begin(), v.end());
}

} // namespace

VoltageAutomaticController::VoltageAutomaticController(int channel, double highThCurrent, double highThDuration,
                                                       double lowThCurrent, double lowThDuration,
                                                       double samplingRate, int channelsCount)
    : RealTimeAnalyzer(std::max(channelsCount, 0), channel), highThreshold(float(highThCurrent)),
      highDuration(highThDuration), lowThreshold(float(lowThCurrent)), lowDuration(lowThDuration),
      samplesPerMs(samplingRate / 1000.0), highCounters(std::size_t(this->channelsCount), 0),
      lowCounters(std::size_t(this->channelsCount), 0)
{
    result = new Nothingness();
    // The constructor runs before any worker exists, so it recomputes the limits without the lock.
    recomputeLimits();
}

QString VoltageAutomaticController::getName()
{
    return QStringLiteral("Voltage Controller");
}

void VoltageAutomaticController::recomputeLimits()
{
    // Every caller except the constructor holds the lock, because count reads both limits.
    lowLimit = samplesOf(lowDuration, samplesPerMs);
    highLimit = samplesOf(highDuration, samplesPerMs);
}

void VoltageAutomaticController::setChannel(int channel)
{
    std::lock_guard<std::mutex> guard(lock);
    channelIndex = channel;
}

void VoltageAutomaticController::setHighThCurrent(double current)
{
    std::lock_guard<std::mutex> guard(lock);
    highThreshold = float(current);
}

void VoltageAutomaticController::setLowThCurrent(double current)
{
    std::lock_guard<std::mutex> guard(lock);
    lowThreshold = float(current);
}

void VoltageAutomaticController::setHighThDuration(double ms)
{
    std::lock_guard<std::mutex> guard(lock);
    highDuration = ms;
    recomputeLimits();
}

void VoltageAutomaticController::setLowThDuration(double ms)
{
    std::lock_guard<std::mutex> guard(lock);
    lowDuration = ms;
    recomputeLimits();
}

void VoltageAutomaticController::onSamplingRateChanged(double, double osrSamplingRate)
{
    std::lock_guard<std::mutex> guard(lock);
    samplesPerMs = osrSamplingRate / 1000.0;
    recomputeLimits();
}

int VoltageAutomaticController::getChannel() const
{
    std::lock_guard<std::mutex> guard(lock);
    return channelIndex;
}

int VoltageAutomaticController::getHighLimit() const
{
    std::lock_guard<std::mutex> guard(lock);
    return highLimit;
}

int VoltageAutomaticController::getLowLimit() const
{
    std::lock_guard<std::mutex> guard(lock);
    return lowLimit;
}

float VoltageAutomaticController::getHighThreshold() const
{
    std::lock_guard<std::mutex> guard(lock);
    return highThreshold;
}

float VoltageAutomaticController::getLowThreshold() const
{
    std::lock_guard<std::mutex> guard(lock);
    return lowThreshold;
}

QVector<int> VoltageAutomaticController::getHighCounters() const
{
    std::lock_guard<std::mutex> guard(lock);
    return copyOf(highCounters);
}

QVector<int> VoltageAutomaticController::getLowCounters() const
{
    std::lock_guard<std::mutex> guard(lock);
    return copyOf(lowCounters);
}

void VoltageAutomaticController::count(std::unique_lock<std::mutex> &guard, int channel, float x)
{
    const std::size_t c = std::size_t(channel);
    if (x > highThreshold) {
        // run is the count before this sample, so with highLimit 15 the 17th consecutive sample
        // above the threshold is the one that emits and resets the run.
        const int run = highCounters[c]++;
        if (run > highLimit) {
            highCounters[c] = 0;
            // Unlocked so that a slot connected directly can take the lock without deadlocking.
            guard.unlock();
            emit applyVHold(true);
            guard.lock();
        }
    } else {
        // A single sample at or below the threshold restarts the run.
        highCounters[c] = 0;
    }
    // Tested independently of the high run, with its own counter and limit.
    if (x < lowThreshold) {
        const int run = lowCounters[c]++;
        if (run > lowLimit) {
            lowCounters[c] = 0;
            guard.unlock();
            emit applyVHold(false);
            guard.lock();
        }
    } else {
        lowCounters[c] = 0;
    }
}

void VoltageAutomaticController::analyzeBuffer(std::vector<DataWrapper *> *batch)
{
    // Channels at or beyond the count (none at all on a device without a
    // current channel) and beyond what the packets carry are not read.
    int width = channelsCount;
    // The narrowest packet bounds every channel read. An empty batch keeps channelsCount but reads
    // nothing.
    for (const DataWrapper *instant : *batch)
        width = std::min(width, instant->getCurrentChannelsCount());

    std::unique_lock<std::mutex> guard(lock);
    for (const DataWrapper *instant : *batch) {
        // Read per instant: the view may change it while a command waits.
        const int watched = channelIndex;
        // A negative index watches all channels. A non-negative one watches just that channel, and
        // is skipped when it lies beyond width, e.g. index 3 when packets carry 2.
        if (watched >= 0) {
            if (watched < width)
                count(guard, watched, instant->getValue(watched));
            continue;
        }
        for (int c = 0; c < width; ++c)
            count(guard, c, instant->getValue(c));
    }
}
