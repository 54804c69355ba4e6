/*
 * Estimates capacitance and resistance for every current channel from one batch of instants at a
 * time. It finds protocol cycles in the applied voltage and averages the currents over them.
 * analyzeBuffer picks calcC for the triangular wave or calcR for the bipolar test pulse. In
 * Alternate it first requests the next protocol, then lets checkProtocol decide from the voltages
 * which of the two the batch holds. Both calculations write into the shared result table under the
 * analysis lock, and resultCopy gives the GUI thread a snapshot.
 */
#include "acquisition/analyses/RCEstimation.h"

#include "common/analysis/Moments.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// 0.2 ms of samples, plus one.
int marginFor(double samplingRate)
{
    // At 10 kHz this gives lround(2) + 1 = 3 instants, and at 2 kHz lround(0.4) + 1 = 1. The same
    // value becomes both the wave margin and the pulse margin.
    return int(std::lround(samplingRate * 0.0002)) + 1;
}

// GOhm from mV / pA in every range.
double resistanceFactor(const QString &unit)
{
    // Any unit other than these three keeps a factor of 1, the same as pA.
    if (unit == QLatin1String("pA"))
        return 1.0;
    if (unit == QLatin1String("nA"))
        return 0.001;
    if (unit == QLatin1String("uA"))
        return 1.0000000000000002e-06;
    return 1.0;
}

// pF from (unit / mV / Hz) in every range.
double capacitanceFactor(const QString &unit)
{
    // Any unit other than these three leaves the value unscaled.
    if (unit == QLatin1String("pA"))
        return 1000.0000000000001;
    if (unit == QLatin1String("nA"))
        return 1e6;
    if (unit == QLatin1String("uA"))
        return 1e9;
    return 1.0;
}

// Mean and population standard deviation of one channel over [first, first + n).
struct Moments
{
    double mean;
    double sd;
};

// Callers pass n > 0 and a window inside the batch. The sum and the sum of squares are gathered in
// double in one pass, and the deviation is taken from them.
Moments windowMoments(const std::vector<DataWrapper *> &batch, int first, int n, int channel)
{
    double s = 0.0;
    double q = 0.0;
    for (int k = first; k < first + n; ++k) {
        const double x = double(batch[std::size_t(k)]->getValue(channel));
        s += x;
        q += x * x;
    }
    return {s / n, utils::stdDevFromSums(s, q, double(n))};
}

// Accumulates in float, unlike windowMoments; calcC divides the sum by the window length to get a
// mean current.
float windowSum(const std::vector<DataWrapper *> &batch, int first, int n, int channel)
{
    float s = 0.0f;
    for (int k = first; k < first + n; ++k)
        s += batch[std::size_t(k)]->getValue(channel);
    return s;
}

} // namespace

// Both margins are fixed here from the sampling rate given, so a rate change needs a new instance.
// The result starts as one zeroed row until init sizes it.
RCEstimation::RCEstimation(CurrentRange_t range, double samplingRate, Type type)
    : RealTimeAnalyzer(1, 0), range(range), samplingRate(samplingRate), type(type),
      waveMargin(marginFor(samplingRate)), pulseMargin(marginFor(samplingRate))
{
    result = new RCTable(1, qMakePair(0.0, 0.0));
}

// A negative count gives an empty table. For Alternate, alternation starts at 0, so the first
// batch requests the seal test, the second the triangle, and so on.
void RCEstimation::init(int channels)
{
    std::lock_guard<std::mutex> guard(lock);
    channelsCount = std::max(channels, 0);
    if (result->size() != std::size_t(channelsCount))
        result->assign(std::size_t(channelsCount), qMakePair(0.0, 0.0));
    alternation = type == SealTest ? 1 : 0;
}

void RCEstimation::setVStep(double a)
{
    std::lock_guard<std::mutex> guard(lock);
    amplitude = float(a);
}

// NaN fails both comparisons and throws as well; 37.9 is stored as 37.
void RCEstimation::setDiscardPercentage(double percent)
{
    if (!(percent >= 0.0 && percent <= 100.0))
        throw std::runtime_error("wrong parameter");
    std::lock_guard<std::mutex> guard(lock);
    discardPercentage = int(percent);
}

int RCEstimation::getDiscardPercentage() const
{
    std::lock_guard<std::mutex> guard(lock);
    return discardPercentage;
}

float RCEstimation::getVStep() const
{
    std::lock_guard<std::mutex> guard(lock);
    return amplitude;
}

void RCEstimation::setRange(CurrentRange_t r)
{
    std::lock_guard<std::mutex> guard(lock);
    range = r;
}

QString RCEstimation::getName()
{
    return QStringLiteral("RC Estimation");
}

void RCEstimation::finishConsuming()
{
    emit applyVHold();
}

// The copy is made under the lock, so the GUI never reads a row while the worker writes it.
RCTable RCEstimation::resultCopy() const
{
    std::lock_guard<std::mutex> guard(lock);
    return *result;
}

int RCEstimation::channelsIn(const std::vector<DataWrapper *> &batch) const
{
    // A packet narrower than the configuration (a protocol switch) must not
    // be read beyond its values.
    int channels = channelsCount;
    // An empty batch leaves the configured channel count.
    for (const DataWrapper *instant : batch)
        channels = std::min(channels, instant->getCurrentChannelsCount());
    return std::max(channels, 0);
}

void RCEstimation::analyzeBuffer(std::vector<DataWrapper *> *batch)
{
    if (type == Alternate) {
        int next;
        {
            std::lock_guard<std::mutex> guard(lock);
            next = alternation;
            alternation = 1 - alternation;
        }
        // Without the lock: the view switches the protocol on the GUI thread
        // while this worker waits.
        if (next == 1)
            emit applyTriangular();
        else
            emit applySealTest();
    }
    // The evaluation holds the lock for the whole batch, so amplitude, range and discard share
    // cannot change halfway; GUI setters wait until it is done.
    std::lock_guard<std::mutex> guard(lock);
    const int channels = channelsIn(*batch);
    switch (type) {
    case TriangularWave:
        calcC(*batch, channels, *result);
        break;
    case SealTest:
        calcR(*batch, channels, *result);
        break;
    case Alternate:
        checkProtocol(*batch, channels, *result);
        break;
    }
}

bool RCEstimation::checkProtocol(const std::vector<DataWrapper *> &batch, int channels, RCTable &table)
{
    const int n = int(batch.size());
    // Only batches of zero or one instant are refused here; with n = 2 the loop compares instant 1
    // with instant 0 only.
    if (!(n - 1 > n / 4))
        return false;
    // With a = 10 mV, a neighbour-to-neighbour jump of at least |10 − 1| = 9 mV counts as a pulse
    // edge.
    const float tenth = 0.1f * amplitude;
    const float bigStep = std::fabs(amplitude - tenth);
    // At most 11 distinct voltages are needed; compared with ==, as levels are.
    float seen[11];
    int distinct = 0;
    bool step = false;
    // Walks back from the last instant and stops at n/4 + 1, so no instant below n/4 is read.
    for (int j = n - 1; j >= n / 4 + 1; --j) {
        const float v = batch[std::size_t(j)]->getVc();
        if (std::find(seen, seen + distinct, v) == seen + distinct) {
            seen[distinct++] = v;
            // An eleventh distinct level sends the batch to calcC at once, even if an edge was
            // already seen.
            if (distinct > 10) {
                calcC(batch, channels, table);
                return true;
            }
        }
        if (std::fabs(v - batch[std::size_t(j - 1)]->getVc()) >= bigStep)
            step = true;
    }
    if (step) {
        calcR(batch, channels, table);
        return true;
    }
    // With neither sign, the table keeps its last values.
    return false;
}

// Each pulse is a base run at b, then a high run at b + a, then a low run at b − a. Once the low
// run is at least nh − pulseMargin long, the first instant off the low level closes the cycle: it
// is evaluated, and that instant starts the next base. Any unexpected level returns to Start. A
// pulse still open at the end of the batch is not evaluated.
void RCEstimation::calcR(const std::vector<DataWrapper *> &batch, int channels, RCTable &table)
{
    enum Phase { Start, Base, High, Low, LowDone };
    const int n = int(batch.size());
    const double a = double(amplitude);
    std::vector<double> sum(std::size_t(channels), 0.0);
    std::vector<int> count(std::size_t(channels), 0);
    std::vector<char> mark(std::size_t(channels), 0);

    double b = 0.0;
    int nb = 0, nh = 0, nl = 0, h0 = 0;
    Phase phase = Start;

    const auto evaluate = [&] {
        // With nh = 100, pulseMargin 3 and discard 10: usable 97, skipped 10·97/100 = 9, length
        // 88. The high window starts at h0 + 9 and the low window at h0 + 109.
        const int usable = nh - pulseMargin;
        const int skipped = discardPercentage * usable / 100;
        const int length = usable - skipped;
        if (length <= 0)
            return; // empty windows
        const int high = h0 + skipped;
        const int low = h0 + nh + skipped;
        for (int c = 0; c < channels; ++c) {
            const Moments h = windowMoments(batch, high, length, c);
            const Moments l = windowMoments(batch, low, length, c);
            const double dI = h.mean - l.mean;
            // For a = 10 mV, dI = 50 pA and deviations 2 and 3 pA, (50 − 5)·10 > 0, so the pulse
            // is accepted and adds 2·10/50 = 0.4.
            if ((dI - (h.sd + l.sd)) * a > 0) {
                sum[std::size_t(c)] += 2 * a / dI;
                ++count[std::size_t(c)];
                mark[std::size_t(c)] = 1;
            }
        }
    };
    const auto startCycle = [&](double v) {
        // b ends up equal to v either way, and this instant counts as the first of the base.
        if (v != b)
            b = v;
        nb = 1;
        phase = Base;
    };

    for (int k = 0; k < n; ++k) {
        const double v = double(batch[std::size_t(k)]->getVc());
        switch (phase) {
        case Start:
            startCycle(v);
            break;
        case Base:
            if (v == b) {
                ++nb;
            } else if (v - b == a) {
                nh = 1;
                h0 = k;
                phase = High;
            } else {
                phase = Start;
            }
            break;
        case High:
            if (v == b + a) {
                ++nh;
            } else if (v == b - a) {
                nl = 1;
                phase = Low;
            } else if (v == b + 2 * a) {
                // Begun on the low plateau: the high level becomes the base.
                b = b + a;
                nh = 0;
                h0 = k + 1;
            } else {
                phase = Start;
            }
            break;
        case Low:
            if (v == b - a) {
                ++nl;
                // The low run does not need to match nh; being pulseMargin instants short is
                // enough to finish it.
                if (nl >= nh - pulseMargin)
                    phase = LowDone;
            } else {
                phase = Start;
            }
            break;
        case LowDone:
            if (v != b - a) {
                evaluate();
                startCycle(v);
            }
            break;
        }
    }

    const double factor = resistanceFactor(range.unit);
    for (int c = 0; c < channels; ++c) {
        const std::size_t i = std::size_t(c);
        // Two accepted pulses of 0.4 and 0.6 give 0.5 times the range factor. A channel with no
        // accepted pulse gets −1.
        table[i].second = mark[i] ? sum[i] / count[i] * factor : -1.0;
    }
}

// Splits the wave into a falling half (nF instants from q) and a rising half (nR instants). The
// peak voltage closes a rising half and starts the next cycle at that instant. Each kept cycle
// adds one capacitance per channel, and the per-channel mean over the kept cycles is written.
void RCEstimation::calcC(const std::vector<DataWrapper *> &batch, int channels, RCTable &table)
{
    const int n = int(batch.size());
    const int m = waveMargin;
    std::vector<double> sum(std::size_t(channels), 0.0);
    int cycles = 0;

    int q = 0, nF = 0, nR = 0;
    bool falling = true;
    float u = 0.0f, vLow = 0.0f, vHigh = 0.0f;

    const auto evaluate = [&] {
        const int shorter = std::min(nF, nR);
        // At m = 3, halves of 50 and 52 give a window of 50 − 6 = 44 instants, cut m in from each
        // end of the half.
        const int length = shorter - 2 * m;
        // Empty windows (the shorter half within twice the margin) say nothing.
        if (length <= 0)
            return;
        const int period = nF + nR;
        const float span = vHigh - vLow;
        for (int c = 0; c < channels; ++c) {
            const float meanFalling = windowSum(batch, q + m, length, c) / float(length);
            const float meanRising = windowSum(batch, q + nF + m, length, c) / float(length);
            // The rising-minus-falling current difference is 4·C·span·rate/period, so C =
            // difference·period/(4·rate·span). For example, 40 pA over 100 instants at 10 kHz with
            // a 20 mV span gives 0.005, which the pA factor turns into 5 pF.
            const float swing = (meanRising - meanFalling) * float(period);
            sum[std::size_t(c)] += double(swing) / (samplingRate * double(span) * 4);
        }
        ++cycles;
    };

    for (int k = 0; k < n; ++k) {
        const float v = batch[std::size_t(k)]->getVc();
        if (falling) {
            if (v <= u) {
                ++nF;
            } else if (k != q) {
                nR = 1;
                vLow = u;
                falling = false;
            }
        } else if (v >= u) {
            ++nR;
        } else {
            vHigh = u;
            // Halves differing by m or more instants are not evaluated. At m = 3, halves of 50 and
            // 52 are kept, but 50 and 53 are not.
            if (std::abs(nR - nF) < m)
                evaluate();
            // The turning instant falls in the next cycle whether or not this
            // one was kept: leaving it out after a discarded cycle made every
            // later cycle one instant short, so at a margin of 1 (below
            // 2.5 kHz) no cycle after the batch's first partial one was kept.
            q = k;
            nF = 1;
            nR = 0;
            falling = true;
        }
        u = v;
    }

    // If no cycle was kept, the capacitances from earlier batches stay.
    if (cycles == 0)
        return;
    const double factor = capacitanceFactor(range.unit);
    for (int c = 0; c < channels; ++c)
        table[std::size_t(c)].first = sum[std::size_t(c)] / cycles * factor;
}
