#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace pnq {

// A fit that did not end normally: the caller reports it and goes on.
class FitError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A way of fitting a model, given as a callback of type F, to points.
template <class F>
class Algorithm
{
public:
    virtual ~Algorithm() = default;
    // The fitted parameters; throws FitError when the fit fails.
    virtual std::vector<double> fit(const std::vector<std::pair<double, double>> &points,
                                    const std::vector<double> &initialParams, F function) = 0;
};

} // namespace pnq
