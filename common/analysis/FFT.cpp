#include "common/analysis/FFT.h"

#include "common/analysis/BatchCarriesChannel.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define CORVIDA_FFT_AVX 1
#endif

namespace {

constexpr double Pi = 3.14159265358979323846;

bool isPowerOfTwo(std::size_t n)
{
    return n >= 2 && (n & (n - 1)) == 0;
}

std::uint32_t reverseBits(std::uint32_t v)
{
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
    return (v >> 16) | (v << 16);
}

// One complex value in a register, and the operations a butterfly needs.
#if defined(__SSE2__)
using Value = __m128d;
inline Value load(const std::complex<double> *p) { return _mm_loadu_pd(reinterpret_cast<const double *>(p)); }
inline void store(std::complex<double> *p, Value v) { _mm_storeu_pd(reinterpret_cast<double *>(p), v); }
inline Value add(Value a, Value b) { return _mm_add_pd(a, b); }
inline Value sub(Value a, Value b) { return _mm_sub_pd(a, b); }
// (tr wr - ti wi, tr wi + ti wr) as (tr wr + -(ti wi), ti wr + tr wi): the
// same roundings as std::complex's product of finite values.
inline Value mul(Value t, const std::complex<double> &w)
{
    const double *pw = reinterpret_cast<const double *>(&w);
    const Value swapped = _mm_shuffle_pd(t, t, 1);
    const Value cross = _mm_xor_pd(_mm_mul_pd(swapped, _mm_load1_pd(pw + 1)), _mm_set_pd(0.0, -0.0));
    return _mm_add_pd(_mm_mul_pd(t, _mm_load1_pd(pw)), cross);
}
#else
using Value = std::complex<double>;
inline Value load(const std::complex<double> *p) { return *p; }
inline void store(std::complex<double> *p, Value v) { *p = v; }
inline Value add(Value a, Value b) { return a + b; }
inline Value sub(Value a, Value b) { return a - b; }
inline Value mul(Value t, const std::complex<double> &w)
{
    return Value(t.real() * w.real() - t.imag() * w.imag(), t.real() * w.imag() + t.imag() * w.real());
}
#endif

// Two stages on four values a, b = a + h, c = a + k, d = c + h (h = k / 2):
// stage k pairs (a, c) and (b, d), then stage h pairs (a, b) and (c, d); each
// butterfly x, y = x + y, (x - y) w. The twiddle 1 of the first of each stage
// is left out: a product by 1 changes no finite value.
template <bool First>
inline void fourPoint(std::complex<double> *a, std::size_t h, const std::complex<double> &wac,
                      const std::complex<double> &wbd, const std::complex<double> &wInner)
{
    Value x0 = load(a), x1 = load(a + h), x2 = load(a + 2 * h), x3 = load(a + 3 * h);
    Value t = sub(x0, x2);
    x0 = add(x0, x2);
    x2 = First ? t : mul(t, wac);
    t = sub(x1, x3);
    x1 = add(x1, x3);
    x3 = mul(t, wbd);
    t = sub(x0, x1);
    x0 = add(x0, x1);
    x1 = First ? t : mul(t, wInner);
    t = sub(x2, x3);
    x2 = add(x2, x3);
    x3 = First ? t : mul(t, wInner);
    store(a, x0);
    store(a + h, x1);
    store(a + 2 * h, x2);
    store(a + 3 * h, x3);
}

// One sweep: stages k and k / 2 over the whole block.
void sweep(std::complex<double> *data, std::size_t n, std::size_t k, const std::complex<double> *outer,
           const std::complex<double> *inner)
{
    const std::size_t h = k / 2;
    for (std::size_t first = 0; first < n; first += 2 * k) {
        std::complex<double> *a = data + first;
        fourPoint<true>(a, h, outer[0], outer[h], inner[0]);
        for (std::size_t l = 1; l < h; ++l)
            fourPoint<false>(a + l, h, outer[l], outer[l + h], inner[l]);
    }
}

#if defined(CORVIDA_FFT_AVX)
// The same sweep two neighbouring l at a time (h of at least 2). Without
// fused multiply-adds every value is rounded as in the sweep above; only the
// products by the twiddle 1 are not left out, which changes no finite value.
__attribute__((target("avx"))) inline __m256d mul2(__m256d t, const std::complex<double> *w)
{
    const __m256d pair = _mm256_loadu_pd(reinterpret_cast<const double *>(w));
    const __m256d re = _mm256_movedup_pd(pair);
    const __m256d im = _mm256_permute_pd(pair, 0xF);
    // (tr wr - ti wi, ti wr + tr wi) for each of the two values.
    return _mm256_addsub_pd(_mm256_mul_pd(t, re), _mm256_mul_pd(_mm256_permute_pd(t, 0x5), im));
}

__attribute__((target("avx"))) void sweepAvx(std::complex<double> *data, std::size_t n, std::size_t k,
                                             const std::complex<double> *outer,
                                             const std::complex<double> *inner)
{
    const std::size_t h = k / 2;
    for (std::size_t first = 0; first < n; first += 2 * k) {
        double *a = reinterpret_cast<double *>(data + first);
        for (std::size_t l = 0; l < h; l += 2) {
            double *p0 = a + 2 * l, *p1 = p0 + 2 * h, *p2 = p1 + 2 * h, *p3 = p2 + 2 * h;
            __m256d x0 = _mm256_loadu_pd(p0), x1 = _mm256_loadu_pd(p1);
            __m256d x2 = _mm256_loadu_pd(p2), x3 = _mm256_loadu_pd(p3);
            __m256d t = _mm256_sub_pd(x0, x2);
            x0 = _mm256_add_pd(x0, x2);
            x2 = mul2(t, outer + l);
            t = _mm256_sub_pd(x1, x3);
            x1 = _mm256_add_pd(x1, x3);
            x3 = mul2(t, outer + l + h);
            t = _mm256_sub_pd(x0, x1);
            x0 = _mm256_add_pd(x0, x1);
            x1 = mul2(t, inner + l);
            t = _mm256_sub_pd(x2, x3);
            x2 = _mm256_add_pd(x2, x3);
            x3 = mul2(t, inner + l);
            _mm256_storeu_pd(p0, x0);
            _mm256_storeu_pd(p1, x1);
            _mm256_storeu_pd(p2, x2);
            _mm256_storeu_pd(p3, x3);
        }
    }
}

// CORVIDA_FFT_NO_AVX set in the environment keeps to the portable sweep, as
// on a processor without AVX (the tests run both).
bool hasAvx()
{
    static const bool avx = __builtin_cpu_supports("avx") && qEnvironmentVariableIsEmpty("CORVIDA_FFT_NO_AVX");
    return avx;
}
#endif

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
    if (block.size() != N)
        block.resize(N);
    for (std::size_t i = 0; i < N; ++i)
        block[i] = std::complex<double>((*batch)[i]->getValue(channelIndex), 0.0);
    fft(block);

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

void FFT::prepare(std::size_t n)
{
    if (preparedSize == n)
        return;
    // Stage by stage, the step squared from the previous stage's and each
    // twiddle the previous one times the step: the values the transform's
    // own recurrence gives, whatever order the butterflies then run in.
    twiddles.resize(n - 1);
    std::complex<double> phi(std::cos(Pi / double(n)), -std::sin(Pi / double(n)));
    std::size_t offset = 0;
    for (std::size_t k = n / 2; k >= 1; k /= 2) {
        phi = phi * phi;
        std::complex<double> T(1.0, 0.0);
        for (std::size_t l = 0; l < k; ++l) {
            twiddles[offset + l] = T;
            T = T * phi;
        }
        offset += k;
    }
    const int bits = int(std::lround(std::log2(double(n))));
    swaps.clear();
    for (std::uint32_t a = 0; a < n; ++a) {
        const std::uint32_t b = reverseBits(a) >> (32 - bits);
        if (b > a)
            swaps.emplace_back(a, b);
    }
    preparedSize = n;
}

void FFT::fft(std::valarray<std::complex<double>> &x)
{
    const std::size_t n = x.size();
    if (!isPowerOfTwo(n) || n > (std::size_t(1) << 31))
        return;
    prepare(n);
    std::complex<double> *data = &x[0];
    const std::complex<double> *stageTwiddles = twiddles.data();
    std::size_t k = n / 2;
    // Two stages per sweep over the data: each element meets the same
    // butterflies with the same twiddles in the same order, in half the passes.
    for (; k >= 2; k /= 4) {
        const std::complex<double> *inner = stageTwiddles + k;
#if defined(CORVIDA_FFT_AVX)
        if (k >= 4 && hasAvx())
            sweepAvx(data, n, k, stageTwiddles, inner);
        else
#endif
            sweep(data, n, k, stageTwiddles, inner);
        stageTwiddles = inner + k / 2;
    }
    // The last stage alone when the stages are odd in number: twiddle 1 only.
    if (k == 1) {
        for (std::size_t a = 0; a < n; a += 2) {
            const Value x0 = load(data + a), x1 = load(data + a + 1);
            store(data + a, add(x0, x1));
            store(data + a + 1, sub(x0, x1));
        }
    }
    for (const auto &swap : swaps) {
        const Value a = load(data + swap.first), b = load(data + swap.second);
        store(data + swap.first, b);
        store(data + swap.second, a);
    }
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
