// Computes the display low-pass table that the build compiles in as
// ":/iirsCoeffs.dat": one record per cut frequency and sampling rate, cut after
// cut, each b0..b5 then a0..a5 as little-endian IEEE doubles, nothing else.
//   make_iir_table OUT
// A cut at or above half the rate (and "No Filter", -1) passes samples
// through; any other is an order-5 Butterworth low-pass made by the bilinear
// transform, prewarped at the cut. The arithmetic is long double so that the
// stored doubles are the correctly rounded coefficients.
#include "TableFile.h"

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using Real = long double;
using Complex = std::complex<Real>;
constexpr int Order = 5;
constexpr int Taps = Order + 1;
using Coefficients = std::array<double, Taps>;

// Record order: the display's cut list, then within each cut this rate list
// (unsorted: the reader looks rates up by distance).
constexpr double Cuts[] = {-1, 500, 1000, 2000, 5000, 10000};
constexpr double Rates[] = {1220.703125, 4882.8125, 9765.625, 19531.25, 39062.5, 78125,
                            50000, 100000, 200000, 400000, 800000};

void lowPass(double cut, double rate, Coefficients &b, Coefficients &a)
{
    b.fill(0);
    a.fill(0);
    b[0] = a[0] = 1;
    if (cut < 0 || cut >= rate / 2)
        return;

    const Real pi = std::acos(Real(-1));
    const Real fs2 = 2 * Real(rate);
    const Real wc = fs2 * std::tan(pi * Real(cut) / Real(rate));
    // Denominator: the product of (1 - z_k / z) over the digital poles.
    std::array<Complex, Taps> poly{};
    poly[0] = 1;
    for (int k = 0; k < Order; ++k) {
        const Complex p = wc * std::polar(Real(1), pi * Real(2 * k + 6) / Real(10));
        const Complex z = (fs2 + p) / (fs2 - p);
        for (int j = k + 1; j >= 1; --j)
            poly[j] -= z * poly[j - 1];
    }
    Real sumA = 0;
    for (int j = 0; j < Taps; ++j) {
        a[j] = double(poly[j].real());
        sumA += Real(a[j]);
    }
    // Zeros all at -1: binomial numerator, scaled so that the stored
    // coefficients give exactly unit gain at DC.
    constexpr int Binomial[Taps] = {1, 5, 10, 10, 5, 1};
    const Real g = sumA / 32;
    for (int j = 0; j < Taps; ++j)
        b[j] = double(g * Binomial[j]);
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
            Coefficients b, a;
            lowPass(cut, rate, b, a);
            for (double v : b)
                putDouble(table, v);
            for (double v : a)
                putDouble(table, v);
        }
    }
    return writeTable(argv[1], table);
}
