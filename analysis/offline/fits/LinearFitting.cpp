/*
 * Fits a least-squares straight line from the means of x and y and from their centred sums. Both
 * constructors set the point count n. linearRegression computes the line once and caches it, and
 * fx evaluates the cached line.
 */
#include "analysis/offline/fits/LinearFitting.h"

#include <algorithm>
#include <tuple>

namespace pnq {

std::pair<std::vector<double>, std::vector<double>> splitPoints(const std::vector<std::pair<double, double>> &points)
{
    std::pair<std::vector<double>, std::vector<double>> split;
    // Both lists get room for every point up front, since each point adds exactly one value to
    // each.
    split.first.reserve(points.size());
    split.second.reserve(points.size());
    for (const auto &p : points) {
        split.first.push_back(p.first);
        split.second.push_back(p.second);
    }
    return split;
}

LinearFitting::LinearFitting(const std::vector<std::pair<double, double>> &points)
{
    std::tie(xs, ys) = splitPoints(points);
    n = std::int64_t(xs.size());
}

LinearFitting::LinearFitting(std::vector<double> x, std::vector<double> y) : xs(std::move(x)), ys(std::move(y))
{
    const std::size_t count = std::min(xs.size(), ys.size());
    xs.resize(count);
    ys.resize(count);
    // n is the shared length after the cut, so the loops never read past either list.
    n = std::int64_t(count);
}

LinearRegressionResult *LinearFitting::linearRegression()
{
    if (result)
        return result.get();
    double sumX = 0.0;
    double sumY = 0.0;
    for (std::int64_t i = 0; i < n; ++i) {
        sumX += xs[std::size_t(i)];
        sumY += ys[std::size_t(i)];
    }
    // With n = 0 these are 0/0, so the means are NaN and the result is not finite.
    meanX = sumX / double(n);
    meanY = sumY / double(n);
    float sxy = 0.0f;
    float sxx = 0.0f;
    for (std::int64_t i = 0; i < n; ++i) {
        const double dx = xs[std::size_t(i)] - meanX;
        const double dy = ys[std::size_t(i)] - meanY;
        // Each partial sum is rounded to float after a double term is added, so the slope carries
        // only single precision. The tests check that m is exactly a float value.
        sxy = float(double(sxy) + dx * dy);
        sxx = float(double(sxx) + dx * dx);
    }
    result = std::make_unique<LinearRegressionResult>();
    // The slope is m = Sxy / Sxx. For example, the points (1, 2), (2, 4) and (3, 6) have means 2
    // and 4, Sxy = 4 and Sxx = 2, so m = 2 and q = 4 − 2·2 = 0.
    result->m = double(sxy / sxx);
    result->q = meanY - result->m * meanX;
    return result.get();
}

double LinearFitting::fx(double x)
{
    return fx(x, linearRegression());
}

double LinearFitting::fx(double x, const LinearRegressionResult *r)
{
    return r->m * x + r->q;
}

} // namespace pnq
