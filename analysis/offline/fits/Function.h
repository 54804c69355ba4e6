#pragma once

#include "analysis/offline/fits/AlglibNonLinearAlgorithm.h"

#include <utility>
#include <vector>

namespace pnq {

// A nonlinear model fitted to points, from given or computed start values.
class Function
{
public:
    explicit Function(std::vector<std::pair<double, double>> points);
    Function(std::vector<std::pair<double, double>> points, std::vector<double> initialParams);
    virtual ~Function() = default;

    virtual std::vector<double> getCalculatedInitialParams() = 0;
    virtual double fx(double x) = 0;
    virtual AlglibModel getFunction() = 0;

    // The fitted parameters, from the given start or, without one, from
    // getCalculatedInitialParams(). Throws FitError when the fit fails, when
    // its curve is not finite at every point, or when it fits the points worse
    // than its start did: such parameters are no result to report.
    std::vector<double> fit();
    std::vector<double> fit(Algorithm<AlglibModel> &algorithm);
    // The sum of squared residuals over the points of the model with parameters c.
    double residual(const std::vector<double> &c);
    // Points higher than both neighbours on each side (positions clamped to
    // the ends, so the ends never qualify), highest first, earlier first on a tie.
    std::vector<std::pair<double, double>> localMaximum() const;
    void calculateAvgAndSigmaXY();

    double getAvgX() const { return avgX; }
    double getSigmaX() const { return sigmaX; }

protected:
    // The positions of localMaximum()'s points, in its order.
    std::vector<std::size_t> localMaximumPositions() const;

    std::vector<std::pair<double, double>> points;
    double avgX = 0.0;
    // Population form.
    double sigmaX = 0.0;
    std::vector<double> initialParams;
};

} // namespace pnq
