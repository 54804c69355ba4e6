#include "common/analysis/Histogram.h"

#include <cmath>

Histogram::Histogram(float maximum, float width) : intervalSize(width)
{
    // The span in single precision, as the counting divides.
    const float scaled = float(double(maximum) * 1.1);
    const float quotient = scaled / intervalSize;
    if (!(intervalSize > 0.0f) || !std::isfinite(quotient) || quotient > float(MaxBins / 2))
        return;
    const long c = std::lround(quotient);
    if (c < 0)
        return;
    minIdx = -c;
    maxIdx = c;
    binsCount = 2 * qint64(c) + 1;
    counts.assign(std::size_t(binsCount), 0);
}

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
    return qint64(std::lround(k)) - minIdx;
}

void Histogram::add(float value)
{
    const qint64 p = positionOf(value);
    if (p < 0)
        return;
    if (++counts[std::size_t(p)] > counts[std::size_t(modePosition)])
        modePosition = qint32(p);
}

void Histogram::increment(float value)
{
    if (counts.empty())
        return;
    std::lock_guard<std::mutex> lock(mutex);
    add(value);
}

void Histogram::increment(const float *values, std::size_t count)
{
    if (counts.empty() || count == 0)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    for (std::size_t i = 0; i < count; ++i)
        add(values[i]);
}

qint64 Histogram::getValueAt(long index) const
{
    if (counts.empty() || index < minIdx || index > maxIdx)
        return 0;
    std::lock_guard<std::mutex> lock(mutex);
    return counts[std::size_t(index - minIdx)];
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
