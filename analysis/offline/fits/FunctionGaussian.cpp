#include "analysis/offline/fits/FunctionGaussian.h"

#include <interpolation.h>

#include <cmath>

namespace pnq {

FunctionGaussian::FunctionGaussian(std::vector<std::pair<double, double>> p, int n)
    : Function(std::move(p)), peaks(n)
{
}

FunctionGaussian::FunctionGaussian(std::vector<std::pair<double, double>> p, std::vector<double> initial, int n)
    : Function(std::move(p), std::move(initial)), peaks(n)
{
}

void FunctionGaussian::optimizeParams()
{
    const std::vector<double> fitted = fit();
    auto fresh = std::make_unique<Result>();
    std::size_t i = 0;
    for (; i + 3 < fitted.size(); i += 3)
        fresh->peaks.push_back({fitted[i], fitted[i + 1], fitted[i + 2]});
    fresh->C = fitted.empty() ? 0.0 : fitted.back();
    result = std::move(fresh);
}

const FunctionGaussian::Result &FunctionGaussian::getResult()
{
    if (!result)
        optimizeParams();
    return *result;
}

double FunctionGaussian::fx(double x)
{
    const Result &r = getResult();
    std::vector<double> values;
    for (const Peak &p : r.peaks) {
        values.push_back(p.A);
        values.push_back(p.mu);
        values.push_back(p.sigma);
    }
    values.push_back(r.C);
    alglib::real_1d_array c;
    c.setcontent(alglib::ae_int_t(values.size()), values.data());
    alglib::real_1d_array at;
    at.setcontent(1, &x);
    double f = 0.0;
    gaussfunc(c, at, f, nullptr);
    return f;
}

std::vector<double> FunctionGaussian::getCalculatedInitialParams()
{
    std::vector<double> start;
    const std::vector<std::pair<double, double>> maxima = localMaximum();
    for (int i = 0; i < peaks && std::size_t(i) < maxima.size(); ++i) {
        start.push_back(maxima[std::size_t(i)].second);
        start.push_back(maxima[std::size_t(i)].first);
        start.push_back(sigmaX / 5.0);
    }
    start.push_back(StartC);
    return start;
}

void FunctionGaussian::gaussfunc(const alglib::real_1d_array &c, const alglib::real_1d_array &x, double &f, void *)
{
    const alglib::ae_int_t n = c.length();
    double sum = n > 0 ? c[n - 1] : 0.0;
    for (alglib::ae_int_t i = 0; i + 2 < n - 1; i += 3) {
        const double z = (x[0] - c[i + 1]) / c[i + 2];
        sum += c[i] / (c[i + 2] * Scale) * std::exp(-0.5 * z * z);
    }
    f = sum;
}

} // namespace pnq
