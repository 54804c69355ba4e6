#include "common/analysis/FFT.h"

#include "common/analysis/BatchCarriesChannel.h"

#include <QDebug>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define CORVIDA_FFT_AVX 1
#endif

using cplx = std::complex<double>;

// Twiddles of a complex transform of n values (self-sorting, radix 4 with one
// radix-2 pass when n is 2 times a power of 4): for each radix-4 pass, of
// length L = n, n/4, ... down to 4, W^p for p < L/4, W = e^(-2 pi i / L);
// then, for the real transform of 2n values, -i/2 V^k for k = 0 to n/2,
// V = e^(-2 pi i / 2n).
struct FFT::Plan
{
    std::size_t n = 0;
    std::vector<cplx> passes;
    std::vector<cplx> half;
};

namespace {

constexpr double Pi = 3.14159265358979323846;

bool isPowerOfTwo(std::size_t n)
{
    return n >= 2 && (n & (n - 1)) == 0;
}

// e^(-2 pi i j / L), L a multiple of 4: folded into the first eighth of the
// turn, so that quarter turns are exact and the values keep their symmetries.
cplx unitRoot(std::size_t j, std::size_t L)
{
    const std::size_t quarter = L / 4;
    const std::size_t r = j % quarter;
    cplx w;
    if (2 * r <= quarter) {
        const double a = 2.0 * Pi * (double(r) / double(L));
        w = cplx(std::cos(a), -std::sin(a));
    } else {
        const double b = 2.0 * Pi * (double(quarter - r) / double(L));
        w = cplx(std::sin(b), -std::cos(b));
    }
    // Each quarter turn multiplies by -i.
    for (std::size_t turns = (j / quarter) % 4; turns > 0; --turns)
        w = cplx(w.imag(), -w.real());
    return w;
}

// One complex value in a register, and what the passes do with it.
#if defined(__SSE2__)
struct Portable
{
    static constexpr std::size_t width = 1;
    using R = __m128d;
    struct Twiddle
    {
        R re, im;
    };
    static R load(const cplx *p) { return _mm_loadu_pd(reinterpret_cast<const double *>(p)); }
    static void store(cplx *p, R v) { _mm_storeu_pd(reinterpret_cast<double *>(p), v); }
    static R add(R a, R b) { return _mm_add_pd(a, b); }
    static R sub(R a, R b) { return _mm_sub_pd(a, b); }
    static R half(R a) { return _mm_mul_pd(a, _mm_set1_pd(0.5)); }
    static R conj(R a) { return _mm_xor_pd(a, _mm_set_pd(-0.0, 0.0)); }
    static R reverse(R a) { return a; }
    // (re, im) times -i: (im, -re).
    static R mulNegI(R a) { return _mm_xor_pd(_mm_shuffle_pd(a, a, 1), _mm_set_pd(-0.0, 0.0)); }
    static R broadcastValue(const cplx *w) { return load(w); }
    static Twiddle split(R w) { return {_mm_unpacklo_pd(w, w), _mm_unpackhi_pd(w, w)}; }
    static R mul(R a, const Twiddle &w)
    {
        const R cross = _mm_mul_pd(_mm_shuffle_pd(a, a, 1), w.im);
        return _mm_add_pd(_mm_mul_pd(a, w.re), _mm_xor_pd(cross, _mm_set_pd(0.0, -0.0)));
    }
    static void storeQuads(cplx *y, R a, R b, R c, R d)
    {
        store(y, a);
        store(y + 1, b);
        store(y + 2, c);
        store(y + 3, d);
    }
    static R realPairs(const cplx *p) { return _mm_unpacklo_pd(load(p), load(p + 1)); }
    // The bits of the imaginary parts but their signs, gathered by or.
    static R collectImaginary(R any, R a) { return _mm_or_pd(any, a); }
    static bool imaginaryZero(R any)
    {
        const __m128i bits = _mm_castpd_si128(_mm_and_pd(any, _mm_castsi128_pd(_mm_set_epi64x(0x7FFFFFFFFFFFFFFF, 0))));
        return _mm_movemask_epi8(_mm_cmpeq_epi32(bits, _mm_setzero_si128())) == 0xFFFF;
    }
};
#else
struct Portable
{
    static constexpr std::size_t width = 1;
    using R = cplx;
    using Twiddle = cplx;
    static R load(const cplx *p) { return *p; }
    static void store(cplx *p, R v) { *p = v; }
    static R add(R a, R b) { return a + b; }
    static R sub(R a, R b) { return a - b; }
    static R half(R a) { return a * 0.5; }
    static R conj(R a) { return std::conj(a); }
    static R reverse(R a) { return a; }
    static R mulNegI(R a) { return R(a.imag(), -a.real()); }
    static R broadcastValue(const cplx *w) { return *w; }
    static Twiddle split(R w) { return w; }
    static R mul(R a, const Twiddle &w)
    {
        return R(a.real() * w.real() - a.imag() * w.imag(), a.real() * w.imag() + a.imag() * w.real());
    }
    static void storeQuads(cplx *y, R a, R b, R c, R d)
    {
        y[0] = a;
        y[1] = b;
        y[2] = c;
        y[3] = d;
    }
    static R realPairs(const cplx *p) { return R(p[0].real(), p[1].real()); }
    // A sum of magnitudes is 0 only when each is (and NaN when one is).
    static R collectImaginary(R any, R a) { return R(0.0, std::abs(any.imag()) + std::abs(a.imag())); }
    static bool imaginaryZero(R any) { return std::abs(any.imag()) == 0.0; }
};
#endif

namespace portable {
using V = Portable;
#define FFT_TARGET
#include "common/analysis/FFTKernels.inc"
#undef FFT_TARGET
} // namespace portable

#if defined(CORVIDA_FFT_AVX)
#define FFT_TARGET __attribute__((target("avx2,fma")))

// Two complex values per register.
struct Avx
{
    static constexpr std::size_t width = 2;
    using R = __m256d;
    struct Twiddle
    {
        R re, im;
    };
    FFT_TARGET static R load(const cplx *p) { return _mm256_loadu_pd(reinterpret_cast<const double *>(p)); }
    FFT_TARGET static void store(cplx *p, R v) { _mm256_storeu_pd(reinterpret_cast<double *>(p), v); }
    FFT_TARGET static R add(R a, R b) { return _mm256_add_pd(a, b); }
    FFT_TARGET static R sub(R a, R b) { return _mm256_sub_pd(a, b); }
    FFT_TARGET static R half(R a) { return _mm256_mul_pd(a, _mm256_set1_pd(0.5)); }
    FFT_TARGET static R imaginarySigns() { return _mm256_set_pd(-0.0, 0.0, -0.0, 0.0); }
    FFT_TARGET static R conj(R a) { return _mm256_xor_pd(a, imaginarySigns()); }
    FFT_TARGET static R reverse(R a) { return _mm256_permute2f128_pd(a, a, 1); }
    FFT_TARGET static R mulNegI(R a) { return _mm256_xor_pd(_mm256_permute_pd(a, 0x5), imaginarySigns()); }
    FFT_TARGET static Twiddle split(R w) { return {_mm256_movedup_pd(w), _mm256_permute_pd(w, 0xF)}; }
    FFT_TARGET static R broadcastValue(const cplx *w)
    {
        return _mm256_broadcast_pd(reinterpret_cast<const __m128d *>(w));
    }
    // (re wr - im wi, im wr + re wi) for each value.
    FFT_TARGET static R mul(R a, const Twiddle &w)
    {
        return _mm256_fmaddsub_pd(a, w.re, _mm256_mul_pd(_mm256_permute_pd(a, 0x5), w.im));
    }
    // a..d hold the outputs j = 0..3 of two neighbouring p; each p's four go
    // out side by side.
    FFT_TARGET static void storeQuads(cplx *y, R a, R b, R c, R d)
    {
        store(y, _mm256_permute2f128_pd(a, b, 0x20));
        store(y + 2, _mm256_permute2f128_pd(c, d, 0x20));
        store(y + 4, _mm256_permute2f128_pd(a, b, 0x31));
        store(y + 6, _mm256_permute2f128_pd(c, d, 0x31));
    }
    // (r0, r1, r2, r3) from (r0, i0, r1, i1) and (r2, i2, r3, i3).
    FFT_TARGET static R realPairs(const cplx *p)
    {
        return _mm256_permute4x64_pd(_mm256_unpacklo_pd(load(p), load(p + 2)), 0xD8);
    }
    FFT_TARGET static R collectImaginary(R any, R a) { return _mm256_or_pd(any, a); }
    FFT_TARGET static bool imaginaryZero(R any)
    {
        const __m256i bits = _mm256_castpd_si256(any);
        const __m256i mask = _mm256_set_epi64x(0x7FFFFFFFFFFFFFFF, 0, 0x7FFFFFFFFFFFFFFF, 0);
        return _mm256_testz_si256(bits, mask);
    }
};

namespace avx {
using V = Avx;
#include "common/analysis/FFTKernels.inc"
} // namespace avx
#undef FFT_TARGET

// CORVIDA_FFT_NO_AVX set in the environment keeps to the portable passes, as
// on a processor without AVX2 and FMA (the tests run both).
bool hasAvx()
{
    static const bool avx = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                            qEnvironmentVariableIsEmpty("CORVIDA_FFT_NO_AVX");
    return avx;
}
#else
namespace avx = portable;
bool hasAvx()
{
    return false;
}
#endif

// Transforms per kernel, in FFT::Kernel order.
std::atomic<unsigned long long> transformsRun[2];

// The complex transform of data[0..n) with the twiddle runs of its plan,
// scratch[0..n) serving as the other half of each pass; returns the one of the
// two that holds the result. ranAvx is set when an AVX2 pass ran.
cplx *transform(cplx *data, cplx *scratch, std::size_t n, const cplx *w, bool &ranAvx)
{
    const bool avx = hasAvx();
    cplx *x = data, *y = scratch;
    std::size_t s = 1, L = n;
    for (; L >= 4; L /= 4) {
        const std::size_t m = L / 4;
        if (avx && (s > 1 || m > 1)) {
            avx::radix4Pass(x, y, m, s, w);
            ranAvx = true;
        } else {
            portable::radix4Pass(x, y, m, s, w);
        }
        w += m;
        s *= 4;
        std::swap(x, y);
    }
    if (L == 2) {
        if (avx && s > 1) {
            avx::radix2Pass(x, y, s);
            ranAvx = true;
        } else {
            portable::radix2Pass(x, y, s);
        }
        std::swap(x, y);
    }
    return x;
}

} // namespace

FFT::FFT(int channelsCount, int channel, unsigned int N, unsigned int integration, double rate)
    : RealTimeAnalyzer(channelsCount, channel),
      accumulator(N / 2 + 1, 0.0),
      N(N),
      integration(std::max(integration, 1u)),
      samplingRate(rate),
      outputLength(N / 2 + 1)
{
    result = new std::vector<double>(outputLength, 0.0);
    updateScale();
    if (isPowerOfTwo(N)) {
        halfPlan = planFor(N / 2);
        block.resize(N);
    }
}

QString FFT::getName()
{
    return QStringLiteral("FFT");
}

void FFT::updateScale()
{
    // In double: N x integration overflows 32 bits for long offline ranges.
    scale = 2.0 / samplingRate / (double(N) * double(integration));
}

void FFT::analyzeBuffer(std::vector<DataWrapper *> *batch)
{
    std::lock_guard<std::mutex> guard(lock);
    if (batch->size() != N) {
        qDebug().noquote() << getName() + ": batch of" << batch->size() << "instants ignored, a block holds" << N;
        return;
    }
    if (!utils::batchCarriesChannel(*batch, channelIndex, getName(), skipLogged))
        return;
    if (halfPlan) {
        // Sample pairs packed as complex values, for the real transform.
        for (std::size_t j = 0; j < N / 2; ++j)
            block[j] = cplx((*batch)[2 * j]->getValue(channelIndex), (*batch)[2 * j + 1]->getValue(channelIndex));
        realTransform(block.data(), N, *halfPlan);
    } else {
        // A length the transform does not take is left as read, as fft() leaves it.
        block.resize(N);
        for (std::size_t i = 0; i < N; ++i)
            block[i] = cplx((*batch)[i]->getValue(channelIndex), 0.0);
    }

    const unsigned int c = blockCounter++;
    for (unsigned int k = 0; k < outputLength; ++k) {
        const double re = block[k].real();
        const double im = block[k].imag();
        const double power = re * re + im * im;
        accumulator[k] = c == 0 ? power : accumulator[k] + power;
    }
    if (blockCounter >= integration) {
        std::vector<double> &spectrum = *result;
        for (unsigned int k = 0; k < outputLength; ++k)
            spectrum[k] = accumulator[k] * scale;
        blockCounter = 0;
    }
}

std::shared_ptr<const FFT::Plan> FFT::planFor(std::size_t n)
{
    static std::mutex mutex;
    static std::map<std::size_t, std::weak_ptr<const Plan>> plans;
    std::lock_guard<std::mutex> guard(mutex);
    std::weak_ptr<const Plan> &slot = plans[n];
    if (std::shared_ptr<const Plan> kept = slot.lock())
        return kept;
    auto plan = std::make_shared<Plan>();
    plan->n = n;
    for (std::size_t L = n; L >= 4; L /= 4) {
        const std::size_t m = L / 4;
        for (std::size_t p = 0; p < m; ++p)
            plan->passes.push_back(unitRoot(p, L));
    }
    // -i/2 V^k, V = e^(-2 pi i / 2n), k = 0 to n/2.
    for (std::size_t k = 0; 2 * k <= n; ++k) {
        const cplx v = n >= 2 ? unitRoot(k, 2 * n) : cplx(1.0, 0.0);
        plan->half.push_back(cplx(0.5 * v.imag(), -0.5 * v.real()));
    }
    slot = plan;
    return plan;
}

void FFT::realTransform(cplx *data, std::size_t n, const Plan &halfPlan, bool ranAvx)
{
    const std::size_t M = n / 2;
    const cplx *z = transform(data, data + M, M, halfPlan.passes.data(), ranAvx);
    const cplx z0 = z[0];
    data[0] = cplx(z0.real() + z0.imag(), 0.0);
    data[M] = cplx(z0.real() - z0.imag(), 0.0);
    const cplx *half = halfPlan.half.data();
    std::size_t k = 1;
    if (hasAvx()) {
        k = avx::unpackReal(z, data, M, half, k, M / 2);
        ranAvx = ranAvx || k > 1;
    }
    portable::unpackReal(z, data, M, half, k, M / 2 + 1);
    countTransform(ranAvx);
}

void FFT::countTransform(bool ranAvx)
{
    transformsRun[int(ranAvx ? Kernel::Avx2 : Kernel::Portable)].fetch_add(1, std::memory_order_relaxed);
}

FFT::Kernel FFT::kernel()
{
    return hasAvx() ? Kernel::Avx2 : Kernel::Portable;
}

QString FFT::kernelName(Kernel k)
{
    if (k == Kernel::Avx2)
        return QStringLiteral("AVX2+FMA");
#if defined(__SSE2__)
    return QStringLiteral("portable (SSE2)");
#else
    return QStringLiteral("portable (plain C++)");
#endif
}

unsigned long long FFT::transformsOn(Kernel k)
{
    return transformsRun[int(k)].load(std::memory_order_relaxed);
}

void FFT::fft(std::valarray<std::complex<double>> &x)
{
    const std::size_t n = x.size();
    if (!isPowerOfTwo(n) || n > (std::size_t(1) << 31))
        return;
    cplx *data = &x[0];
    const bool avx = hasAvx() && n >= 4;
    if (avx ? avx::allReal(data, n) : portable::allReal(data, n)) {
        if (avx)
            avx::packReals(data, n);
        else
            portable::packReals(data, n);
        const std::shared_ptr<const Plan> plan = n == N && halfPlan ? halfPlan : planFor(n / 2);
        realTransform(data, n, *plan, avx);
        return;
    }
    const std::shared_ptr<const Plan> plan = planFor(n);
    std::vector<cplx> scratch(n);
    bool ranAvx = avx;
    const cplx *out = transform(data, scratch.data(), n, plan->passes.data(), ranAvx);
    if (out != data)
        std::copy(out, out + n, data);
    countTransform(ranAvx);
}

std::vector<double> FFT::copyResult()
{
    std::lock_guard<std::mutex> guard(lock);
    return *result;
}

void FFT::setChannel(int channel)
{
    std::lock_guard<std::mutex> guard(lock);
    channelIndex = channel;
}

unsigned int FFT::getIntegration()
{
    std::lock_guard<std::mutex> guard(lock);
    return integration;
}

void FFT::onIntegrationChanged(unsigned int blocks)
{
    std::lock_guard<std::mutex> guard(lock);
    integration = std::max(blocks, 1u);
    updateScale();
}

void FFT::onSamplingRateChanged(double rate)
{
    std::lock_guard<std::mutex> guard(lock);
    samplingRate = rate;
    updateScale();
}
