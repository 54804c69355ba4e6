#pragma once

#include "analysis/offline/fits/Algorithm.h"

namespace alglib {
class real_1d_array;
}

namespace pnq {

// f(c, x) of a model for the library's least squares: c the parameters, x one point's x.
using AlglibModel = void (*)(const alglib::real_1d_array &c, const alglib::real_1d_array &x, double &f, void *ptr);

// Nonlinear least squares with numerical differentiation, run to a small step.
class AlglibNonLinearAlgorithm : public Algorithm<AlglibModel>
{
public:
    // Throws FitError when the library fails (an error of its own or a
    // negative completion code) or the parameters it returns are not finite.
    std::vector<double> fit(const std::vector<std::pair<double, double>> &points,
                            const std::vector<double> &initialParams, AlglibModel function) override;
};

} // namespace pnq
