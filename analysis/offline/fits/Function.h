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

    // The fitted parameters; throws FitError when the fit fails.
    std::vector<double> fit();
    // Points higher than both neighbours on each side (positions clamped to
    // the ends, so the ends never qualify), highest first, earlier first on a tie.
    std::vector<std::pair<double, double>> localMaximum() const;
    void calculateAvgAndSigmaXY();

    double getAvgX() const { return avgX; }
    double getSigmaX() const { return sigmaX; }

protected:
    std::vector<std::pair<double, double>> points;
    double avgX = 0.0;
    // Population form.
    double sigmaX = 0.0;
    std::vector<double> initialParams;
};

} // namespace pnq
