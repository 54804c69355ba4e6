#include "acquisition/device/simulator/SimulatedRandom.h"

#include <cmath>

const std::array<double, SimulatedRandom::Quantiles> &SimulatedRandom::quantiles()
{
    static const std::array<double, Quantiles> table = [] {
        std::array<double, Quantiles> q{};
        double power = 0;
        for (int i = 0; i < Quantiles; ++i) {
            // The normal quantile of the middle of the i-th slice, by bisection on the CDF.
            const double p = (i + 0.5) / Quantiles;
            double lo = -10, hi = 10;
            for (int k = 0; k < 60; ++k) {
                const double mid = (lo + hi) / 2;
                (0.5 * std::erfc(-mid / std::sqrt(2.0)) < p ? lo : hi) = mid;
            }
            q[size_t(i)] = (lo + hi) / 2;
            power += q[size_t(i)] * q[size_t(i)];
        }
        // The tails the slices cut off would leave the variance a little short of 1.
        const double scale = 1.0 / std::sqrt(power / Quantiles);
        for (double &x : q)
            x *= scale;
        return q;
    }();
    return table;
}
