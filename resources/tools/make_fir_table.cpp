// Computes the raw-export low-pass table that the build compiles in as
// ":/firsCoefficients.dat": for each cut frequency, for each prepared rate,
// taps 0..250 as little-endian IEEE doubles, nothing else (132,528 bytes).
//   make_fir_table OUT
// A cut at or above half the rate (and "No Filter", -1) is a pass-through
// without delay (tap 0 is 1). Any other is a Hamming-windowed sinc centred on
// tap 125, scaled so that the taps sum to 1. The arithmetic is long double and
// even in the distance from the centre, so the stored taps are symmetric bit
// for bit.
#include "TableFile.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using Real = long double;
constexpr int Taps = 251;
constexpr int Centre = (Taps - 1) / 2;

// Record order: the writer's cut list, then within each cut this rate list
// (unsorted: the writer looks rates up by distance).
constexpr double Cuts[] = {-1, 500, 1000, 2000, 5000, 10000};
constexpr double Rates[] = {1220.703125, 4882.8125, 9765.625, 19531.25, 39062.5, 78125,
                            50000, 100000, 200000, 400000, 800000};

void lowPass(double cut, double rate, double *taps)
{
    for (int n = 0; n < Taps; ++n)
        taps[n] = 0;
    if (cut < 0 || cut >= rate / 2) {
        taps[0] = 1;
        return;
    }
    const Real pi = std::acos(Real(-1));
    const Real f = Real(cut) / Real(rate);
    Real h[Taps];
    Real sum = 0;
    for (int n = 0; n < Taps; ++n) {
        const int m = n - Centre;
        const Real s = m == 0 ? 2 * f : std::sin(2 * pi * f * Real(m)) / (pi * Real(m));
        // 0.54 - 0.46 cos(2 pi n / 250), written even in m.
        const Real w = Real(0.54) + Real(0.46) * std::cos(pi * Real(m) / Real(Centre));
        h[n] = s * w;
        sum += h[n];
    }
    for (int n = 0; n < Taps; ++n)
        taps[n] = double(h[n] / sum);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT\n", argv[0]);
        return 2;
    }
    std::vector<unsigned char> table;
    for (double cut : Cuts) {
        for (double rate : Rates) {
            double taps[Taps];
            lowPass(cut, rate, taps);
            for (double v : taps)
                putDouble(table, v);
        }
    }
    return writeTable(argv[1], table);
}
