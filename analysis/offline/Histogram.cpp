#include "analysis/offline/Histogram.h"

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

std::vector<std::pair<double, double>> binPoints(const ::Histogram &histogram)
{
    std::vector<std::pair<double, double>> points;
    const std::vector<qint64> counts = histogram.getCounts();
    const double w = histogram.getIntervalSize();
    points.reserve(counts.size());
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const double k = double(histogram.getMinIdx() + qint64(i));
        points.emplace_back(k * w + w / 2, double(counts[i]));
    }
    return points;
}

} // namespace pnq
