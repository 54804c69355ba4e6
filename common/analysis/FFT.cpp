#include "common/analysis/FFT.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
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

// x[a], x[b] = x[a] + x[b], (x[a] - x[b]) x w, as std::complex computes it
// for finite values (the product's terms in the same order).
inline void butterfly(std::complex<double> *a, std::complex<double> *b, const std::complex<double> &w)
{
#if defined(__SSE2__)
    double *pa = reinterpret_cast<double *>(a);
    double *pb = reinterpret_cast<double *>(b);
    const double *pw = reinterpret_cast<const double *>(&w);
    const __m128d xa = _mm_loadu_pd(pa);
    const __m128d xb = _mm_loadu_pd(pb);
    const __m128d t = _mm_sub_pd(xa, xb);
    _mm_storeu_pd(pa, _mm_add_pd(xa, xb));
    const __m128d wr = _mm_set1_pd(pw[0]);
    const __m128d wi = _mm_load1_pd(pw + 1);
    // (tr wr, ti wr) + (-(ti wi), tr wi)
    const __m128d swapped = _mm_shuffle_pd(t, t, 1);
    const __m128d cross = _mm_xor_pd(_mm_mul_pd(swapped, wi), _mm_set_pd(0.0, -0.0));
    _mm_storeu_pd(pb, _mm_add_pd(_mm_mul_pd(t, wr), cross));
#else
    const std::complex<double> t = *a - *b;
    *a += *b;
    *b = std::complex<double>(t.real() * w.real() - t.imag() * w.imag(),
                              t.real() * w.imag() + t.imag() * w.real());
#endif
}

// The twiddle 1: the product would change nothing.
inline void butterflyOne(std::complex<double> *a, std::complex<double> *b)
{
    const std::complex<double> t = *a - *b;
    *a += *b;
    *b = t;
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
    for (const DataWrapper *instant : *batch) {
        if (instant->getCurrentChannelsCount() <= channelIndex) {
            if (!skipLogged)
                qDebug().noquote() << getName() + ": batches skipped, their packets carry no channel"
                                   << channelIndex + 1;
            skipLogged = true;
            return;
        }
    }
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
    for (std::size_t k = n / 2; k >= 1; k /= 2) {
        const std::size_t m = 2 * k;
        for (std::size_t first = 0; first < n; first += m) {
            std::complex<double> *a = data + first;
            butterflyOne(a, a + k);
            for (std::size_t l = 1; l < k; ++l)
                butterfly(a + l, a + l + k, stageTwiddles[l]);
        }
        stageTwiddles += k;
    }
    for (const auto &swap : swaps)
        std::swap(data[swap.first], data[swap.second]);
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
