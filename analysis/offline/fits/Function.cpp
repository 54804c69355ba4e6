/*
 * Holds the points a nonlinear model is fitted to and drives the fit. Subclasses supply the model
 * callback and automatic start values. fit() passes both to an Algorithm and then judges the
 * returned parameters by their sum of squared residuals, compared with the start's. The
 * constructors compute the mean and population spread of x once. localMaximumPositions gives
 * subclasses the candidate peaks for their start values.
 */
#include "analysis/offline/fits/Function.h"

#include <interpolation.h>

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
    AlglibNonLinearAlgorithm algorithm;
    // The overload below accepts any Algorithm, so a caller can supply its own, as the tests do
    // with fixed outcomes.
    return fit(algorithm);
}

std::vector<double> Function::fit(Algorithm<AlglibModel> &algorithm)
{
    if (initialParams.empty())
        initialParams = getCalculatedInitialParams();
    std::vector<double> fitted = algorithm.fit(points, initialParams, getFunction());
    const double after = residual(fitted);
    // A NaN sum would make the comparison below false and slip through, so non-finite values are
    // refused first. A Gaussian sigma of 0 is one way to get them.
    if (!std::isfinite(after))
        throw FitError("the fitted curve is not finite");
    // A start that is not finite everywhere is beaten by any finite end.
    if (after > residual(initialParams))
        throw FitError("the fit ended worse than its start");
    return fitted;
}

double Function::residual(const std::vector<double> &c)
{
    alglib::real_1d_array parameters;
    // The model is evaluated one x at a time through the same callback the algorithm fits with.
    parameters.setcontent(alglib::ae_int_t(c.size()), c.data());
    alglib::real_1d_array x;
    x.setlength(1);
    const AlglibModel model = getFunction();
    double sum = 0.0;
    for (const auto &p : points) {
        x[0] = p.first;
        double f = 0.0;
        model(parameters, x, f, nullptr);
        sum += (p.second - f) * (p.second - f);
    }
    return sum;
}

std::vector<std::size_t> Function::localMaximumPositions() const
{
    std::vector<std::size_t> maxima;
    const long n = long(points.size());
    // Indices past either end clamp to that end. At j = 0 the left neighbours are therefore the
    // point itself, and y > y fails.
    const auto yAt = [&](long i) { return points[std::size_t(std::clamp(i, 0L, n - 1))].second; };
    for (long j = 0; j < n; ++j) {
        const double y = points[std::size_t(j)].second;
        // The comparisons are strict, so two equal heights within two places disqualify each
        // other. For example, {0, 1, 5, 5, 1, 0} has no maximum.
        if (y > yAt(j - 2) && y > yAt(j - 1) && y > yAt(j + 1) && y > yAt(j + 2))
            maxima.push_back(std::size_t(j));
    }
    // The sort is stable, so equal heights keep their x order, which puts the earlier one first.
    std::stable_sort(maxima.begin(), maxima.end(),
                     [this](std::size_t a, std::size_t b) { return points[a].second > points[b].second; });
    return maxima;
}

std::vector<std::pair<double, double>> Function::localMaximum() const
{
    std::vector<std::pair<double, double>> maxima;
    for (const std::size_t j : localMaximumPositions())
        maxima.push_back(points[j]);
    return maxima;
}

void Function::calculateAvgAndSigmaXY()
{
    avgX = 0.0;
    sigmaX = 0.0;
    // With no points, the mean and sigma stay 0 instead of becoming 0/0.
    if (points.empty())
        return;
    for (const auto &p : points)
        avgX += p.first;
    avgX /= double(points.size());
    double squares = 0.0;
    for (const auto &p : points)
        squares += (p.first - avgX) * (p.first - avgX);
    // Divides by n, not n - 1.
    sigmaX = std::sqrt(squares / double(points.size()));
}

} // namespace pnq
