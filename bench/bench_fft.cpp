// The spectrum transform for N = 1024, 8192 and 65536, each call converting a
// float block and transforming it in place. bench/fft_vs_scipy.py runs these
// beside scipy.fft.fft of the same blocks and prints the ratios; the blocks
// come from the file in CORVIDA_BENCH_FFT_BLOCKS (raw float32, the three
// blocks in turn) or, without it, from a fixed Gaussian draw.
#include "common/analysis/FFT.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr std::size_t Sizes[] = {1024, 8192, 65536};

const std::vector<float> &block(std::size_t n)
{
    static const std::vector<std::vector<float>> blocks = [] {
        std::vector<std::vector<float>> out;
        for (std::size_t size : Sizes)
            out.emplace_back(size);
        if (const char *path = std::getenv("CORVIDA_BENCH_FFT_BLOCKS")) {
            if (FILE *f = std::fopen(path, "rb")) {
                std::size_t read = 0;
                for (std::vector<float> &b : out)
                    read += std::fread(b.data(), sizeof(float), b.size(), f);
                std::fclose(f);
                if (read == 1024 + 8192 + 65536)
                    return out;
            }
            std::fprintf(stderr, "cannot read the blocks from %s; using a Gaussian draw\n", path);
        }
        std::mt19937 random(20240612);
        std::normal_distribution<float> gauss(0.0f, 10.0f);
        for (std::vector<float> &b : out)
            for (float &x : b)
                x = gauss(random);
        return out;
    }();
    for (const std::vector<float> &b : blocks)
        if (b.size() == n)
            return b;
    std::abort();
}

void BM_FFT(benchmark::State &state)
{
    const std::size_t n = std::size_t(state.range(0));
    const std::vector<float> &x = block(n);
    FFT analysis(1, 0, unsigned(n), 1, 200000.0);
    std::valarray<std::complex<double>> data(n);
    for (auto _ : state) {
        for (std::size_t i = 0; i < n; ++i)
            data[i] = std::complex<double>(x[i], 0.0);
        analysis.fft(data);
        benchmark::DoNotOptimize(&data[0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * qint64(n));
}
BENCHMARK(BM_FFT)->Arg(1024)->Arg(8192)->Arg(65536)->Unit(benchmark::kMicrosecond);

} // namespace
