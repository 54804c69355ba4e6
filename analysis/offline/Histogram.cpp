#include "analysis/offline/Histogram.h"

#include <cmath>
#include <limits>

namespace pnq {

void Histogram::setValueAt(float value, long count)
{
    const qint64 position = positionOf(value);
    if (position < 0)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    counts[std::size_t(position)] = count;
    if (counts[std::size_t(position)] > counts[std::size_t(modePosition)])
        modePosition = qint32(position);
}

float Histogram::maximumReaching(qint64 index, float width)
{
    // The span is 1.1 x maximum rounded to whole bins in single precision:
    // start from the exact quotient and step to the neighbouring float until
    // the rounding lands on the index.
    float maximum = float(double(index) * double(width) / 1.1);
    for (int step = 0; step < 64; ++step) {
        const qint64 reached = highestIndex(maximum, width);
        if (reached == index || reached < 0)
            break;
        maximum = std::nextafter(maximum, reached < index ? std::numeric_limits<float>::infinity() : 0.0f);
    }
    return maximum;
}

std::vector<std::pair<double, double>> binPoints(const ::Histogram &histogram)
{
    std::vector<std::pair<double, double>> points;
    const std::vector<qint64> counts = histogram.getCounts();
    points.reserve(counts.size());
    for (std::size_t i = 0; i < counts.size(); ++i)
        points.emplace_back(histogram.binAt(histogram.getMinIdx() + qint64(i)).centre, double(counts[i]));
    return points;
}

} // namespace pnq
