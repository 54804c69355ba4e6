#include "analysis/offline/fits/Function.h"

#include <algorithm>
#include <cmath>

namespace pnq {

Function::Function(std::vector<std::pair<double, double>> p) : points(std::move(p))
{
    calculateAvgAndSigmaXY();
}

Function::Function(std::vector<std::pair<double, double>> p, std::vector<double> initial)
    : points(std::move(p)), initialParams(std::move(initial))
{
    calculateAvgAndSigmaXY();
}

std::vector<double> Function::fit()
{
    if (initialParams.empty())
        initialParams = getCalculatedInitialParams();
    AlglibNonLinearAlgorithm algorithm;
    return algorithm.fit(points, initialParams, getFunction());
}

std::vector<std::pair<double, double>> Function::localMaximum() const
{
    std::vector<std::pair<double, double>> maxima;
    const long n = long(points.size());
    const auto yAt = [&](long i) { return points[std::size_t(std::clamp(i, 0L, n - 1))].second; };
    for (long j = 0; j < n; ++j) {
        const double y = points[std::size_t(j)].second;
        if (y > yAt(j - 2) && y > yAt(j - 1) && y > yAt(j + 1) && y > yAt(j + 2))
            maxima.push_back(points[std::size_t(j)]);
    }
    std::stable_sort(maxima.begin(), maxima.end(),
                     [](const auto &a, const auto &b) { return a.second > b.second; });
    return maxima;
}

void Function::calculateAvgAndSigmaXY()
{
    avgX = 0.0;
    sigmaX = 0.0;
    if (points.empty())
        return;
    for (const auto &p : points)
        avgX += p.first;
    avgX /= double(points.size());
    double squares = 0.0;
    for (const auto &p : points)
        squares += (p.first - avgX) * (p.first - avgX);
    sigmaX = std::sqrt(squares / double(points.size()));
}

} // namespace pnq
