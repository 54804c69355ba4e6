#pragma once

#include <cmath>

// The sample index of a time: seconds times the rate, truncated toward zero.
// A product within rounding noise of a whole number is that number, so that a
// bound computed from sample times (0.003 s = 3 x 0.001) gives its own sample
// back and not the one before.
inline long long sampleIndexAt(double seconds, double rate)
{
    const double x = seconds * rate;
    const double nearest = std::round(x);
    const double noise = std::fmax(1e-6, std::fabs(x) * 1e-12);
    return std::fabs(x - nearest) <= noise ? (long long)nearest : (long long)std::trunc(x);
}
