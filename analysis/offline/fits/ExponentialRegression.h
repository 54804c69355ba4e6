#pragma once

#include <memory>
#include <utility>
#include <vector>

namespace pnq {

// y = A e^(B x)
struct ExponentialRegressionResult
{
    double A = 0.0;
    double B = 0.0;
};

// A straight line through (x, ln y) over the points with y > 0.
class ExponentialRegression
{
public:
    explicit ExponentialRegression(const std::vector<std::pair<double, double>> &points);
    ExponentialRegression(std::vector<double> xs, std::vector<double> ys);

    // Made on first use and owned by this object; not finite with fewer than
    // two points of y > 0 at different x.
    ExponentialRegressionResult *calculate();
    double fx(double x);
    static double fx(double x, const ExponentialRegressionResult *result);

private:
    std::vector<double> xs;
    std::vector<double> ys;
    std::unique_ptr<ExponentialRegressionResult> result;
};

} // namespace pnq
