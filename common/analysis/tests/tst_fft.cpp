// The spectrum analysis: scaling, integration groups, setting changes, and the
// transform against numpy and the published spectrum against the periodogram
// formula and scipy's Welch estimate (scripts/make_references.py). Each run
// checks that its transforms ran on the kernel it is meant to test.
#include "common/analysis/FFT.h"

#include "common/testsupport/References.h"
#include "common/testsupport/Wrappers.h"
#include "helper_Worker.h"

#include <QtTest>

#include <atomic>
#include <cmath>
#include <map>
#include <random>
#include <thread>

namespace {

Batch constantBlock(unsigned int n, float value, int channels = 1)
{
    Batch batch;
    for (unsigned int i = 0; i < n; ++i)
        batch.add(std::vector<float>(std::size_t(channels), value));
    return batch;
}

double maxAbs(const std::vector<double> &v)
{
    double m = 0;
    for (double x : v)
        m = std::max(m, std::abs(x));
    return m;
}

using Values = std::vector<std::complex<double>>;

// The transform as the analysis first computed it: radix 2, decimation in
// frequency, each stage's twiddles the powers of its step taken one product
// at a time, then the bit reversal. Other lengths are left unchanged.
Values recurrence(Values x)
{
    const std::size_t n = x.size();
    if (n < 2 || (n & (n - 1)) != 0)
        return x;
    const double pi = 3.14159265358979323846;
    std::complex<double> phi(std::cos(pi / double(n)), -std::sin(pi / double(n)));
    for (std::size_t k = n; k > 1;) {
        const std::size_t m = k;
        k /= 2;
        phi = phi * phi;
        std::complex<double> T(1.0, 0.0);
        for (std::size_t l = 0; l < k; ++l) {
            for (std::size_t a = l; a < n; a += m) {
                const std::complex<double> t = x[a] - x[a + k];
                x[a] = x[a] + x[a + k];
                x[a + k] = t * T;
            }
            T = T * phi;
        }
    }
    int bits = 0;
    while ((std::size_t(1) << bits) < n)
        ++bits;
    for (std::size_t a = 0; a < n; ++a) {
        std::size_t b = 0;
        for (int i = 0; i < bits; ++i)
            b |= ((a >> i) & 1u) << (bits - 1 - i);
        if (b > a)
            std::swap(x[a], x[b]);
    }
    return x;
}

// Gaussian float samples (sd 10) from a fixed seed.
std::vector<float> gaussian(std::size_t n, unsigned int seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> draw(0.0f, 10.0f);
    std::vector<float> out(n);
    for (float &x : out)
        x = draw(random);
    return out;
}

// The spectrum the analysis publishes for these blocks of n samples, from
// the recurrence: 2 sum|X[k]|^2 / (rate n blocks), k = 0 to n/2.
std::vector<double> recurrenceSpectrum(const std::vector<float> &samples, std::size_t n, double rate)
{
    const std::size_t blocks = samples.size() / n;
    std::vector<double> spectrum(n / 2 + 1, 0.0);
    for (std::size_t b = 0; b < blocks; ++b) {
        Values x(n);
        for (std::size_t i = 0; i < n; ++i)
            x[i] = samples[b * n + i];
        x = recurrence(x);
        for (std::size_t k = 0; k < spectrum.size(); ++k)
            spectrum[k] += std::norm(x[k]);
    }
    for (double &v : spectrum)
        v *= 2.0 / (rate * double(n) * double(blocks));
    return spectrum;
}

Batch blockOf(const std::vector<float> &samples, std::size_t from, std::size_t n)
{
    Batch batch;
    for (std::size_t i = 0; i < n; ++i)
        batch.add({samples[from + i]});
    return batch;
}

// The kernel this run must exercise: the portable one when the environment
// asks for it (the CTest run tst_fft_portable), else AVX2 wherever the
// processor has it, so that the default run cannot fall back unnoticed.
FFT::Kernel expectedKernel()
{
    if (!qEnvironmentVariableIsEmpty("CORVIDA_FFT_NO_AVX"))
        return FFT::Kernel::Portable;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return FFT::Kernel::Avx2;
#endif
    return FFT::Kernel::Portable;
}

const FFT::Kernel Kernels[] = {FFT::Kernel::Portable, FFT::Kernel::Avx2};

} // namespace

class TestFFT : public QObject
{
    Q_OBJECT

    unsigned long long before[2] = {};
    unsigned long long ranInRun[2] = {};

private slots:
    void initTestCase()
    {
        QCOMPARE(FFT::kernelName(FFT::kernel()), FFT::kernelName(expectedKernel()));
        qInfo().noquote() << "kernel under test:" << FFT::kernelName(expectedKernel());
    }
    void init()
    {
        for (FFT::Kernel k : Kernels)
            before[int(k)] = FFT::transformsOn(k);
    }
    // Each test says which kernels its transforms ran on. The portable run
    // runs nothing on AVX2; the AVX2 run takes the portable passes only for
    // blocks too short for its own.
    void cleanup()
    {
        QStringList ran;
        for (FFT::Kernel k : Kernels) {
            const unsigned long long count = FFT::transformsOn(k) - before[int(k)];
            ranInRun[int(k)] += count;
            if (count > 0)
                ran << QString("%1 on %2").arg(count).arg(FFT::kernelName(k));
        }
        qInfo().noquote() << "transforms:" << (ran.isEmpty() ? QString("none") : ran.join(", "));
        if (expectedKernel() == FFT::Kernel::Portable)
            QCOMPARE(FFT::transformsOn(FFT::Kernel::Avx2), before[int(FFT::Kernel::Avx2)]);
    }
    void cleanupTestCase()
    {
        QVERIFY2(ranInRun[int(expectedKernel())] > 0,
                 qPrintable("no transform ran on " + FFT::kernelName(expectedKernel())));
    }

    void construction()
    {
        FFT fft(2, 1, 1024, 4, 1000);
        QCOMPARE(fft.getName(), QString("FFT"));
        QCOMPARE(fft.getBinsNum(), 1024u);
        QCOMPARE(fft.getResult()->size(), std::size_t(513));
        QCOMPARE(fft.copyResult(), std::vector<double>(513, 0.0));
        QCOMPARE(fft.getChannelIndex(), 1);
        QCOMPARE(fft.getIntegration(), 4u);
        QCOMPARE(FFT(1, 0, 1024, 0, 1000).getIntegration(), 1u);
    }

    // X[0] = 1024, the rest 0: 2 x 1024^2 / (1000 x 1024) at 0 Hz.
    void constantInput()
    {
        FFT fft(1, 0, 1024, 1, 1000);
        Batch batch = constantBlock(1024, 1.0f);
        fft.analyzeBuffer(&batch.pointers);
        const std::vector<double> r = fft.copyResult();
        QCOMPARE(r[0], 2.048);
        for (std::size_t k = 1; k < r.size(); ++k)
            QCOMPARE(r[k], 0.0);
    }

    // Batch i holds the constant i, so the 0 Hz value tells which blocks a
    // published group summed: 2 N sum(i^2) / (rate I).
    void integrationGroups()
    {
        const unsigned int n = 16;
        const double rate = 100;
        FFT fft(1, 0, n, 3, rate);
        double expected = 0;
        double sum = 0;
        for (int i = 1; i <= 10; ++i) {
            Batch batch = constantBlock(n, float(i));
            fft.analyzeBuffer(&batch.pointers);
            sum += double(i) * i;
            if (i % 3 == 0) {
                expected = 2.0 * n * sum / (rate * 3);
                sum = 0;
            }
            QCOMPARE(fft.copyResult()[0], expected);
        }
    }

    // The group in progress keeps its blocks: lowering 10 to 2 after five
    // publishes six blocks at the next batch, scaled for 2.
    void integrationLoweredDuringAGroup()
    {
        const unsigned int n = 8;
        FFT fft(1, 0, n, 10, 1000);
        Batch batch = constantBlock(n, 1.0f);
        for (int i = 0; i < 5; ++i)
            fft.analyzeBuffer(&batch.pointers);
        fft.onIntegrationChanged(2);
        QCOMPARE(fft.copyResult()[0], 0.0);
        fft.analyzeBuffer(&batch.pointers);
        QCOMPARE(fft.copyResult()[0], 2.0 * 6 * n * n / (1000.0 * n * 2));
        QCOMPARE(fft.getIntegration(), 2u);
    }

    void samplingRateChangesTheScaleOnly()
    {
        FFT fft(1, 0, 8, 2, 1000);
        Batch batch = constantBlock(8, 1.0f);
        fft.analyzeBuffer(&batch.pointers);
        fft.onSamplingRateChanged(500);
        fft.analyzeBuffer(&batch.pointers);
        QCOMPARE(fft.copyResult()[0], 2.0 * 2 * 64 / (500.0 * 8 * 2));
    }

    // Batches of another length, or lacking the channel, change nothing; the
    // channel set between batches is read by the next one.
    void batchesOutsideTheContract()
    {
        FFT fft(2, 1, 8, 1, 1000);
        Batch shortBatch = constantBlock(7, 1.0f, 2);
        Batch longBatch = constantBlock(16, 1.0f, 2);
        QTest::ignoreMessage(QtDebugMsg, "FFT: batch of 7 instants ignored, a block holds 8");
        fft.analyzeBuffer(&shortBatch.pointers);
        QTest::ignoreMessage(QtDebugMsg, "FFT: batch of 16 instants ignored, a block holds 8");
        fft.analyzeBuffer(&longBatch.pointers);
        Batch oneChannel = constantBlock(8, 1.0f, 1);
        QTest::ignoreMessage(QtDebugMsg, "FFT: batches skipped, their packets carry no channel 2");
        fft.analyzeBuffer(&oneChannel.pointers);
        QCOMPARE(fft.copyResult(), std::vector<double>(5, 0.0));

        Batch twoChannels;
        for (int i = 0; i < 8; ++i)
            twoChannels.add({1.0f, 2.0f});
        fft.analyzeBuffer(&twoChannels.pointers);
        QCOMPARE(fft.copyResult()[0], 2.0 * 16 * 16 / (1000.0 * 8));
        fft.setChannel(0);
        fft.analyzeBuffer(&twoChannels.pointers);
        QCOMPARE(fft.copyResult()[0], 2.0 * 8 * 8 / (1000.0 * 8));
    }

    void transformOfOtherLengthsIsLeftAlone_data()
    {
        QTest::addColumn<int>("n");
        QTest::newRow("0") << 0;
        QTest::newRow("1") << 1;
        QTest::newRow("6") << 6;
        QTest::newRow("1000") << 1000;
    }
    void transformOfOtherLengthsIsLeftAlone()
    {
        QFETCH(int, n);
        std::valarray<std::complex<double>> x(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            x[std::size_t(i)] = std::complex<double>(i, -i);
        FFT fft(1, 0, 8, 1, 1000);
        fft.fft(x);
        for (int i = 0; i < n; ++i)
            QCOMPARE(x[std::size_t(i)], std::complex<double>(i, -i));
    }

    // Every power of two from 2 to 65536 against numpy.fft.fft, within 1e-10
    // of the largest magnitude; one object transforms them all in turn.
    void transformMatchesNumpy()
    {
        const std::vector<float> blocks = referenceRaw<float>("fft_blocks.f32");
        const std::vector<double> numpy = referenceRaw<double>("fft_numpy.f64");
        QCOMPARE(blocks.size(), std::size_t((1 << 17) - 2));
        QCOMPARE(numpy.size(), 2 * blocks.size());
        FFT fft(1, 0, 2, 1, 1000);
        std::size_t at = 0;
        for (int bits = 1; bits <= 16; ++bits) {
            const std::size_t n = std::size_t(1) << bits;
            std::valarray<std::complex<double>> x(n);
            for (std::size_t i = 0; i < n; ++i)
                x[i] = std::complex<double>(blocks[at + i], 0.0);
            fft.fft(x);
            double largest = 0, error = 0;
            for (std::size_t k = 0; k < n; ++k) {
                const std::complex<double> expected(numpy[2 * (at + k)], numpy[2 * (at + k) + 1]);
                largest = std::max(largest, std::abs(expected));
                error = std::max(error, std::abs(x[k] - expected));
            }
            QVERIFY2(error <= 1e-10 * largest, qPrintable(QString("N %1: error %2 of %3").arg(n).arg(error).arg(largest)));
            at += n;
        }
    }

    // Against the recurrence the transform first used, within 1e-9 of the
    // largest magnitude: real values (their imaginary parts +0 or -0) take
    // the real transform, any other imaginary part the complex one, also a
    // single one at the very end. The analysis's own length and others.
    void transformMatchesTheRecurrence_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("imaginary");
        QTest::addColumn<bool>("ownLength");
        for (int n : {2, 4, 8, 16, 32, 64, 128, 1024, 8192, 65536}) {
            QTest::addRow("%d real", n) << n << "zero" << true;
            QTest::addRow("%d complex", n) << n << "random" << true;
        }
        QTest::newRow("16 real, another length") << 16 << "zero" << false;
        QTest::newRow("8192 complex, another length") << 8192 << "random" << false;
        QTest::newRow("8 real, negative zeros") << 8 << "negative zero" << true;
        QTest::newRow("1024 real, negative zeros") << 1024 << "negative zero" << true;
        QTest::newRow("2 complex at the end only") << 2 << "last only" << true;
        QTest::newRow("16 complex at the end only") << 16 << "last only" << true;
        QTest::newRow("8192 complex at the end only") << 8192 << "last only" << true;
    }
    void transformMatchesTheRecurrence()
    {
        QFETCH(int, n);
        QFETCH(QString, imaginary);
        QFETCH(bool, ownLength);
        const std::size_t size = std::size_t(n);
        const std::vector<float> re = gaussian(size, unsigned(n)), im = gaussian(size, unsigned(n) + 1);
        Values x(size);
        for (std::size_t i = 0; i < size; ++i) {
            double part = imaginary == "negative zero" ? -0.0 : 0.0;
            if (imaginary == "random" || (imaginary == "last only" && i + 1 == size))
                part = im[i];
            x[i] = std::complex<double>(re[i], part);
        }
        const Values expected = recurrence(x);
        std::valarray<std::complex<double>> values(x.data(), size);
        FFT fft(1, 0, ownLength ? unsigned(n) : 4096u, 1, 1000);
        fft.fft(values);
        double largest = 0, error = 0;
        for (std::size_t k = 0; k < size; ++k) {
            largest = std::max(largest, std::abs(expected[k]));
            error = std::max(error, std::abs(values[k] - expected[k]));
        }
        QVERIFY2(error <= 1e-9 * largest, qPrintable(QString("error %1 of %2").arg(error).arg(largest)));
    }

    // The published spectrum of every length against the recurrence's, two
    // blocks each; a length that is not a power of two sums the samples
    // squared as read, as it always did.
    void spectrumMatchesTheRecurrence_data()
    {
        QTest::addColumn<int>("n");
        for (int bits = 1; bits <= 16; ++bits)
            QTest::addRow("%d", 1 << bits) << (1 << bits);
        QTest::newRow("6, not a power of two") << 6;
    }
    void spectrumMatchesTheRecurrence()
    {
        QFETCH(int, n);
        const std::size_t size = std::size_t(n);
        const double rate = 20000;
        const std::vector<float> samples = gaussian(2 * size, 7);
        const std::vector<double> expected = recurrenceSpectrum(samples, size, rate);
        FFT fft(1, 0, unsigned(n), 2, rate);
        for (std::size_t b = 0; b < 2; ++b) {
            Batch batch = blockOf(samples, b * size, size);
            fft.analyzeBuffer(&batch.pointers);
        }
        const std::vector<double> spectrum = fft.copyResult();
        QCOMPARE(spectrum.size(), expected.size());
        const double tolerance = 1e-9 * maxAbs(expected);
        for (std::size_t k = 0; k < spectrum.size(); ++k)
            QVERIFY2(std::abs(spectrum[k] - expected[k]) <= tolerance,
                     qPrintable(QString("bin %1: %2 against %3").arg(k).arg(spectrum[k]).arg(expected[k])));
    }

    // Analyses of equal and different lengths on several threads at once,
    // made and dropped as they go (lengths share their twiddles), and one
    // object's transform called from all threads with different lengths:
    // every result as on one thread (sanitizers watch).
    void severalThreadsAtOnce()
    {
        const std::vector<unsigned int> sizes = {64, 1024, 8192, 1024};
        const double rate = 1000;
        std::map<unsigned int, std::vector<float>> samples;
        std::map<unsigned int, std::vector<double>> spectra;
        std::map<unsigned int, std::valarray<std::complex<double>>> inputs, transforms;
        FFT shared(1, 0, 1024, 1, rate);
        for (unsigned int n : sizes) {
            samples[n] = gaussian(n, n);
            FFT alone(1, 0, n, 1, rate);
            Batch batch = blockOf(samples[n], 0, n);
            alone.analyzeBuffer(&batch.pointers);
            spectra[n] = alone.copyResult();
            std::valarray<std::complex<double>> x(n);
            for (std::size_t i = 0; i < n; ++i)
                x[i] = samples[n][i];
            inputs[n] = x;
            shared.fft(x);
            transforms[n] = x;
        }
        std::atomic<int> mismatches{0};
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (std::size_t round = 0; round < 24; ++round) {
                    const unsigned int n = sizes[(t + round) % sizes.size()];
                    FFT fft(1, 0, n, 1, rate);
                    Batch batch = blockOf(samples.at(n), 0, n);
                    fft.analyzeBuffer(&batch.pointers);
                    if (fft.copyResult() != spectra.at(n))
                        ++mismatches;
                    std::valarray<std::complex<double>> x = inputs.at(n);
                    shared.fft(x);
                    if (!std::equal(std::begin(x), std::end(x), std::begin(transforms.at(n))))
                        ++mismatches;
                }
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        QCOMPARE(mismatches.load(), 0);
    }

    // The published spectrum equals 2 sum|rfft|^2 / (rate N I) and Welch's
    // density (boxcar, no overlap, no detrend), whose one-sided 0 Hz and
    // rate / 2 values are half ours: within 1e-9 of the largest value.
    void spectrumMatchesWelch_data()
    {
        QTest::addColumn<unsigned int>("n");
        QTest::addColumn<double>("rate");
        QTest::addColumn<unsigned int>("integration");
        QTest::newRow("2 at 10 Hz, 5 blocks") << 2u << 10.0 << 5u;
        QTest::newRow("1024 at 200 kHz, 3 blocks") << 1024u << 200000.0 << 3u;
        QTest::newRow("8192 at 50 kHz, 1 block") << 8192u << 50000.0 << 1u;
        QTest::newRow("65536 at 1 kHz, 2 blocks") << 65536u << 1000.0 << 2u;
    }
    void spectrumMatchesWelch()
    {
        QFETCH(unsigned int, n);
        QFETCH(double, rate);
        QFETCH(unsigned int, integration);
        const QString name = QString("fft_spectrum_%1_%2_%3").arg(n).arg(rate).arg(integration);
        const std::vector<float> samples = referenceRaw<float>(name + ".f32");
        const std::vector<double> expected = referenceRaw<double>(name + ".f64");
        const std::size_t bins = n / 2 + 1;
        QCOMPARE(samples.size(), std::size_t(n) * integration);
        QCOMPARE(expected.size(), 2 * bins);

        FFT fft(1, 0, n, integration, rate);
        for (unsigned int b = 0; b < integration; ++b) {
            QCOMPARE(fft.copyResult(), std::vector<double>(bins, 0.0));
            Batch batch;
            for (unsigned int i = 0; i < n; ++i)
                batch.add({samples[std::size_t(b) * n + i]});
            fft.analyzeBuffer(&batch.pointers);
        }
        const std::vector<double> spectrum = fft.copyResult();
        const std::vector<double> formula(expected.begin(), expected.begin() + std::ptrdiff_t(bins));
        std::vector<double> welch(expected.begin() + std::ptrdiff_t(bins), expected.end());
        welch.front() *= 2;
        welch.back() *= 2;
        for (const std::vector<double> *reference : {&formula, const_cast<const std::vector<double> *>(&welch)}) {
            const double tolerance = 1e-9 * maxAbs(*reference);
            for (std::size_t k = 0; k < bins; ++k)
                QVERIFY2(std::abs(spectrum[k] - (*reference)[k]) <= tolerance,
                         qPrintable(QString("bin %1: %2 against %3").arg(k).arg(spectrum[k]).arg((*reference)[k])));
        }
    }

    // A worker transforming while the GUI thread copies the result and
    // changes the channel, the integration and the rate (sanitizers watch).
    void settingsWhileRunning()
    {
        FFT fft(2, 0, 1024, 3, 1000);
        Batch batch;
        for (int i = 0; i < 1024; ++i)
            batch.add({1.0f, 1.0f});
        BusyWorker worker([&] { fft.analyzeBuffer(&batch.pointers); });
        for (int round = 0; round < 200 || worker.count() < 20; ++round) {
            const std::vector<double> r = fft.copyResult();
            QCOMPARE(r.size(), std::size_t(513));
            QCOMPARE(r[1], 0.0);
            fft.setChannel(round % 2);
            fft.onIntegrationChanged(unsigned(round % 4));
            fft.onSamplingRateChanged(1000 + round);
        }
    }
};

QTEST_GUILESS_MAIN(TestFFT)
#include "tst_fft.moc"
