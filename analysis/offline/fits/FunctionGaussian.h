#pragma once

#include "analysis/offline/fits/Function.h"

#include <memory>

namespace pnq {

// C plus a sum of Gaussian peaks A / (sigma k) e^(-((x - mu) / sigma)^2 / 2),
// k = 2.5059928172283334 (the root of 6.28, which the reported A values
// have always been scaled by). Parameters: A1, mu1, sigma1, A2, ..., C.
class FunctionGaussian : public Function
{
public:
    static constexpr double Scale = 2.5059928172283334;
    // 2^-126: the automatic start of C.
    static constexpr double StartC = 1.1754943508222875e-38;

    struct Peak
    {
        double A = 0.0;
        double mu = 0.0;
        double sigma = 0.0;
    };
    struct Result
    {
        std::vector<Peak> peaks;
        double C = 0.0;
    };

    FunctionGaussian(std::vector<std::pair<double, double>> points, int peaks);
    FunctionGaussian(std::vector<std::pair<double, double>> points, std::vector<double> initialParams, int peaks);

    // Throws FitError when the fit fails.
    void optimizeParams();
    // Fits first when there is no result yet.
    const Result &getResult();
    double fx(double x) override;
    // One triple per peak, as many as asked for (fewer when fewer local maxima
    // exist), highest first, then C. The peaks are the local maxima that rise
    // most above their surroundings, so that noise on one peak's top is not
    // taken for a second peak; each starts from the counts around it: mu and
    // sigma their weighted mean and spread, A their area.
    std::vector<double> getCalculatedInitialParams() override;
    AlglibModel getFunction() override { return &gaussfunc; }
    static void gaussfunc(const alglib::real_1d_array &c, const alglib::real_1d_array &x, double &f, void *ptr);

    int getPeaks() const { return peaks; }

private:
    int peaks;
    std::unique_ptr<Result> result;
};

} // namespace pnq
