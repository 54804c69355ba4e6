#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace pnq {

// The x and the y values of points, as two lists.
std::pair<std::vector<double>, std::vector<double>> splitPoints(const std::vector<std::pair<double, double>> &points);

// y = m x + q
struct LinearRegressionResult
{
    double m = 0.0;
    double q = 0.0;
};

// Least-squares straight line. The centred sums run in single precision, as
// the fits the users compare against always did.
class LinearFitting
{
public:
    explicit LinearFitting(const std::vector<std::pair<double, double>> &points);
    // Two lists of equal length; the longer one is cut to the shorter.
    LinearFitting(std::vector<double> xs, std::vector<double> ys);

    // Made on first use and owned by this object. Fewer than two points, or
    // points that all share one x, give a slope that is not finite.
    LinearRegressionResult *linearRegression();
    double fx(double x);
    static double fx(double x, const LinearRegressionResult *result);

private:
    std::vector<double> xs;
    std::vector<double> ys;
    std::int64_t n = 0;
    double meanX = 0.0;
    double meanY = 0.0;
    std::unique_ptr<LinearRegressionResult> result;
};

} // namespace pnq
