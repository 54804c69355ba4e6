/*
 * Adds up per-channel sums and sums of squares under the mutex, one instant at a time. When the
 * count reaches the window length, it turns them into mean and standard deviation in the result,
 * then clears the sums. GUI-side calls take the same mutex, and resultCopy hands out a copy so
 * readers never see a half-written window.
 */
#include "acquisition/analyses/NoiseReporter.h"

#include "common/analysis/Moments.h"

#include <algorithm>

NoiseReporter::NoiseReporter(int channelsCount, int windowLength)
    : RealTimeAnalyzer(std::max(channelsCount, 0), 0), windowLength(windowLength)
{
    // Four current channels give five items, with the voltage at index 4.
    result = new QVector<NoiseReportItem_t>(this->channelsCount + 1);
    sums.fill(0.0, this->channelsCount + 1);
    sumsOfSquares.fill(0.0, this->channelsCount + 1);
}

QString NoiseReporter::getName()
{
    return QStringLiteral("Noise Report");
}

void NoiseReporter::analyzeBuffer(std::vector<DataWrapper *> *batch)
{
    // Packets narrower than the device's channels (a protocol switch) carry
    // no value for some of them: such a batch is left out.
    for (const DataWrapper *instant : *batch) {
        // Every instant is checked before the lock is taken, so a rejected batch adds nothing at
        // all rather than part of a window.
        if (instant->getCurrentChannelsCount() < channelsCount)
            return;
    }
    std::lock_guard<std::mutex> guard(lock);
    const int channels = channelsCount;
    double *sum = sums.data();
    double *squares = sumsOfSquares.data();
    for (const DataWrapper *instant : *batch) {
        ++count;
        for (int j = 0; j < channels; ++j) {
            const double x = double(instant->getValue(j));
            sum[j] += x;
            squares[j] += x * x;
        }
        const double v = double(instant->getVc());
        sum[channels] += v;
        squares[channels] += v * v;
        // Two seconds at 1250 Hz is a window of 2500 instants. A window length of 0 or 1 makes
        // each instant complete its own window.
        if (count >= windowLength) {
            const double n = double(count);
            NoiseReportItem_t *items = result->data();
            for (int k = 0; k <= channels; ++k) {
                items[k].mean = sum[k] / n;
                items[k].rms = utils::stdDevFromSums(sum[k], squares[k], n);
            }
            resetLocked();
        }
    }
}

void NoiseReporter::reset()
{
    std::lock_guard<std::mutex> guard(lock);
    resetLocked();
}

void NoiseReporter::resetLocked()
{
    std::fill(sums.begin(), sums.end(), 0.0);
    std::fill(sumsOfSquares.begin(), sumsOfSquares.end(), 0.0);
    count = 0;
}

void NoiseReporter::setDataLenForComputation(int n)
{
    std::lock_guard<std::mutex> guard(lock);
    windowLength = n;
    resetLocked();
}

QVector<NoiseReportItem_t> NoiseReporter::resultCopy() const
{
    std::lock_guard<std::mutex> guard(lock);
    return *result;
}

int NoiseReporter::getWindowLength() const
{
    std::lock_guard<std::mutex> guard(lock);
    return windowLength;
}

int NoiseReporter::getSampleCount() const
{
    std::lock_guard<std::mutex> guard(lock);
    return count;
}
