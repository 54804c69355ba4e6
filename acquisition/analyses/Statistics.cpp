/*
 * Computes the mean and population standard deviation of one batch of a current channel, or of the
 * applied voltage through accumulate's voltage flag, and raises saturating() once per saturation
 * episode. The worker calls analyzeBuffer, which snapshots the channel and range under the lock,
 * makes its pass without the lock and writes the record under it again. The GUI thread uses
 * setChannel, setRange and resultCopy under that same lock. Only the single-shot re-arm timer
 * clears the saturated flag, and the saturating signal is what starts that timer.
 */
#include "acquisition/analyses/Statistics.h"

#include "common/analysis/Moments.h"

Statistics::Statistics(unsigned int channelsCount, double samplingRate, CurrentRange_t range)
    : RealTimeAnalyzer(int(channelsCount), 0), channelsTotal(channelsCount), samplingRate(samplingRate),
      range(range)
{
    // Single-shot, so that each saturation episode clears once, RearmMs after the signal that
    // started it.
    rearm.setSingleShot(true);
    rearm.setInterval(RearmMs);
    // Emitted on the worker: the timer starts on its own thread.
    connect(this, &Statistics::saturating, &rearm, [this] { rearm.start(); });
    connect(&rearm, &QTimer::timeout, this, &Statistics::onExitSaturation);
}

Statistics::~Statistics()
{
    // The record is a member: the template must not delete it.
    result = nullptr;
}

QString Statistics::getName()
{
    return QStringLiteral("Statistics");
}

void Statistics::accumulate(const std::vector<DataWrapper *> &batch, bool voltage)
{
    // An empty batch leaves the previous record and result untouched, and it keeps n from being
    // zero below.
    if (batch.empty())
        return;
    // These are copies taken under the lock, so a concurrent setChannel or setRange cannot change
    // them partway through the pass.
    int channel;
    float limit;
    {
        std::lock_guard<std::mutex> guard(lock);
        channel = channelIndex;
        limit = range.max;
    }
    // Packets that lack the channel (none when the device has no current
    // channel) carry nothing to measure.
    if (!voltage) {
        // A single packet lacking the channel drops the whole batch, and a negative channel index
        // drops every current batch.
        for (const DataWrapper *instant : batch) {
            if (channel < 0 || channel >= instant->getCurrentChannelsCount())
                return;
        }
    }
    double sum = 0.0, squares = 0.0, vcSum = 0.0;
    for (const DataWrapper *instant : batch) {
        const float x = voltage ? instant->getVc() : instant->getValue(channel);
        // The load skips the atomic exchange on ordinary samples, and the exchange lets just one
        // sample set the flag. With limit 200 and samples 150, 210, 250, only 210 emits.
        if ((x >= limit || x <= -limit) && !saturated.load() && !saturated.exchange(true))
            emit saturating();
        sum += double(x);
        squares += double(x) * double(x);
        // Summed in both modes but used only when the current is analysed.
        vcSum += double(instant->getVc());
    }
    const double n = double(batch.size());
    const double mean = sum / n;
    std::lock_guard<std::mutex> guard(lock);
    instants = int(batch.size());
    record.mean = mean;
    record.stdDev = utils::stdDevFromSums(sum, squares, n);
    record.currentMean = voltage ? 0.0 : mean;
    record.vcMean = voltage ? mean : vcSum / n;
    // From the first batch on, result points at the member record, so resultCopy stops returning
    // false.
    result = &record;
}

void Statistics::analyzeBuffer(std::vector<DataWrapper *> *batch)
{
    accumulate(*batch, false);
}

bool Statistics::resultCopy(StaStatistics_t *out) const
{
    std::lock_guard<std::mutex> guard(lock);
    if (!result)
        return false;
    *out = *result;
    return true;
}

void Statistics::setChannel(int channel)
{
    std::lock_guard<std::mutex> guard(lock);
    channelIndex = channel;
}

void Statistics::setRange(CurrentRange_t r)
{
    std::lock_guard<std::mutex> guard(lock);
    range = r;
    // Also stamps the record, so the next copy carries the new unit even before another batch
    // arrives.
    record.range = r;
}

void Statistics::onSamplingRateChanged(double, double osrSamplingRate)
{
    samplingRate = osrSamplingRate;
}

void Statistics::onExitSaturation()
{
    // Once cleared, the next sample at the limit emits saturating() again.
    saturated.store(false);
}
