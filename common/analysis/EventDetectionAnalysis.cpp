/*
 * Runs a two-threshold event detector over one current channel and builds up its counts, averages,
 * histograms and amplitude-dwell points in the result object. create() checks the histogram size
 * before building the detector. analyze and analyzeBuffer then pass each value to step() under the
 * lock, while the GUI thread changes thresholds, resets or reads copies through the other locked
 * methods. reset() and frequencyChanged() put in fresh histograms and delete the old ones after
 * the lock is released.
 */
#include "common/analysis/EventDetectionAnalysis.h"

#include "common/analysis/BatchCarriesChannel.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace {

// Bins of Histogram(maximum, width), or 0 when it would have none.
qint64 binsOf(float maximum, float width)
{
    // Example: a maximum of 100 ms and a width of 0.1 ms give a quotient of 1100 and 2201 bins. A
    // width that is not positive or is NaN, or an infinite quotient, gives 0.
    const float quotient = float(double(maximum) * 1.1) / width;
    if (!(width > 0.0f) || !std::isfinite(quotient))
        return 0;
    const long long c = std::llround(quotient);
    return c < 0 ? 0 : 2 * qint64(c) + 1;
}

} // namespace

EventDetectionAnalysis::EventDetectionAnalysis(int channelsCount, int channel, float firstThreshold,
                                               float secondThreshold, bool negativePulse, float dwellBinMs,
                                               double minDurationMs, double maxDurationMs,
                                               float interEventBinMs)
    : RealTimeAnalyzer(channelsCount, channel),
      firstThreshold(firstThreshold),
      secondThreshold(secondThreshold),
      negativePulse(negativePulse),
      dwellBin(dwellBinMs),
      interEventBin(interEventBinMs),
      histogramMaximum(float(maxDurationMs)),
      minDuration(minDurationMs / 1000.0),
      maxDuration(maxDurationMs / 1000.0)
{
    result = new EventDetectionResult;
    result->dwellHistogram = new Histogram(histogramMaximum, dwellBin);
    result->interEventHistogram = new Histogram(histogramMaximum, interEventBin);
    result->amplitudeDwellPoints = new std::vector<std::pair<double, double>>;
}

qint64 EventDetectionAnalysis::histogramBins(double maxDurationMs, float dwellBinMs, float interEventBinMs)
{
    return binsOf(float(maxDurationMs), dwellBinMs) + binsOf(float(maxDurationMs), interEventBinMs);
}

EventDetectionAnalysis *EventDetectionAnalysis::create(int channelsCount, int channel, float firstThreshold,
                                                       float secondThreshold, bool negativePulse,
                                                       float dwellBinMs, double minDurationMs,
                                                       double maxDurationMs, float interEventBinMs)
{
    // The size is checked before anything is allocated, so an oversized request never reaches the
    // Histogram constructors.
    const qint64 bins = histogramBins(maxDurationMs, dwellBinMs, interEventBinMs);
    if (bins > MaxHistogramBins) {
        qCritical().noquote() << "Event detection not started: its histograms would need" << bins
                              << "bins, more than" << MaxHistogramBins
                              << "(raise the histogram bin or lower the upper duration limit)";
        return nullptr;
    }
    return new EventDetectionAnalysis(channelsCount, channel, firstThreshold, secondThreshold, negativePulse,
                                      dwellBinMs, minDurationMs, maxDurationMs, interEventBinMs);
}

QString EventDetectionAnalysis::getName()
{
    return QStringLiteral("Event Detection");
}

void EventDetectionAnalysis::analyze(DataWrapper *instant)
{
    std::lock_guard<std::mutex> guard(lock);
    // A single instant that lacks the channel is skipped without a word, unlike analyzeBuffer,
    // which logs once.
    if (instant->getCurrentChannelsCount() > channelIndex)
        step(instant->getValue(channelIndex));
}

void EventDetectionAnalysis::analyzeBuffer(std::vector<DataWrapper *> *batch)
{
    std::lock_guard<std::mutex> guard(lock);
    if (!utils::batchCarriesChannel(*batch, channelIndex, getName(), skipLogged))
        return;
    for (const DataWrapper *instant : *batch)
        step(instant->getValue(channelIndex));
}

void EventDetectionAnalysis::step(float v)
{
    // Incremented before use, so the first instant after a reset is sample 1.
    const qint64 k = ++sampleCounter;
    const bool beyondFirst = negativePulse ? v < firstThreshold : v > firstThreshold;
    if (!inEvent && beyondFirst) {
        inEvent = true;
        ++eventCounter;
        startSample = k;
        // Measured from the last event's end, or from the reset when no event has ended yet. At
        // 200 kHz, a start at sample 40000 after a reset gives 0.2 s, binned as 200 ms.
        const double interEvent = double(k - lastEndSample) / samplingRate;
        interEventSum += interEvent;
        ++interEventCount;
        result->avgInterEventTime = interEventSum / double(interEventCount);
        result->interEventHistogram->increment(float(interEvent * 1000.0));
    } else if (inEvent && (negativePulse ? v > secondThreshold : v < secondThreshold)) {
        inEvent = false;
        lastEndSample = k;
        // Example: a start at sample 1000 and an end at 1200 at 200 kHz give 200 samples, which is
        // 1 ms.
        const double dwell = double(k - startSample) / samplingRate;
        if (minDuration <= dwell && dwell <= maxDuration) {
            dwellSum += dwell;
            result->dwellHistogram->increment(float(dwell * 1000.0));
            // Here eventCounter holds only the accepted events and the one just closing, since
            // discarded events were taken back.
            result->avgDwellTime = dwellSum / double(eventCounter);
            // The mean amplitude covers the samples from the start instant up to the end instant,
            // without the end instant. The start sample is always counted, so the count is at
            // least 1.
            result->amplitudeDwellPoints->emplace_back(amplitudeSum / double(amplitudeCount), dwell * 1000.0);
        } else {
            --eventCounter;
        }
        amplitudeSum = 0.0;
        amplitudeCount = 0;
    }
    // The shown count includes an event still in progress.
    result->eventsCount = eventCounter;
    if (inEvent) {
        amplitudeSum += v;
        ++amplitudeCount;
    }
}

void EventDetectionAnalysis::reset()
{
    // Declared before the guard, so they are destroyed after the guard unlocks, and the old
    // histograms are deleted outside the lock.
    std::unique_ptr<Histogram> oldDwell, oldInterEvent;
    std::lock_guard<std::mutex> guard(lock);
    resetLocked(oldDwell, oldInterEvent);
}

void EventDetectionAnalysis::frequencyChanged(double rate)
{
    std::unique_ptr<Histogram> oldDwell, oldInterEvent;
    std::lock_guard<std::mutex> guard(lock);
    samplingRate = rate;
    resetLocked(oldDwell, oldInterEvent);
}

void EventDetectionAnalysis::resetLocked(std::unique_ptr<Histogram> &oldDwell,
                                         std::unique_ptr<Histogram> &oldInterEvent)
{
    // startSample is left as it is, because the next event start sets it before any event end
    // reads it.
    sampleCounter = 0;
    interEventSum = 0.0;
    interEventCount = 0;
    eventCounter = 0;
    lastEndSample = 0;
    dwellSum = 0.0;
    inEvent = false;
    amplitudeSum = 0.0;
    amplitudeCount = 0;
    // The old histograms go once the caller has released the lock.
    oldDwell.reset(result->dwellHistogram);
    oldInterEvent.reset(result->interEventHistogram);
    result->dwellHistogram = new Histogram(histogramMaximum, dwellBin);
    result->interEventHistogram = new Histogram(histogramMaximum, interEventBin);
}

void EventDetectionAnalysis::setThresholds(float first, float second, bool negative)
{
    std::lock_guard<std::mutex> guard(lock);
    firstThreshold = first;
    secondThreshold = second;
    negativePulse = negative;
}

EventDetectionAnalysis::Snapshot EventDetectionAnalysis::snapshot(std::size_t maxPoints)
{
    Snapshot copy;
    std::lock_guard<std::mutex> guard(lock);
    copy.avgInterEventTime = result->avgInterEventTime;
    copy.avgDwellTime = result->avgDwellTime;
    copy.eventsCount = result->eventsCount;
    const std::vector<std::pair<double, double>> &points = *result->amplitudeDwellPoints;
    // Copies the last min(maxPoints, size) points; maxPoints of 0 gives none.
    copy.points.assign(points.end() - std::ptrdiff_t(std::min(maxPoints, points.size())), points.end());
    return copy;
}

std::vector<qint64> EventDetectionAnalysis::nonNegativeDwellCounts()
{
    std::lock_guard<std::mutex> guard(lock);
    std::vector<qint64> counts = result->dwellHistogram->getCounts();
    // The negated lowest bin index is taken as the number of bins below zero, and those bins are
    // erased from the front of the copy.
    const qint64 zero = -result->dwellHistogram->getMinIdx();
    if (counts.empty())
        return counts;
    counts.erase(counts.begin(), counts.begin() + std::ptrdiff_t(zero));
    return counts;
}

Histogram *EventDetectionAnalysis::dwellHistogram()
{
    std::lock_guard<std::mutex> guard(lock);
    // Only the pointer is read under the lock; using it afterwards relies on the histogram's own
    // locking.
    return result->dwellHistogram;
}

double EventDetectionAnalysis::getSamplingRate()
{
    std::lock_guard<std::mutex> guard(lock);
    return samplingRate;
}
