#pragma once

#include <cmath>

namespace utils {

// Population variance from running sums: (Q - S * mean) / n. For a flat
// signal rounding can leave the difference slightly below zero (1024 samples
// of 3.3f give -7.1e-15), whose square root would be NaN; such a residue is 0.
// NaN stays NaN (a NaN sample, or n = 0).
inline double varianceFromSums(double sum, double sumOfSquares, double n)
{
    const double mean = sum / n;
    const double variance = (sumOfSquares - sum * mean) / n;
    return variance < 0.0 ? 0.0 : variance;
}

inline double stdDevFromSums(double sum, double sumOfSquares, double n)
{
    return std::sqrt(varianceFromSums(sum, sumOfSquares, n));
}

} // namespace utils
