// The automatic two-peak Gaussian fit on 10^4 points. bench/fits_vs_scipy.py
// runs it beside scipy's curve_fit on the same points and prints the ratio;
// the points come from the file in CORVIDA_BENCH_FIT_POINTS (raw float64
// (x, y) pairs) or, without it, from the same two peaks computed here.
#include "analysis/offline/fits/FunctionGaussian.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::size_t Count = 10000;

double peak(double x, double a, double mu, double sigma)
{
    const double z = (x - mu) / sigma;
    return a / (sigma * pnq::FunctionGaussian::Scale) * std::exp(-0.5 * z * z);
}

const std::vector<std::pair<double, double>> &points()
{
    static const std::vector<std::pair<double, double>> data = [] {
        std::vector<std::pair<double, double>> out(Count);
        if (const char *path = std::getenv("CORVIDA_BENCH_FIT_POINTS")) {
            if (FILE *f = std::fopen(path, "rb")) {
                std::size_t read = 0;
                for (auto &p : out) {
                    read += std::fread(&p.first, sizeof(double), 1, f);
                    read += std::fread(&p.second, sizeof(double), 1, f);
                }
                std::fclose(f);
                if (read == 2 * Count)
                    return out;
            }
            std::fprintf(stderr, "cannot read the points from %s; computing them\n", path);
        }
        for (std::size_t k = 0; k < Count; ++k) {
            const double x = -30.0 + 0.006 * double(k);
            out[k] = {x, 5.0 + peak(x, 30000, -10, 3) + peak(x, 20000, 12, 4)};
        }
        return out;
    }();
    return data;
}

void BM_GaussianFit(benchmark::State &state)
{
    const auto &data = points();
    for (auto _ : state) {
        pnq::FunctionGaussian model(data, 2);
        benchmark::DoNotOptimize(model.getResult().C);
    }
}
BENCHMARK(BM_GaussianFit)->Unit(benchmark::kMillisecond);

} // namespace
