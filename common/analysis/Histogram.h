#pragma once

#include <QtGlobal>

#include <cstddef>
#include <mutex>
#include <vector>

// Counts values in bins of a fixed width w centred on the multiples of w, over
// a span symmetric about zero reaching 10 % beyond the given maximum: bin k
// collects the values whose quotient by w rounds (halves away from zero) to k;
// values beyond the span land in the two extreme bins. The span and w never
// change; the counts and the mode are guarded by the histogram's own lock, so
// a worker may count while the GUI thread reads.
class Histogram
{
public:
    // The most populated bin; on a tie the one that got there first.
    struct Mode
    {
        qint32 position = 0; // counted from the lowest bin
        qint64 index = 0;    // bin index: the value is index x w
        qint64 count = 0;
    };

    // The values a bin counts: those whose quotient by w rounds to its index,
    // the interval from (index - 1/2) w to (index + 1/2) w. Its bar, its point
    // for fitting and its marker all stand on it.
    struct Bin
    {
        double low = 0.0;
        double centre = 0.0;
        double high = 0.0;
    };

    // A width that is not positive, or a span that gives no whole number of
    // bins, leaves the histogram without bins: it counts nothing and reads 0.
    Histogram(float maximum, float intervalSize);
    virtual ~Histogram() = default;
    // The highest bin index such a histogram would have, or -1 for none.
    static qint64 highestIndex(float maximum, float intervalSize);
    Histogram(const Histogram &) = delete;
    Histogram &operator=(const Histogram &) = delete;

    void increment(float value);
    // The values in order under one lock: the same counts and mode as one
    // increment() each.
    void increment(const float *values, std::size_t count);

    qint64 getMinIdx() const { return minIdx; }
    qint64 getMaxIdx() const { return maxIdx; }
    qint64 getBinsCount() const { return binsCount; }
    float getIntervalSize() const { return intervalSize; }
    Bin binAt(qint64 index) const;
    // 0 for an index outside the bins.
    qint64 getValueAt(long index) const;
    Mode getMode() const;
    // All counts, lowest bin first, taken under one lock.
    std::vector<qint64> getCounts() const;

protected:
    // Bins beyond this many would not fit in memory: such a histogram has none.
    static constexpr qint64 MaxBins = qint64(1) << 26;

    // Position of the bin that counts the value, or -1 when it has none (no
    // bins, or not a number).
    qint64 positionOf(float value) const;
    // Caller holds the lock.
    void add(float value);

    qint64 minIdx = 0;
    qint64 maxIdx = -1;
    float intervalSize;
    std::vector<qint64> counts;
    qint64 binsCount = 0;
    mutable std::mutex mutex;
    qint32 modePosition = 0;
};
