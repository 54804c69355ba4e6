#pragma once

#include <QVector>
#include <QtGlobal>

namespace pnq {
namespace spectrum {

// Longest transform offered, in points.
constexpr int MaxLength = 65536;

// The entries of the bins list for a range of `samples` samples: k = 512,
// 1024, ... each standing for a transform of 2k points, up to the first whose
// transform covers the range, or 32768. None for 512 samples or fewer.
QVector<int> binsEntries(qint64 samples);

// The whole blocks of a transform of `length` points in [start, end] seconds:
// samples from `first` up to end() (excluded). 64-bit throughout: long ranges
// pass 2^31 samples.
struct Blocks
{
    qint64 first = 0;
    qint64 samples = 0;
    qint64 blocks = 0;
    int length = 0;

    qint64 end() const { return first + qint64(length) * blocks; }
};
Blocks blocksOf(double rate, double start, double end, int length);

} // namespace spectrum
} // namespace pnq
