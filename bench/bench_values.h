#pragma once

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

// The 10^7 float32 values the histogram benchmarks count: the file named by
// CORVIDA_BENCH_HISTOGRAM_VALUES (raw float32, written by
// bench/histogram_vs_numpy.py so that numpy counts the same values) or,
// without it, a fixed Gaussian draw (mean 5, sd 35).
inline const std::vector<float> &histogramBenchValues()
{
    static constexpr std::size_t Values = 10000000;
    static const std::vector<float> values = [] {
        std::vector<float> out(Values);
        if (const char *path = std::getenv("CORVIDA_BENCH_HISTOGRAM_VALUES")) {
            if (FILE *f = std::fopen(path, "rb")) {
                const std::size_t read = std::fread(out.data(), sizeof(float), Values, f);
                std::fclose(f);
                if (read == Values)
                    return out;
            }
            std::fprintf(stderr, "cannot read %zu values from %s; using a Gaussian draw\n", Values, path);
        }
        std::mt19937 random(20240521);
        std::normal_distribution<float> gauss(5.0f, 35.0f);
        for (float &x : out)
            x = gauss(random);
        return out;
    }();
    return values;
}
