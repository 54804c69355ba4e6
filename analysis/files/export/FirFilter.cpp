#include "analysis/files/export/FirFilter.h"

#include "analysis/files/GlvHeader.h"

#include <QDataStream>
#include <QDebug>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>

namespace {

constexpr int Taps = FirFilter::Taps;

// Outputs computed together: Sums vectors of lanes doubles each, so that
// several independent sums run at once. x holds the history, then the batch;
// r the taps reversed, so that output i is the sum of r[k] x[i + k].
using Doubles2 = double __attribute__((vector_size(16)));
using Doubles4 = double __attribute__((vector_size(32)));

template <class Vector, int Sums>
__attribute__((always_inline)) inline int convolve(const double *x, const double *r, int n, float *out, int stride)
{
    constexpr int Lanes = int(sizeof(Vector) / sizeof(double));
    constexpr int Step = Lanes * Sums;
    int i = 0;
    for (; i + Step <= n; i += Step) {
        Vector sum[Sums] = {};
        const double *p = x + i;
        for (int k = 0; k < Taps; ++k) {
            const double tap = r[k];
            for (int s = 0; s < Sums; ++s) {
                Vector v;
                std::memcpy(&v, p + k + s * Lanes, sizeof v);
                sum[s] += tap * v;
            }
        }
        for (int s = 0; s < Sums; ++s) {
            double lanes[Lanes];
            std::memcpy(lanes, &sum[s], sizeof lanes);
            for (int l = 0; l < Lanes; ++l)
                out[std::ptrdiff_t(i + s * Lanes + l) * stride] = float(lanes[l]);
        }
    }
    return i;
}

// Four lanes where the processor has them; the sums are the same either way
// (each lane adds its products in the same order, and nothing is fused).
__attribute__((target("avx2"))) int convolveWide(const double *x, const double *r, int n, float *out, int stride)
{
    return convolve<Doubles4, 4>(x, r, n, out, stride);
}

int convolveNarrow(const double *x, const double *r, int n, float *out, int stride)
{
    return convolve<Doubles2, 4>(x, r, n, out, stride);
}

int convolveBest(const double *x, const double *r, int n, float *out, int stride)
{
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide ? convolveWide(x, r, n, out, stride) : convolveNarrow(x, r, n, out, stride);
}

// The channels' filters are independent; one thread filters a whole batch
// of 16 channels at a third of what a fast device streams, so large batches
// are shared out among a few threads.
constexpr int FilterThreads = 4;
// Below this many inputs per batch, starting threads costs more than it saves.
constexpr long long ParallelInputs = 1 << 15;

} // namespace

FirFilter::FirFilter(double rate, double cut) : samplingRate(rate), cutFrequency(cut)
{
}

FirFilter FirFilter::design(double rate, double cut)
{
    FirFilter filter(rate, cut);
    std::array<double, Taps> &taps = filter.coefficients;
    if (!(cut > 0 && cut < rate / 2 && std::isfinite(rate))) {
        taps[0] = 1;
        return filter;
    }
    constexpr int Middle = (Taps - 1) / 2;
    const double pi = std::acos(-1.0);
    const double f = cut / rate;
    double sum = 0;
    for (int n = 0; n < Taps; ++n) {
        const int m = n - Middle;
        const double s = m == 0 ? 2 * f : std::sin(2 * pi * f * m) / (pi * m);
        const double w = 0.54 - 0.46 * std::cos(2 * pi * n / (Taps - 1));
        taps[std::size_t(n)] = s * w;
        sum += s * w;
    }
    for (double &tap : taps)
        tap /= sum;
    return filter;
}

bool FirFilter::passesThrough() const
{
    if (coefficients[0] != 1.0)
        return false;
    for (int j = 1; j < Taps; ++j) {
        if (coefficients[std::size_t(j)] != 0.0)
            return false;
    }
    return true;
}

double FirFilter::halfPowerFrequency() const
{
    const double pi = std::acos(-1.0);
    const auto power = [this, pi](double f) {
        double re = 0, im = 0;
        for (int n = 0; n < Taps; ++n) {
            const double phase = 2 * pi * f * n / samplingRate;
            re += coefficients[std::size_t(n)] * std::cos(phase);
            im -= coefficients[std::size_t(n)] * std::sin(phase);
        }
        return re * re + im * im;
    };
    const double nyquist = samplingRate / 2;
    if (!(nyquist > 0) || !std::isfinite(nyquist))
        return 0;
    const double half = power(0) / 2;
    // The gain of a low-pass falls through half power once, over a span of
    // many steps: the first step below it brackets the crossing.
    constexpr int Steps = 1024;
    double below = 0;
    for (int i = 1; i <= Steps && below == 0; ++i) {
        const double f = nyquist * i / Steps;
        if (power(f) < half)
            below = f;
    }
    if (below == 0)
        return nyquist;
    double above = below - nyquist / Steps;
    for (int i = 0; i < 60; ++i) {
        const double middle = (above + below) / 2;
        (power(middle) < half ? below : above) = middle;
    }
    return (above + below) / 2;
}

const QVector<double> &FirTable::cutFrequencies()
{
    static const QVector<double> cuts{-1, 500, 1000, 2000, 5000, 10000};
    return cuts;
}

const QVector<double> &FirTable::preparedRates()
{
    static const QVector<double> rates{1220.703125, 4882.8125, 9765.625, 19531.25, 39062.5, 78125,
                                       50000,       100000,    200000,   400000,   800000};
    return rates;
}

bool FirTable::lowPasses(double cut, double rate)
{
    return cut > 0 && cut < lowPassLimit(rate);
}

double FirTable::lowPassLimit(double rate)
{
    return rate / 2;
}

QString FirTable::cutText(double hz)
{
    if (hz >= 1000)
        return QStringLiteral("%1 kHz").arg(hz / 1000, 0, 'g', 6);
    return QStringLiteral("%1 Hz").arg(hz, 0, 'g', 6);
}

QString FirTable::frequencyText(double hz, const QString &unit)
{
    // Rounded first, so that a value that rounds up to a new digit (999.7)
    // gets the unit and decimals of what it became.
    const auto rounded = [](double v) { return QString::number(v, 'g', 3).toDouble(); };
    QString in = unit;
    if (in.isEmpty())
        in = rounded(hz) >= 1000 ? QStringLiteral("kHz") : QStringLiteral("Hz");
    const double value = rounded(hz / glv::unitMultiplier(in));
    const int magnitude = value == 0 ? 0 : int(std::floor(std::log10(std::fabs(value))));
    return QString::number(value, 'f', std::max(0, 2 - magnitude)) + QLatin1Char(' ') + in;
}

double FirTable::preparedRate(double rate)
{
    // A rate read from a header is the nominal one mapped exactly; a relative
    // hair of slack keeps a product rounded differently on the table.
    for (double prepared : preparedRates()) {
        if (std::fabs(rate - prepared) <= prepared * 1e-12)
            return prepared;
    }
    return 0;
}

FirTable::FirTable()
{
    QFile table(QStringLiteral(":/firsCoefficients.dat"));
    table.open(QIODevice::ReadOnly); // a missing table reads as a short one
    read(table);
}

FirTable::FirTable(QIODevice &source)
{
    read(source);
}

void FirTable::read(QIODevice &source)
{
    QDataStream in(&source);
    in.setByteOrder(QDataStream::LittleEndian);
    filters.assign(std::size_t(cutFrequencies().size()), {});
    for (int c = 0; c < cutFrequencies().size(); ++c) {
        for (double rate : preparedRates()) {
            FirFilter filter(rate, cutFrequencies().at(c));
            for (double &tap : filter.coefficients) {
                if (in.atEnd())
                    qDebug().noquote() << "Not enough fir coefficients";
                tap = 0;
                in >> tap;
            }
            filters[std::size_t(c)].push_back(filter);
        }
    }
    if (!in.atEnd())
        qDebug().noquote() << "Too many fir coefficients";
}

const FirFilter *FirTable::prepared(int cutIndex, double rate) const
{
    if (cutIndex < 0 || std::size_t(cutIndex) >= filters.size())
        return nullptr;
    const double at = preparedRate(rate);
    for (const FirFilter &f : filters[std::size_t(cutIndex)]) {
        if (at > 0 && f.samplingRate == at)
            return &f;
    }
    return nullptr;
}

std::optional<FirFilter> FirTable::filterFor(int cutIndex, double rate) const
{
    if (cutIndex < 0 || cutIndex >= cutFrequencies().size())
        return std::nullopt;
    if (const FirFilter *table = prepared(cutIndex, rate))
        return *table;
    return FirFilter::design(rate, cutFrequencies().at(cutIndex));
}

FirChannels::FirChannels(int channels) : work(std::size_t(qMax(channels, 0)), std::vector<double>(History, 0.0))
{
}

void FirChannels::clear()
{
    for (std::vector<double> &w : work)
        std::fill(w.begin(), w.begin() + History, 0.0);
}

double *FirChannels::inputs(int channel, int n)
{
    std::vector<double> &w = work[std::size_t(channel)];
    if (w.size() < std::size_t(History + n))
        w.resize(std::size_t(History + n));
    return w.data() + History;
}

void FirChannels::run(int channel, const FirFilter &filter, int n, float *out, int stride)
{
    std::vector<double> &w = work[std::size_t(channel)];
    const double *x = w.data();
    if (filter.passesThrough()) {
        for (int i = 0; i < n; ++i)
            out[std::ptrdiff_t(i) * stride] = float(x[History + i]);
    } else {
        // y[i] = sum over j of tap j x input (i - j), with the inputs of the
        // batch after the history: the taps reversed meet x[i .. i + 250].
        double r[FirFilter::Taps];
        for (int k = 0; k < FirFilter::Taps; ++k)
            r[k] = filter.coefficients[std::size_t(FirFilter::Taps - 1 - k)];
        int i = convolveBest(x, r, n, out, stride);
        for (; i < n; ++i) {
            double y = 0;
            for (int k = 0; k < FirFilter::Taps; ++k)
                y += r[k] * x[i + k];
            out[std::ptrdiff_t(i) * stride] = float(y);
        }
    }
    // The last 250 inputs become the history of the next batch.
    std::memmove(w.data(), w.data() + n, History * sizeof(double));
}

int FirChannels::threadsFor(const FirFilter &filter, int k, int n)
{
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    const int threads = std::min({k, FilterThreads, cores});
    if (threads <= 1 || filter.passesThrough() || (long long)k * n < ParallelInputs)
        return 1;
    return threads;
}

namespace {

std::thread startThread(std::function<void()> work)
{
    return std::thread(std::move(work));
}

std::atomic<FirChannels::ThreadStart> threadStart{startThread};

} // namespace

FirChannels::ThreadStart FirChannels::setThreadStart(ThreadStart start)
{
    return threadStart.exchange(start ? start : startThread);
}

bool FirChannels::runAll(const FirFilter &filter, int k, int n, float *out, int stride)
{
    const auto block = [this, &filter, n, out, stride](int from, int to) {
        for (int j = from; j < to; ++j)
            run(j, filter, n, out + j, stride);
    };
    const int threads = threadsFor(filter, k, n);
    std::vector<std::thread> helpers;
    bool started = true;
    for (int t = 1; t < threads && started; ++t) {
        try {
            helpers.push_back(threadStart.load()([&block, from = k * t / threads, to = k * (t + 1) / threads] {
                block(from, to);
            }));
        } catch (const std::system_error &e) {
            // No thread to be had (a process or memory limit): the batch
            // fails as a write would, rather than ending the program.
            qCritical().noquote() << "FIR: a filter thread could not be started:" << e.what();
            started = false;
        }
    }
    if (started)
        block(0, k / threads);
    for (std::thread &helper : helpers)
        helper.join();
    return started;
}
