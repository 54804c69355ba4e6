/*
 * Fits a model's parameters to (x, y) points by nonlinear least squares with the ALGLIB library.
 * Every library failure becomes a FitError.
 */
#include "analysis/offline/fits/AlglibNonLinearAlgorithm.h"

#include <interpolation.h>

#include <cmath>

namespace pnq {

std::vector<double> AlglibNonLinearAlgorithm::fit(const std::vector<std::pair<double, double>> &points,
                                                  const std::vector<double> &initialParams, AlglibModel function)
{
    if (points.empty() || initialParams.empty())
        throw FitError("nothing to fit");
    try {
        alglib::real_2d_array x;
        // A single column, because each point has a one-dimensional x.
        x.setlength(alglib::ae_int_t(points.size()), 1);
        alglib::real_1d_array y;
        y.setlength(alglib::ae_int_t(points.size()));
        for (std::size_t i = 0; i < points.size(); ++i) {
            x[alglib::ae_int_t(i)][0] = points[i].first;
            y[alglib::ae_int_t(i)] = points[i].second;
        }
        alglib::real_1d_array c;
        // The number of start values sets how many parameters are fitted.
        c.setcontent(alglib::ae_int_t(initialParams.size()), initialParams.data());

        alglib::lsfitstate state;
        // 0.0001 is the step used for the numerical derivatives.
        alglib::lsfitcreatef(x, y, c, 0.0001, state);
        // The fit stops when a step falls below 0.000001; 0 iterations means there is no iteration
        // limit.
        alglib::lsfitsetcond(state, 0.000001, 0);
        alglib::lsfitfit(state, function);
        alglib::ae_int_t info = 0;
        alglib::lsfitreport report;
        alglib::lsfitresults(state, info, c, report);
        if (info < 0)
            throw FitError("the fit failed (code " + std::to_string(info) + ")");

        std::vector<double> fitted(std::size_t(c.length()));
        for (std::size_t i = 0; i < fitted.size(); ++i) {
            fitted[i] = c[alglib::ae_int_t(i)];
            if (!std::isfinite(fitted[i]))
                throw FitError("the fit gave a value that is not a number");
        }
        return fitted;
    } catch (const alglib::ap_error &e) {
        throw FitError("the fit failed: " + e.msg);
    }
}

} // namespace pnq
