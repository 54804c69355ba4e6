#include "analysis/offline/fits/FunctionGaussian.h"

#include <interpolation.h>

#include <algorithm>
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

namespace {

using Points = std::vector<std::pair<double, double>>;

// Below this share of its height above the lowest point a peak's flank no
// longer counts towards its start: far tails and noise would only widen it.
constexpr double FlankShare = 0.05;
constexpr double RootTwoPi = 2.5066282746310002;

// How far the maximum at j rises above the higher of the lowest points
// between it and a higher point (or the end) on either side. Noise on a
// peak's top makes maxima that barely rise; a peak of its own stands out.
double prominence(const Points &points, std::size_t j)
{
    const double top = points[j].second;
    double left = top;
    for (std::size_t i = j; i-- > 0 && points[i].second <= top;)
        left = std::min(left, points[i].second);
    double right = top;
    for (std::size_t i = j + 1; i < points.size() && points[i].second <= top; ++i)
        right = std::min(right, points[i].second);
    return top - std::max(left, right);
}

// The x span a point stands for: half the distance between its neighbours
// (a bin's width for a histogram's points).
double span(const Points &points, std::size_t i)
{
    const std::size_t before = i > 0 ? i - 1 : i;
    const std::size_t after = i + 1 < points.size() ? i + 1 : i;
    if (after == before)
        return 0.0;
    return std::fabs(points[after].first - points[before].first) / double(after - before);
}

// A peak's start from the counts around its maximum at j, within [from, to]:
// the points on either side while they stay above FlankShare of its height,
// each weighted by its height above `base` times its span. mu is their
// weighted mean, sigma their weighted spread (at least half a span: one point
// alone holds no spread), A their area, which the model's peak encloses.
FunctionGaussian::Peak startOf(const Points &points, std::size_t j, std::size_t from, std::size_t to, double base)
{
    const double least = base + FlankShare * (points[j].second - base);
    std::size_t first = j;
    while (first > from && points[first - 1].second >= least)
        --first;
    std::size_t last = j;
    while (last < to && points[last + 1].second >= least)
        ++last;
    double area = 0.0;
    double moment = 0.0;
    for (std::size_t i = first; i <= last; ++i) {
        const double weight = (points[i].second - base) * span(points, i);
        area += weight;
        moment += weight * points[i].first;
    }
    FunctionGaussian::Peak peak;
    if (!(area > 0.0) || !std::isfinite(area)) {
        // Points without width (all at one x) hold no area to start from.
        peak.A = points[j].second;
        peak.mu = points[j].first;
        peak.sigma = 1.0;
        return peak;
    }
    peak.mu = moment / area;
    double spread = 0.0;
    for (std::size_t i = first; i <= last; ++i) {
        const double d = points[i].first - peak.mu;
        spread += (points[i].second - base) * span(points, i) * d * d;
    }
    peak.sigma = std::max(std::sqrt(spread / area), span(points, j) / 2);
    peak.A = area * FunctionGaussian::Scale / RootTwoPi;
    return peak;
}

} // namespace

std::vector<double> FunctionGaussian::getCalculatedInitialParams()
{
    // The peaks that stand out most, as many as asked for; among equals the
    // higher, then the earlier.
    std::vector<std::size_t> chosen = localMaximumPositions();
    std::vector<double> rise(points.size());
    for (const std::size_t j : chosen)
        rise[j] = prominence(points, j);
    std::stable_sort(chosen.begin(), chosen.end(), [&rise](std::size_t a, std::size_t b) { return rise[a] > rise[b]; });
    chosen.resize(std::min(chosen.size(), std::size_t(std::max(peaks, 0))));

    // Each peak's counts end at the lowest point between it and the next.
    const auto lower = [](const std::pair<double, double> &a, const std::pair<double, double> &b) {
        return a.second < b.second;
    };
    std::vector<std::size_t> byX = chosen;
    std::sort(byX.begin(), byX.end());
    std::vector<std::size_t> valleys;
    for (std::size_t k = 0; k + 1 < byX.size(); ++k) {
        const auto from = points.begin() + long(byX[k]);
        const auto to = points.begin() + long(byX[k + 1]) + 1;
        valleys.push_back(std::size_t(std::min_element(from, to, lower) - points.begin()));
    }
    const double base = points.empty() ? 0.0 : std::min_element(points.begin(), points.end(), lower)->second;

    // Reported highest first, as the maxima are ordered.
    std::stable_sort(chosen.begin(), chosen.end(),
                     [this](std::size_t a, std::size_t b) { return points[a].second > points[b].second; });
    std::vector<double> start;
    for (const std::size_t j : chosen) {
        const std::size_t k = std::size_t(std::find(byX.begin(), byX.end(), j) - byX.begin());
        const std::size_t from = k > 0 ? valleys[k - 1] : 0;
        const std::size_t to = k < valleys.size() ? valleys[k] : points.size() - 1;
        const Peak peak = startOf(points, j, from, to, base);
        start.push_back(peak.A);
        start.push_back(peak.mu);
        start.push_back(peak.sigma);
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
