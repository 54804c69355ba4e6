#include "common/analysis/Histogram.h"

#include <cmath>

qint64 Histogram::highestIndex(float maximum, float width)
{
    // The span in single precision, as the counting divides.
    const float scaled = float(double(maximum) * 1.1);
    const float quotient = scaled / width;
    if (!(width > 0.0f) || !std::isfinite(quotient) || quotient > float(MaxBins / 2))
        return -1;
    const long c = std::lround(quotient);
    return c < 0 ? -1 : qint64(c);
}

Histogram::Histogram(float maximum, float width) : intervalSize(width)
{
    const qint64 c = highestIndex(maximum, width);
    if (c < 0)
        return;
    minIdx = -c;
    maxIdx = c;
    binsCount = 2 * qint64(c) + 1;
    counts.assign(std::size_t(binsCount), 0);
}

namespace {

// std::lround's result, without the library call that would cost as much as
// the rest of a count: k comes from a float, so k ± 0.5 is exact in double for
// any |k| from 0.5 up to 2^52, and below 0.5 it stays below 1.
inline qint64 roundHalfAway(double k)
{
    return qint64(k + std::copysign(0.5, k));
}

} // namespace

qint64 Histogram::positionOf(float value) const
{
    const float quotient = value / intervalSize;
    if (counts.empty() || std::isnan(quotient))
        return -1;
    // Clamped before rounding, so that no quotient overflows the rounding;
    // the bounds are whole numbers, so the order does not change the bin.
    double k = quotient;
    if (k < double(minIdx))
        k = double(minIdx);
    else if (k > double(maxIdx))
        k = double(maxIdx);
    return roundHalfAway(k) - minIdx;
}

void Histogram::increment(float value)
{
    if (counts.empty())
        return;
    std::lock_guard<std::mutex> lock(mutex);
    add(value);
}

void Histogram::add(float value)
{
    const qint64 p = positionOf(value);
    if (p < 0)
        return;
    if (++counts[std::size_t(p)] > counts[std::size_t(modePosition)])
        modePosition = qint32(p);
}

void Histogram::increment(const float *values, std::size_t count)
{
    if (counts.empty() || count == 0)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    // add() for each value, with the bounds and the mode's count kept at hand.
    qint64 *bins = counts.data();
    const float w = intervalSize;
    const double lowest = double(minIdx);
    const double highest = double(maxIdx);
    qint64 mode = modePosition;
    qint64 modeCount = bins[mode];
    for (std::size_t i = 0; i < count; ++i) {
        const float quotient = values[i] / w;
        if (std::isnan(quotient))
            continue;
        double k = quotient;
        k = k < lowest ? lowest : (k > highest ? highest : k);
        const qint64 p = roundHalfAway(k) - minIdx;
        const qint64 n = ++bins[p];
        if (n > modeCount) {
            mode = p;
            modeCount = n;
        }
    }
    modePosition = qint32(mode);
}

qint64 Histogram::getValueAt(long index) const
{
    if (counts.empty() || index < minIdx || index > maxIdx)
        return 0;
    std::lock_guard<std::mutex> lock(mutex);
    return counts[std::size_t(index - minIdx)];
}

Histogram::Bin Histogram::binAt(qint64 index) const
{
    const double w = intervalSize;
    const double centre = double(index) * w;
    return {centre - w / 2, centre, centre + w / 2};
}

Histogram::Mode Histogram::getMode() const
{
    Mode mode;
    if (counts.empty())
        return mode;
    std::lock_guard<std::mutex> lock(mutex);
    mode.position = modePosition;
    mode.index = modePosition - binsCount / 2;
    mode.count = counts[std::size_t(modePosition)];
    return mode;
}

std::vector<qint64> Histogram::getCounts() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return counts;
}
