/*
 * Thins a sample stream for plotting by keeping, for each bucket, its first lowest and first
 * highest sample in time order. RawTraceCollector feeds one channel of each batch into it.
 */
#include "analysis/offline/steps/TraceThinning.h"

#include <algorithm>

namespace pnq {

TraceThinning::TraceThinning(qint64 total, double rate, qint64 limit) : rate(rate > 0 ? rate : 1.0)
{
    // Two points a bucket: half the limit in buckets.
    limit = std::max<qint64>(limit, 2);
    // Example: 3,000,000 samples with a limit of 1,000,000 make 500,000 buckets of 6 samples, each
    // giving at most two points.
    const qint64 buckets = limit / 2;
    if (total > limit)
        bucket = (total + buckets - 1) / buckets;
    points.reserve(int(std::min(std::max<qint64>(total, 0), limit)));
}

void TraceThinning::add(float value)
{
    if (bucket == 1) {
        points.append(QPointF(double(index++) / rate, value));
        return;
    }
    // Strict comparisons keep the first occurrence of a tie.
    if (filled == 0 || value < low) {
        low = value;
        lowAt = index;
    }
    if (filled == 0 || value > high) {
        high = value;
        highAt = index;
    }
    ++index;
    if (++filled == bucket)
        flush();
}

void TraceThinning::flush()
{
    if (filled == 0)
        return;
    const qint64 first = std::min(lowAt, highAt);
    const qint64 second = std::max(lowAt, highAt);
    points.append(QPointF(double(first) / rate, first == lowAt ? low : high));
    // A bucket whose extremes are the same sample, as in a flat stretch, gives one point.
    if (second != first)
        points.append(QPointF(double(second) / rate, second == lowAt ? low : high));
    filled = 0;
}

QVector<QPointF> TraceThinning::takePoints()
{
    flush();
    QVector<QPointF> taken;
    taken.swap(points);
    // The bucket width stays; only the sample times restart at 0.
    index = 0;
    return taken;
}

RawTraceCollector::RawTraceCollector(int channel, qint64 total, double rate, qint64 limit)
    : channel(channel), thinning(total, rate, limit)
{
}

void RawTraceCollector::analyzeBuffer(std::vector<DataWrapper *> *batch)
{
    for (const DataWrapper *instant : *batch)
        thinning.add(instant->getValue(channel));
}

} // namespace pnq
