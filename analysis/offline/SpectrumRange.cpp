#include "analysis/offline/SpectrumRange.h"

#include "analysis/offline/AnalysisGenerator.h"

#include <cmath>

namespace pnq {
namespace spectrum {

QVector<int> binsEntries(qint64 samples)
{
    QVector<int> entries;
    if (samples <= 512)
        return entries;
    for (int k = 512;; k *= 2) {
        entries.append(k);
        const qint64 length = 2 * qint64(k);
        if (length > 32999 || length >= samples)
            break;
    }
    return entries;
}

Blocks blocksOf(double rate, double start, double end, int length)
{
    Blocks b;
    b.length = length;
    b.first = AnalysisGenerator::sampleAt(start, rate);
    // rate x span - 0.5 rounded halves up: the sample count truncated, for a positive range.
    b.samples = qint64(std::floor(rate * (end - start) - 0.5 + 0.5));
    b.blocks = length > 0 ? b.samples / length : 0;
    return b;
}

} // namespace spectrum
} // namespace pnq
