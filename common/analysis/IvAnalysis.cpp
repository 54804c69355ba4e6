/*
 * Cuts the worker's stream into constant-voltage plateaus, files each plateau's region of interest
 * into a ring per voltage and direction, and fits a line through the rings' means on request.
 * analyze() collects samples. A voltage change or a full chunk calls flush(), which picks the
 * direction, may emit a plot and passes the plateau to analyzeFixedVoltageBuffer() under the lock.
 * calculateConductance() and the read accessors take the same lock on the GUI side.
 */
#include "common/analysis/IvAnalysis.h"

#include "common/analysis/AnalysisMetaTypes.h"
#include "common/analysis/Moments.h"
#include "common/pipeline/SeamClock.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A percentage as a fraction of the plateau, within [0, 1]: a negative start
// would index before the plateau (NaN counts as 0).
double fraction(double percent)
{
    // 50 becomes 0.5; 150 is capped at 1 and -5 raised to 0, so the indices derived below stay
    // within the plateau.
    const double f = percent / 100.0;
    if (!(f > 0.0))
        return 0.0;
    return std::min(f, 1.0);
}

} // namespace

IvAnalysis::IvAnalysis(int lastChannel, int channel, double roiStartPercent, double roiEndPercent)
    : RealTimeAnalyzer(lastChannel + 1, channel), lastChannel(lastChannel), roiStart(fraction(roiStartPercent)),
      roiEnd(fraction(roiEndPercent)), clock(&SeamClock::steadyMs)
{
    utils::registerAnalysisMetaTypes();
    result = new IvResult();
    plateau.reserve(PlateauChunk);
}

QString IvAnalysis::getName()
{
    return QStringLiteral("I/V graph");
}

void IvAnalysis::setClock(Clock c)
{
    clock = std::move(c);
}

void IvAnalysis::analyze(DataWrapper *instant)
{
    // An instant without the channel has no current to file.
    if (channelIndex < 0 || channelIndex >= instant->getCurrentChannelsCount())
        return;
    // Whole millivolts, halves away from zero.
    const double v = std::round(double(instant->getVc()));
    // A NaN would be a map key that compares with nothing.
    if (!std::isfinite(v))
        return;
    // On the first instant lastVoltage is still 0, so any other voltage first files an empty
    // plateau under 0 mV.
    if (v != lastVoltage || plateau.size() >= PlateauChunk)
        flush(v);
    plateau.push_back(double(instant->getValue(channelIndex)));
}

void IvAnalysis::setOffline(bool on)
{
    offline.store(on);
}

void IvAnalysis::sendRoiPlot()
{
    if (offline.load()) {
        // A plateau of fewer than two samples draws no trace, so it is not sent and does not use
        // up the offline quota.
        if (plateau.size() < 2 || roiPlotsSent >= MaxRoiPlots)
            return;
        ++roiPlotsSent;
        emit updateRoiPlot(plateau);
        return;
    }
    const qint64 now = clock();
    const qint64 sentAt = roiPlotSentAt.load();
    // Live, a plot goes out only once 500 ms have passed since the last: after a plot at 1000 ms,
    // one at 1400 is dropped and the next can go at 1500.
    if (sentAt == NoPlot || now - sentAt >= RoiPlotWindowMs) {
        roiPlotSentAt.store(now);
        emit updateRoiPlot(plateau);
    }
}

void IvAnalysis::analyzeLastBuffer()
{
    sendRoiPlot();
    // Filed as rising whatever the hysteresis, then cleared, so a second call files no samples.
    analyzeFixedVoltageBuffer(lastVoltage, &plateau, IvResult::Rising);
    plateau.clear();
}

void IvAnalysis::flush(double v)
{
    sendRoiPlot();

    // A plateau goes with the step that ends it; the chunks of a long plateau
    // go where the step that started it sent them.
    int direction = IvResult::Rising;
    // Without hysteresis everything is rising. With it, going from 10 to 20 files the 10 plateau
    // as rising and clears falling, so full chunks at 20 also go rising; a later step down to 15
    // files the rest of the 20 plateau as falling.
    if (!hysteresis.load() || v > lastVoltage) {
        falling = false;
    } else if (v < lastVoltage) {
        direction = IvResult::Falling;
        falling = true;
    } else if (falling) {
        direction = IvResult::Falling;
    }
    analyzeFixedVoltageBuffer(lastVoltage, &plateau, direction);
    lastVoltage = v;
    plateau.clear();
}

void IvAnalysis::analyzeFixedVoltageBuffer(double voltage, std::vector<double> *values, int direction)
{
    if (direction != IvResult::Rising && direction != IvResult::Falling)
        return;
    std::lock_guard<std::mutex> guard(lock);
    const std::size_t n = values->size();
    const double a = roiStart * double(n);
    const double b = roiEnd * double(n);

    // operator[] creates the voltage's ring and write position on first use, even for a plateau
    // that adds no samples.
    std::vector<double> &ring = result->samples[direction][voltage];
    std::size_t &position = writePositions[direction][voltage];
    if (ring.capacity() < IvResult::RingSize)
        ring.reserve(IvResult::RingSize);

    // Both within [0, n]: the fractions are.
    const std::size_t first = std::size_t(std::floor(a));
    const std::size_t end = std::size_t(std::ceil(b));
    // Equal bounds, or a start past the end (start 60%, end 40%), take nothing, as does an empty
    // plateau.
    if (end <= first)
        return;
    const std::size_t taken = end - first;
    // The ring grows up to RingSize, then only overwrites: with 4000 held and 200 taken it resizes
    // to 4096, and position wraps to 0 after slot 4095, so the oldest samples are replaced first.
    if (ring.size() < IvResult::RingSize)
        ring.resize(std::min(ring.size() + taken, IvResult::RingSize));
    for (std::size_t k = first; k < end; ++k) {
        ring[position] = (*values)[k];
        if (++position == IvResult::RingSize)
            position = 0;
    }
}

void IvAnalysis::calculateConductance(double lowVoltage, double highVoltage)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        fitDirection(IvResult::Rising, lowVoltage, highVoltage);
        if (hysteresis.load())
            fitDirection(IvResult::Falling, lowVoltage, highVoltage);
    }
    emit conductanceChanged();
}

void IvAnalysis::fitDirection(int d, double low, double high)
{
    // Points and line are rebuilt on every call; voltages outside [low, high] are skipped, and a
    // NaN bound matches none.
    std::vector<IvResult::Point> &points = result->points[d];
    points.clear();
    result->fitLine[d].clear();

    double lowest = std::numeric_limits<double>::max();
    double highest = -std::numeric_limits<double>::max();
    for (const auto &entry : result->samples[d]) {
        const double v = entry.first;
        if (!(low <= v && v <= high))
            continue;
        const std::vector<double> &ring = entry.second;
        if (!ring.empty()) {
            double sum = 0.0;
            for (double x : ring)
                sum += x;
            points.emplace_back(v, sum / double(ring.size()));
        }
        // lowest and highest also include voltages whose ring is empty, so the line can reach past
        // the plotted points.
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }

    // Least squares about the means; no point, one point or one voltage give NaN.
    const double m = double(points.size());
    double sumV = 0.0, sumI = 0.0;
    for (const IvResult::Point &p : points) {
        sumV += p.first;
        sumI += p.second;
    }
    const double meanV = sumV / m;
    const double meanI = sumI / m;
    double sxy = 0.0, sxx = 0.0;
    for (const IvResult::Point &p : points) {
        sxy += (p.first - meanV) * (p.second - meanI);
        sxx += (p.first - meanV) * (p.first - meanV);
    }
    // With points (0, -5) and (10, 15), both means are 5, sxy is 100 and sxx 50, so G is 2, I0 is
    // -5 and the reversal potential is 2.5 mV.
    const double g = sxy / sxx;
    const double i0 = meanI - meanV * g;

    result->conductance[d] = g;
    result->currentOffset[d] = i0;
    // A NaN or infinite -I0/G is no potential: the views show "--".
    const double reversal = -i0 / g;
    // An offset of exactly 0 marks the potential invalid even when G is finite.
    result->reversalValid[d] = i0 != 0.0 && std::isfinite(reversal);
    result->reversalPotential[d] = result->reversalValid[d] ? reversal : 0.0;
    result->fitLine[d] = {{lowest, lowest * g + i0}, {highest, highest * g + i0}};
}

void IvAnalysis::onUpdateSelection(double startPercent, double endPercent)
{
    std::lock_guard<std::mutex> guard(lock);
    // Only the fractions change; rings already filed keep the samples the old window selected.
    roiStart = fraction(startPercent);
    roiEnd = fraction(endPercent);
}

void IvAnalysis::onHysteresisActive(bool active)
{
    hysteresis.store(active);
}

std::vector<IvAnalysis::RingStatistics> IvAnalysis::ringStatistics(int direction) const
{
    std::vector<RingStatistics> out;
    if (direction != IvResult::Rising && direction != IvResult::Falling)
        return out;
    std::lock_guard<std::mutex> guard(lock);
    for (const auto &entry : result->samples[direction]) {
        const std::vector<double> &ring = entry.second;
        if (ring.empty())
            continue;
        double sum = 0.0, squares = 0.0;
        for (double x : ring) {
            sum += x;
            squares += x * x;
        }
        const double n = double(ring.size());
        out.push_back({entry.first, sum / n, utils::stdDevFromSums(sum, squares, n)});
    }
    return out;
}

IvAnalysis::Fit IvAnalysis::fit(int d) const
{
    if (d != IvResult::Rising && d != IvResult::Falling)
        return {};
    std::lock_guard<std::mutex> guard(lock);
    return {result->points[d], result->fitLine[d], result->conductance[d], result->currentOffset[d],
            result->reversalPotential[d], result->reversalValid[d]};
}

std::vector<double> IvAnalysis::ring(int direction, double voltage) const
{
    if (direction != IvResult::Rising && direction != IvResult::Falling)
        return {};
    std::lock_guard<std::mutex> guard(lock);
    const auto &samples = result->samples[direction];
    const auto it = samples.find(voltage);
    // Returned by value, so the caller reads it after the lock is released.
    return it == samples.end() ? std::vector<double>() : it->second;
}

bool IvAnalysis::hasVoltage(int direction, double voltage) const
{
    if (direction != IvResult::Rising && direction != IvResult::Falling)
        return false;
    std::lock_guard<std::mutex> guard(lock);
    return result->samples[direction].count(voltage) > 0;
}
