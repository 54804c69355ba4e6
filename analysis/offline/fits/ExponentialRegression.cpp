/*
 * Fits y = A e^(B x) by taking the logarithm of each positive y and passing the pairs (x, ln y) to
 * LinearFitting. The fitted line's intercept q becomes ln A and its slope becomes B. The result is
 * built on the first call to calculate() and is reused by fx after that.
 */
#include "analysis/offline/fits/ExponentialRegression.h"

#include "analysis/offline/fits/LinearFitting.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace pnq {

ExponentialRegression::ExponentialRegression(const std::vector<std::pair<double, double>> &points)
{
    std::tie(xs, ys) = splitPoints(points);
}

ExponentialRegression::ExponentialRegression(std::vector<double> x, std::vector<double> y)
    : xs(std::move(x)), ys(std::move(y))
{
    // The lists are cut to the same length so that calculate() can read ys at every index it walks
    // in xs.
    const std::size_t count = std::min(xs.size(), ys.size());
    xs.resize(count);
    ys.resize(count);
}

ExponentialRegressionResult *ExponentialRegression::calculate()
{
    if (result)
        return result.get();
    std::vector<double> x;
    std::vector<double> logY;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        // A y that is zero or below has no logarithm, so it is left out of the fit. In the tests,
        // (0, 0) and (4, -1) drop out this way.
        if (ys[i] > 0.0) {
            x.push_back(xs[i]);
            logY.push_back(std::log(ys[i]));
        }
    }
    LinearFitting line(std::move(x), std::move(logY));
    const LinearRegressionResult *fitted = line.linearRegression();
    result = std::make_unique<ExponentialRegressionResult>();
    // The line ln y = m x + q gives y = e^q e^(m x). For example, the points (0, 1), (1, e) and
    // (2, e²) give ln y = x, so q = 0, A = 1 and B = 1.
    result->A = std::exp(fitted->q);
    result->B = fitted->m;
    return result.get();
}

double ExponentialRegression::fx(double x)
{
    return fx(x, calculate());
}

double ExponentialRegression::fx(double x, const ExponentialRegressionResult *r)
{
    return r->A * std::exp(r->B * x);
}

} // namespace pnq
