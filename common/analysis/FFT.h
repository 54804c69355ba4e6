#pragma once

#include "common/analysis/RealTimeAnalyzer.h"

#include <QObject>
#include <QString>

#include <complex>
#include <memory>
#include <mutex>
#include <valarray>
#include <vector>

// One-sided power spectral density of one current channel: each batch is one
// block of N samples, transformed without a window and without removing the
// mean; the squared magnitudes of `integration` consecutive blocks are summed
// and published as 2 / (rate x N x integration) times the sum, for the N/2 + 1
// frequencies k x rate / N (the factor 2 applies to 0 Hz and rate / 2 too).
//
// The analysis lock guards the result, the accumulator and the settings: the
// worker holds it for each batch, the GUI thread for every setting change and
// every read of the result.
class FFT : public QObject, public RealTimeAnalyzer<std::vector<double>>
{
    Q_OBJECT

public:
    // N is a power of two of at least 2; an integration below 1 counts as 1.
    FFT(int channelsCount, int channel, unsigned int N, unsigned int integration, double rate);

    // One block; a batch of another length than N, or whose instants lack the
    // channel, is ignored.
    void analyzeBuffer(std::vector<DataWrapper *> *batch) override;
    // All the work is done per batch.
    void analyze(DataWrapper *) override {}
    QString getName() override;

    // Forward transform in place, unnormalised, in natural order. A length
    // that is not a power of two is left unchanged. Values whose imaginary
    // parts are all zero take the real transform, half the work and no
    // allocation at the analysis's own length; others borrow a scratch block
    // per call. Changes no member: any number of threads may call it at once.
    void fft(std::valarray<std::complex<double>> &x);

    // The instruction sets the transform's passes are built for. The process
    // takes AVX2 with FMA where the processor has both, unless
    // CORVIDA_FFT_NO_AVX is set in the environment; else the portable passes
    // (SSE2 on x86-64, plain C++ elsewhere).
    enum class Kernel { Portable, Avx2 };
    static Kernel kernel();
    static QString kernelName(Kernel kernel);
    // Transforms done so far in this process whose passes ran on `kernel`
    // (one too short for the AVX2 passes runs on the portable ones), so that
    // a test can tell which kernel it exercised.
    static unsigned long long transformsOn(Kernel kernel);

    // The transform size; the result holds getBinsNum() / 2 + 1 values.
    unsigned int getBinsNum() const { return N; }

    std::vector<double> copyResult();
    // The next batch reads the new channel.
    void setChannel(int channel);
    unsigned int getIntegration();

public slots:
    // Takes effect at the next batch: the blocks already summed stay in the
    // group, which ends once the counter reaches the new integration.
    void onIntegrationChanged(unsigned int integration);
    void onSamplingRateChanged(double rate);

private:
    struct Plan;
    // Twiddles for a complex transform of n values, shared by all that
    // transform n values at once and kept while one holds them.
    static std::shared_ptr<const Plan> planFor(std::size_t n);
    // X[0..n) of n reals whose pairs are packed as the n / 2 complex values
    // data[0..n/2); the upper half serves as scratch until then. ranAvx: the
    // packing ran on the AVX2 kernel.
    static void realTransform(std::complex<double> *data, std::size_t n, const Plan &halfPlan,
                              bool ranAvx = false);
    static void countTransform(bool ranAvx);

    void updateScale();

    std::vector<double> accumulator;
    unsigned int N;
    unsigned int integration;
    double samplingRate;
    unsigned int blockCounter = 0;
    unsigned int outputLength;
    double scale = 0.0;
    std::mutex lock;

    // The real transform of N samples; null when N is not a power of two.
    std::shared_ptr<const Plan> halfPlan;
    std::vector<std::complex<double>> block;
    bool skipLogged = false;
};
