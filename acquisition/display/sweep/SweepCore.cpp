/*
 * Keeps one device's display sweep. Each packet is filtered per channel, then either held back
 * while a sweep waits at its start for a trigger edge or written into the shared arrays at the
 * write position. Short windows store one entry per packet; long ones store a maximum-and-minimum
 * pair per block of packets, so no window needs more than Capacity entries. layOut sets the point
 * count, spacing and step, and selectFilter resets the filter history.
 */
#include "acquisition/display/sweep/SweepCore.h"

#include "common/pipeline/PipelineSync.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

using pipelinesync::Locker;

namespace {
constexpr int Taps = IirFilter::Taps;
}

// Curve index n is the voltage, so the arrays and the extreme trackers hold n + 1 entries, while
// the filter rings and baseline sums cover the current channels only. Extremes start at the
// opposite limits so that the first value replaces them.
SweepCore::SweepCore(unsigned int channels)
    : n(channels),
      arrays(channels + 1),
      inputs(size_t(Taps) * channels, 0.0),
      outputs(size_t(Taps) * channels, 0.0),
      filtered(channels, 0.0),
      maxima(channels + 1, -DBL_MAX),
      minima(channels + 1, DBL_MAX),
      baselineSums(channels, 0.0)
{
}

const IirFilter *SweepCore::findClosestFilter(int cut, double rate) const
{
    // Returns null for an unknown cut index or a cut with no records. The strict < keeps the
    // earlier record on a tie. Example: rate 1000 lies 220.7 from 1220.703125 and farther from
    // every other record, so that record wins.
    if (cut < 0 || cut >= filters.size())
        return nullptr;
    const IirFilter *best = nullptr;
    double bestDistance = 0;
    for (const IirFilter &f : filters.at(cut)) {
        const double distance = std::fabs(f.samplingRate - rate);
        if (!best || distance < bestDistance) {
            best = &f;
            bestDistance = distance;
        }
    }
    return best;
}

void SweepCore::selectFilter(int cut, double rate)
{
    const IirFilter *f = findClosestFilter(cut, rate);
    // Without a record, samples pass through unchanged. The histories are cleared so that old
    // outputs do not feed the new coefficients.
    selected = f ? *f : IirFilter::passThrough();
    std::fill(inputs.begin(), inputs.end(), 0.0);
    std::fill(outputs.begin(), outputs.end(), 0.0);
}

void SweepCore::layOut(double window, double rate)
{
    Locker lock(arrays.mutex);
    // A window that no 32-bit count holds (there is no limit on zooming out)
    // saturates.
    const double wanted = std::round(window * rate);
    const quint32 n0 = !(wanted > 0) ? 0u : wanted >= 4294967295.0 ? 0xFFFFFFFFu : quint32(wanted);
    const double r = rate > 0 ? rate : 0;
    unsigned int points;
    double spacing;
    if (n0 < Capacity) {
        points = n0;
        spacing = r > 0 ? 1 / r : 0;
        step = 1;
    } else {
        // Halving until m is at most 8191 keeps points = m / 2 at most 4095, so entry points, the
        // N + 1th, fits in Capacity. Example: 2 s at 100 kHz is 200000; five halvings give m =
        // 6250 and d = 32, so 3125 points 0.64 ms apart, a pair per 128 packets, spanning 2 s.
        quint32 m = n0;
        quint32 d = 1;
        while (m > 8191) {
            m /= 2;
            d *= 2;
        }
        points = m / 2;
        spacing = r > 0 ? 2.0 * d / r : 0;
        step = 4 * d;
    }
    pairCountdown = int(step);
    // The times include entry points, the extra sample that a one-per-packet sweep writes.
    for (unsigned int i = 0; i <= points; ++i)
        arrays.time[i] = i * spacing;
    arrays.points.store(points);
    // A shorter window would otherwise leave the write position past its end.
    if (position >= points)
        position = 0;
}

void SweepCore::rescale(double factor)
{
    Locker lock(arrays.mutex);
    const unsigned int points = arrays.points.load();
    // Only current channels are scaled; the voltage keeps its unit.
    for (unsigned int c = 0; c < n; ++c) {
        double *v = arrays.curve(c);
        for (unsigned int i = 0; i < points; ++i)
            v[i] *= factor;
    }
}

SweepCore::Batch SweepCore::feed(const DataPacket *packets, std::size_t count, const Trigger &trigger)
{
    Batch batch;
    // The sums and the stored count are per batch, so baseline means cover the batch that
    // completed the sweep.
    std::fill(baselineSums.begin(), baselineSums.end(), 0.0);
    storedPoints = 0;
    if (count == 0)
        return batch;
    // The first packet of a batch is compared with itself, so no edge can fall on it.
    const DataPacket *previous = packets;
    for (std::size_t i = 0; i < count; ++i) {
        const DataPacket &packet = packets[i];
        // Packets are filtered even while waiting, so the filter state runs without gaps.
        filter(packet);
        {
            Locker lock(arrays.mutex);
            if (!waitForTrigger(packet, *previous, trigger)) {
                store(packet);
                ++batch.accepted;
            }
        }
        previous = &packet;
    }
    batch.storedPoints = storedPoints;
    return batch;
}

bool SweepCore::takeBaselineMeans(QVector<double> *means)
{
    // Means are reported once per completed sweep, and never when the batch stored nothing.
    if (!sweepComplete || storedPoints <= 0)
        return false;
    means->resize(int(n));
    for (unsigned int c = 0; c < n; ++c)
        (*means)[int(c)] = baselineSums[c] / storedPoints;
    sweepComplete = false;
    return true;
}

void SweepCore::filter(const DataPacket &packet)
{
    // Slot k of a ring holds the values k packets back; the slots never
    // overlap, and saying so (restrict) lets the compiler run channels side by side.
    const size_t p = size_t(ringPosition);
    // ringPosition moves back one slot per packet, so slot p + k is the one written k packets ago.
    // Example: with p = 0 now, the next packet has p = 5, and its in(1) is slot 0.
    auto in = [&](size_t k) { return inputs.data() + (p + k) % Taps * n; };
    auto out = [&](size_t k) { return outputs.data() + (p + k) % Taps * n; };
    double *__restrict x0 = in(0);
    double *__restrict y0 = out(0);
    const double *__restrict x1 = in(1), *__restrict x2 = in(2), *__restrict x3 = in(3),
                             *__restrict x4 = in(4), *__restrict x5 = in(5);
    const double *__restrict y1 = out(1), *__restrict y2 = out(2), *__restrict y3 = out(3),
                             *__restrict y4 = out(4), *__restrict y5 = out(5);
    double *__restrict result = filtered.data();

    // A packet may carry fewer currents than the display shows (a protocol
    // switch): the channels it lacks read 0.
    const unsigned int given = unsigned(qBound(0, packet.getCurrentChannelsCount(), int(n)));
    for (unsigned int c = 0; c < given; ++c)
        x0[c] = double(packet.getValue(int(c)));
    std::fill(x0 + given, x0 + n, 0.0);

    const double *b = selected.b;
    const double *a = selected.a;
    const double b0 = b[0], b1 = b[1], b2 = b[2], b3 = b[3], b4 = b[4], b5 = b[5];
    const double a1 = a[1], a2 = a[2], a3 = a[3], a4 = a[4], a5 = a[5];
    for (unsigned int c = 0; c < n; ++c) {
        double v = b0 * x0[c];
        v += b1 * x1[c] - a1 * y1[c];
        v += b2 * x2[c] - a2 * y2[c];
        v += b3 * x3[c] - a3 * y3[c];
        v += b4 * x4[c] - a4 * y4[c];
        v += b5 * x5[c] - a5 * y5[c];
        y0[c] = v;
        result[c] = v;
    }
    ringPosition = (ringPosition + Taps - 1) % Taps;
}

void SweepCore::store(const DataPacket &packet)
{
    const unsigned int points = arrays.points.load(std::memory_order_relaxed);
    const double vc = double(packet.vc);
    if (step == 1) {
        for (unsigned int c = 0; c < n; ++c) {
            arrays.curve(c)[position] = filtered[c];
            baselineSums[c] += filtered[c];
        }
        arrays.curve(n)[position] = vc;
        ++storedPoints;
        // A sweep stores N + 1 samples; the curves draw the first N.
        if (++position > points) {
            position = 0;
            sweepComplete = true;
        }
        return;
    }

    // Decimated path: every packet updates the running extremes of each curve, the voltage
    // included.
    for (unsigned int c = 0; c < n; ++c) {
        if (filtered[c] > maxima[c])
            maxima[c] = filtered[c];
        if (filtered[c] < minima[c])
            minima[c] = filtered[c];
    }
    if (vc > maxima[n])
        maxima[n] = vc;
    if (vc < minima[n])
        minima[n] = vc;
    // Trace with step 4: after a pair the countdown is set to 4 and then drops to 3. It reaches 0
    // at the check four packets later, so each pair spans 4 packets, with the maximum at position
    // and the minimum at position + 1.
    if (pairCountdown == 0) {
        for (unsigned int c = 0; c <= n; ++c) {
            arrays.curve(c)[position] = maxima[c];
            arrays.curve(c)[position + 1] = minima[c];
            if (c < n)
                baselineSums[c] += maxima[c] + minima[c];
            maxima[c] = -DBL_MAX;
            minima[c] = DBL_MAX;
        }
        storedPoints += 2;
        pairCountdown = int(step);
        position += 2;
        // position is below points before the write, so position + 1 is at most points.
        if (position >= points) {
            position = 0;
            sweepComplete = true;
        }
    }
    --pairCountdown;
}

bool SweepCore::waitForTrigger(const DataPacket &current, const DataPacket &previous, const Trigger &trigger)
{
    // The core waits only at the start of a sweep, and never in NoTrigger mode.
    if (position != 0 || trigger.mode == NoTrigger)
        return false;
    auto value = [this, &trigger](const DataPacket &p) {
        const unsigned int ch = trigger.channel;
        // Channel n or beyond reads the voltage; a channel the packet lacks reads 0.
        if (ch >= n)
            return double(p.vc);
        return int(ch) < p.getCurrentChannelsCount() ? double(p.getValue(int(ch))) : 0.0;
    };
    const double now = value(current);
    const double before = value(previous);
    bool hit = false;
    // Example, rising edge at level 0: before -0.5 and now 0 is a hit; before 0 and now 1 is not,
    // because before must be strictly below the level.
    if (trigger.mode == RisingEdge)
        hit = before < trigger.level && trigger.level <= now;
    else if (trigger.mode == FallingEdge)
        hit = before > trigger.level && trigger.level >= now;
    if (!hit)
        return true;
    pairCountdown = 0; // the first pair is stored at the trigger
    return false;
}

unsigned int SweepCore::stepLength() const
{
    Locker lock(arrays.mutex);
    return step;
}

unsigned int SweepCore::writePosition() const
{
    Locker lock(arrays.mutex);
    return position;
}

double SweepCore::sweepTime() const
{
    Locker lock(arrays.mutex);
    return arrays.time[position];
}

double SweepCore::time(unsigned int i) const
{
    Locker lock(arrays.mutex);
    return i < Capacity ? arrays.time[i] : 0.0;
}

double SweepCore::sample(unsigned int curve, unsigned int i) const
{
    Locker lock(arrays.mutex);
    return curve <= n && i < Capacity ? arrays.curve(curve)[i] : 0.0;
}
