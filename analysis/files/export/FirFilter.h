#pragma once

#include <QString>
#include <QVector>

#include <array>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

class QIODevice;

// One prepared low-pass filter: 251 taps for one sampling rate and cut
// frequency. Tap 0 weighs the newest sample, tap j the sample j instants older.
class FirFilter
{
public:
    static constexpr int Taps = 251;

    explicit FirFilter(double samplingRate = 0, double cutFrequency = -1);

    // The rule the prepared table follows, for any rate: a Hamming-windowed
    // sinc scaled to unit gain at 0 Hz, symmetric about tap 125; a
    // pass-through for a cut of -1 or at or above half the rate.
    static FirFilter design(double samplingRate, double cutFrequency);

    // Tap 0 is 1 and every other 0: values pass unchanged and undelayed.
    bool passesThrough() const;
    // The band the taps pass, as an amplifier's bandwidth is given: the
    // lowest frequency at which their gain has fallen to 1/sqrt(2) of the
    // gain at 0 Hz (-3 dB); half the rate when it does not fall that far.
    double halfPowerFrequency() const;

    double samplingRate;
    double cutFrequency; // -1: no filtering
    std::array<double, Taps> coefficients{};
};

// The prepared filters: one list per cut frequency, each with one filter per
// prepared sampling rate, read from ":/firsCoefficients.dat".
class FirTable
{
public:
    static const QVector<double> &cutFrequencies();
    static const QVector<double> &preparedRates();
    // Whether a cut can low-pass a recording at that rate: at or above half
    // the rate there is nothing left to cut, and the taps pass the samples
    // through unchanged.
    static bool lowPasses(double cutFrequency, double samplingRate);
    // The cut from which a recording at that rate is copied unfiltered.
    static double lowPassLimit(double samplingRate);
    // The prepared rate a recording's rate is (to rounding), 0 for none.
    static double preparedRate(double samplingRate);
    // "500 Hz", "1 kHz", "2.5 kHz": a cut as the user chooses it and as the
    // copy's header and lab book name it.
    static QString cutText(double hz);
    // A measured frequency to three significant digits, in the unit given
    // (its number scaled as a header's reader scales it back): "0.484 kHz";
    // without one, in Hz or kHz: "484 Hz", "1.06 kHz".
    static QString frequencyText(double hz, const QString &unit = QString());

    // From the compiled-in table.
    FirTable();
    // From any little-endian table; a short or long one is said in the log
    // and used as read (missing taps are 0).
    explicit FirTable(QIODevice &source);

    // The filter of a cut for a recording at that rate: at a prepared rate
    // the table's, as it holds it; at any other, made for that rate by the
    // same rule, so that the cut is where its label says. None for a cut
    // index outside the list.
    std::optional<FirFilter> filterFor(int cutIndex, double rate) const;
    // The table's filter of a cut at a prepared rate; nullptr at any other
    // rate or for a cut index outside the list.
    const FirFilter *prepared(int cutIndex, double rate) const;

private:
    void read(QIODevice &source);

    std::vector<std::vector<FirFilter>> filters;
};

// Filters several channels with one filter, batch after batch, each channel
// carrying its last 250 inputs over (0 before the first). Inputs and history
// in double, outputs rounded to float once.
class FirChannels
{
public:
    explicit FirChannels(int channels);

    int channelsCount() const { return int(work.size()); }
    // Every history back to 0.
    void clear();
    // Room for the n next inputs of a channel; fill it, then run().
    double *inputs(int channel, int n);
    // The outputs of the n inputs just placed, at out[0], out[stride], ...
    void run(int channel, const FirFilter &filter, int n, float *out, int stride);
    // run() for channels 0 .. k - 1, channel j's outputs at out[j],
    // out[j + stride], ... Large batches of several channels are shared out
    // among a few threads, each a block of adjacent channels. False when a
    // thread could not be started: the outputs are then incomplete and the
    // histories out of step, and the batch must not be used.
    bool runAll(const FirFilter &filter, int k, int n, float *out, int stride);
    // The threads runAll() takes for k channels of n inputs each.
    static int threadsFor(const FirFilter &filter, int k, int n);

    // Starts one helper thread of runAll(); a test puts one in its place
    // that fails as the system does when it has no thread to give.
    using ThreadStart = std::thread (*)(std::function<void()> work);
    // The start in use from now on; returns the one it replaces.
    static ThreadStart setThreadStart(ThreadStart start);

private:
    static constexpr int History = FirFilter::Taps - 1;
    // Per channel: the history, then the inputs of the running batch.
    std::vector<std::vector<double>> work;
};
