#include "acquisition/controls/encodings/CustomWaveform.h"

namespace {
// First index from `from` on whose time is not less than t (size() if none).
int firstAtOrAfter(const QVector<double> &x, int from, double t)
{
    int i = from;
    while (i < x.size() && x[i] < t)
        ++i;
    return i;
}
} // namespace

CustomWaveform::Polyline CustomWaveform::buildPolyline(const Parameters_t &parameters, WaveformIdx_t idx)
{
    Polyline line;
    QVector<double> &x = line.x;
    QVector<double> &y = line.y;
    x = {0.0, 0.0};
    y = {0.0, 0.0};

    // Times are summed in double: no overflow whatever the record holds.
    double end = 0.0;
    if (idx == Waveform1 || idx == FullProtocol) {
        int k = 1;
        for (const Segment_t &segment : parameters.segments) {
            if (segment.duration <= 0)
                continue;
            x.insert(k, end);
            y.insert(k, segment.voltage);
            x.insert(k + 1, end + segment.duration);
            y.insert(k + 1, segment.voltage);
            k += 2;
            end += segment.duration;
        }
    } else {
        for (const Segment_t &segment : parameters.segments)
            end += segment.duration;
    }
    x.last() = end;
    y.last() = 0.0;

    if (idx == Waveform1)
        return line;

    double t = 0.0;
    int s = 0;
    for (const Pulse_t &pulse : parameters.pulses) {
        if (pulse.waitTime <= 0)
            continue;
        const double a = t + pulse.waitTime;
        const double e = a + pulse.duration;
        // A pulse that runs past the end of waveform 1 has no base to sit on;
        // it and every later pulse stay out of the preview.
        if (e > end)
            break;
        const double v = pulse.voltage;

        int i = firstAtOrAfter(x, s, a);
        if (i >= x.size())
            break;
        if (x[i] != a) {
            const double base = y[i - 1];
            x.insert(i, a);
            y.insert(i, base);
            x.insert(i + 1, a);
            y.insert(i + 1, base + v);
        } else if (i + 1 < y.size()) {
            y[i + 1] += v;
        }

        t = e;
        int j = i + 2;
        while (j < x.size() && x[j] < e) {
            y[j] += v;
            ++j;
        }
        if (j >= x.size())
            break;
        if (x[j] != e) {
            const double c = y[j];
            x.insert(j, e);
            y.insert(j, c + v);
            x.insert(j + 1, e);
            y.insert(j + 1, c);
            s = j + 2;
        } else {
            y[j] += v;
            s = j;
        }
    }
    return line;
}
