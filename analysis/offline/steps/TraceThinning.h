#pragma once

#include "common/analysis/IRealTimeAnalyzer.h"

#include <QPointF>
#include <QVector>
#include <QtGlobal>

namespace pnq {

// The points a raw trace is drawn from, fed one sample at a time: every
// sample while the range holds at most `limit`, else the lowest and the
// highest sample of each bucket of consecutive samples, in their order, with
// buckets just wide enough to keep the points within `limit`. Every point is a
// real sample: (seconds from the range start, value); a limit below 2 counts
// as 2. An hour at 100 kHz would otherwise need gigabytes of points.
class TraceThinning
{
public:
    static constexpr qint64 MaxPoints = 1000000;

    TraceThinning(qint64 total, double rate, qint64 limit = MaxPoints);

    void add(float value);
    // The points so far, the pending bucket included; the thinning starts over.
    QVector<QPointF> takePoints();
    qint64 bucketSize() const { return bucket; }

private:
    void flush();

    const double rate;
    qint64 bucket = 1;
    qint64 index = 0;
    // The pending bucket: its lowest and highest sample and where they were.
    qint64 filled = 0;
    float low = 0;
    float high = 0;
    qint64 lowAt = 0;
    qint64 highAt = 0;
    QVector<QPointF> points;
};

// Collects one current channel of the batches it is given through a thinning,
// so that a runner reads a raw trace off the interface thread.
class RawTraceCollector : public IRealTimeAnalyzer
{
public:
    RawTraceCollector(int channel, qint64 total, double rate, qint64 limit = TraceThinning::MaxPoints);

    void analyzeBuffer(std::vector<DataWrapper *> *batch) override;
    int getChannel() const { return channel; }
    // Once the feed has ended.
    QVector<QPointF> takePoints() { return thinning.takePoints(); }

private:
    const int channel;
    TraceThinning thinning;
};

} // namespace pnq
