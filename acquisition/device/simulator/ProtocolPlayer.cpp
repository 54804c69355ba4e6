/*
 * Turns protocol descriptions into waveforms and plays them sample by sample. ProtocolShape::parse
 * checks "<shape>:<args>" against the Shapes table, and waveform() builds one period from the
 * arguments, each a parameter or a constant, in mV and ms. ProtocolPlayer::play stores a waveform,
 * and rebuild() cuts it into Pieces, each a straight part with its first sample within the period.
 * seek() finds the piece and the voltage for an instant. When the command is not straight, spans()
 * lists the parts crossed within one sample. Both setRate and play rebuild, and rebuild seeks to
 * the start instant.
 */
#include "acquisition/device/simulator/ProtocolPlayer.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

struct ShapeName {
    const char *name;
    ProtocolShape::Kind kind;
    int arguments;
};
const ShapeName Shapes[] = {
    {"hold", ProtocolShape::Hold, 1},          // level
    {"step", ProtocolShape::Step, 4},          // hold, amplitude, duration, period
    {"sealtest", ProtocolShape::SealTest, 4},  // hold, amplitude, pulse, period
    {"triangle", ProtocolShape::Triangle, 3},  // hold, amplitude, period
    {"ramp", ProtocolShape::Ramp, 4},          // hold, amplitude, duration, period
    {"cv", ProtocolShape::CyclicVoltammetry, 3},  // hold, amplitude, period
    {"staircase", ProtocolShape::Staircase, 4},   // hold, step, step duration, steps
    {"custom", ProtocolShape::Custom, 0},
};

double finiteOr0(double x)
{
    return std::isfinite(x) ? x : 0.0;
}

// Appends a point; a time before the last one is moved up to it.
void add(Waveform &w, double t, double mv)
{
    if (!w.t.empty())
        t = std::max(t, w.t.back());
    w.t.push_back(t);
    w.mv.push_back(mv);
}

} // namespace

bool ProtocolShape::parse(const QString &text, int parameterCount, ProtocolShape *out, QString *why)
{
    const int colon = text.indexOf(':');
    const QString name = (colon < 0 ? text : text.left(colon)).toLower();
    // A name alone gives no arguments, which only custom accepts; "custom:" splits into one empty
    // argument and fails the count. The name is lowercased, so "Step:..." matches step.
    const QStringList args = colon < 0 ? QStringList() : text.mid(colon + 1).split(',');
    for (const ShapeName &s : Shapes) {
        if (name != QLatin1String(s.name))
            continue;
        if (args.size() != s.arguments) {
            *why = QString("%1 takes %2 arguments").arg(name).arg(s.arguments);
            return false;
        }
        ProtocolShape shape;
        shape.kind = s.kind;
        // Only a lowercase p followed by digits names a parameter, and its number must be below
        // parameterCount. Any other argument must parse as a finite number.
        static const QRegularExpression parameter("^p([0-9]+)$");
        for (const QString &a : args) {
            Argument arg;
            const QRegularExpressionMatch m = parameter.match(a);
            bool ok = false;
            if (m.hasMatch()) {
                arg.parameter = m.captured(1).toInt(&ok);
                if (!ok || arg.parameter >= parameterCount) {
                    *why = QString("%1 is not a protocol parameter").arg(a);
                    return false;
                }
            } else {
                arg.constant = a.toDouble(&ok);
                if (!ok || !std::isfinite(arg.constant)) {
                    *why = QString("%1 is neither a number nor p<n>").arg(a);
                    return false;
                }
            }
            shape.arguments << arg;
        }
        *out = shape;
        return true;
    }
    *why = QString("no shape %1 (hold, step, sealtest, triangle, ramp, cv, staircase, custom)").arg(name);
    return false;
}

Waveform ProtocolShape::waveform(const std::vector<double> &parameters) const
{
    // An argument naming a parameter the caller did not supply, or one holding a non-finite value,
    // reads as 0.
    auto arg = [&](int i) {
        if (i >= arguments.size())
            return 0.0;
        const Argument &a = arguments[i];
        if (a.parameter < 0)
            return a.constant;
        return a.parameter < int(parameters.size()) ? finiteOr0(parameters[size_t(a.parameter)]) : 0.0;
    };
    const double h = arg(0);
    Waveform w;
    switch (kind) {
    case Hold:
    case Custom:
        return Waveform::hold(h);
    case Step:
    case Ramp: {
        const double a = arg(1);
        const double period = arg(3) * 1e-3;
        // The duration is clamped into the period; times are in ms in the arguments and in seconds
        // in the waveform. Example: hold -70, amplitude 10, duration 20, period 100 stays at -70
        // until 80 ms. It then reaches -60, by a vertical edge for a step or a line for a ramp,
        // and holds to 100 ms, where the next period starts back at -70.
        const double d = std::clamp(arg(2) * 1e-3, 0.0, std::max(period, 0.0));
        if (!(period > 0) || !(d > 0))
            return Waveform::hold(h);
        // The holding level first, the step or the ramp at the end of each period.
        add(w, 0, h);
        add(w, period - d, h);
        if (kind == Step)
            add(w, period - d, h + a);
        add(w, period, h + a);
        return w;
    }
    case SealTest: {
        const double a = arg(1);
        const double period = arg(3) * 1e-3;
        // The pulse is capped at half the period so both pulses fit. Example: period 20 ms and
        // pulse 5 ms give the base to 10 ms, +a to 15 ms and -a to 20 ms.
        const double pulse = std::clamp(arg(2) * 1e-3, 0.0, std::max(period, 0.0) / 2);
        if (!(period > 0) || !(pulse > 0))
            return Waveform::hold(h);
        // Base, up by the amplitude, down by it: the cycle the seal-test reading expects.
        add(w, 0, h);
        add(w, period - 2 * pulse, h);
        add(w, period - 2 * pulse, h + a);
        add(w, period - pulse, h + a);
        add(w, period - pulse, h - a);
        add(w, period, h - a);
        return w;
    }
    case Triangle: {
        const double a = arg(1);
        const double period = arg(2) * 1e-3;
        if (!(period > 0))
            return Waveform::hold(h);
        // Lines run from h up to h+a at a quarter period, down through h to h-a at three quarters,
        // and back to h at the end.
        add(w, 0, h);
        add(w, period / 4, h + a);
        add(w, 3 * period / 4, h - a);
        add(w, period, h);
        return w;
    }
    case CyclicVoltammetry: {
        const double a = arg(1);
        const double period = arg(2) * 1e-3;
        if (!(period > 0))
            return Waveform::hold(h);
        // One straight sweep up to h+a at half the period, then straight back to h.
        add(w, 0, h);
        add(w, period / 2, h + a);
        add(w, period, h);
        return w;
    }
    case Staircase: {
        const double step = arg(1);
        const double d = arg(2) * 1e-3;
        // The step count is floored. Fewer than one step, or more than a million, gives a plain
        // hold.
        const double n = std::floor(arg(3));
        if (!(d > 0) || !(n >= 1) || n > 1e6)
            return Waveform::hold(h);
        // The level is h until d, and each later multiple k·d raises it by one step; the last
        // level lasts one more d. Example: d 10 ms, step 5 and 2 steps give h to 10 ms, h+5 to 20
        // ms and h+10 to 30 ms, which is the period.
        add(w, 0, h);
        for (int k = 1; k <= int(n); ++k) {
            add(w, k * d, h + (k - 1) * step);
            add(w, k * d, h + k * step);
        }
        add(w, (n + 1) * d, h + n * step);
        return w;
    }
    }
    return Waveform::hold(h);
}

void ProtocolPlayer::setRate(double r)
{
    // A NaN, non-positive or unchanged rate does nothing. A new rate rebuilds, because each
    // piece's sample position depends on it.
    if (!(r > 0) || !std::isfinite(r) || r == samplesPerSecond)
        return;
    samplesPerSecond = r;
    rebuild();
}

void ProtocolPlayer::play(const Waveform &w, qint64 startInstant)
{
    // An empty waveform, or one whose lengths differ, plays as a 0 mV hold.
    current = w.t.empty() || w.t.size() != w.mv.size() ? Waveform::hold(0.0) : w;
    start = startInstant;
    rebuild();
}

qint64 ProtocolPlayer::firstSampleAt(double seconds, bool *onSample) const
{
    // Times that fall on a sample within rounding belong to that sample.
    const double q = seconds * samplesPerSecond;
    const double r = std::round(q);
    // The tolerance is relative to q. At 1 kHz, 0.0025 s gives q 2.5, so sample 3, not on a
    // sample; a q of 2.9999999996 counts as on sample 3.
    const bool on = std::abs(q - r) <= 1e-7 * std::max(1.0, std::abs(q));
    if (onSample)
        *onSample = on;
    return qint64(on ? r : std::ceil(q));
}

void ProtocolPlayer::rebuild()
{
    pieces.clear();
    const Waveform &w = current;
    const double T = w.period();
    // Gives the period in whole samples, never below 1. A single-point waveform has T 0 and plays
    // one repeating sample; T 2.5 ms at 1 kHz gives 3 samples.
    period = T > 0 ? std::max<qint64>(1, firstSampleAt(T)) : 1;
    for (size_t i = 0; i + 1 < w.t.size(); ++i) {
        const double dt = w.t[i + 1] - w.t[i];
        // A vertical edge has no length and makes no piece; its jump shows as the next piece's
        // starting mV.
        if (!(dt > 0))
            continue;
        bool on = false;
        const qint64 first = firstSampleAt(w.t[i], &on);
        pieces.push_back({first, on, w.t[i], finiteOr0(w.mv[i]), finiteOr0((w.mv[i + 1] - w.mv[i]) / dt)});
    }
    // The last level holds until the first sample of the next period.
    bool on = false;
    // With T 2.5 ms at 1 kHz, this piece covers 2.5 to 3 ms inside the period's last sample. When
    // T falls on a sample, its first equals period, so seek never lands on it and only spans()
    // reaches it.
    const qint64 first = firstSampleAt(T, &on);
    pieces.push_back({first, on, T, finiteOr0(w.mv.back()), 0.0});
    piece = 0;
    phase = 0;
    // With lastInstant at its minimum, the seek(start) below computes the phase by division rather
    // than stepping by one.
    lastInstant = std::numeric_limits<qint64>::min();
    crossed.clear();
    crossed.reserve(pieces.size() + 1);
    seek(start);
}

double ProtocolPlayer::end(size_t i) const
{
    // A piece ends where the next starts. The last piece ends at the period's end, rounded to
    // whole samples.
    return i + 1 < pieces.size() ? pieces[i + 1].x0 : double(period) / samplesPerSecond;
}

void ProtocolPlayer::seek(qint64 instant)
{
    // The next instant, the usual case, needs no division.
    qint64 p;
    if (instant == lastInstant + 1)
        p = phase + 1 == period ? 0 : phase + 1;
    else if ((p = (instant - start) % period) < 0)
        p += period;
    lastInstant = instant;
    // The scan restarts at the first piece when the phase wraps or moves back. Otherwise it
    // resumes from the current piece, so playing forward costs one step per piece crossed.
    if (p < phase || piece >= pieces.size())
        piece = 0;
    phase = p;
    while (piece + 1 < pieces.size() && pieces[piece + 1].first <= p)
        ++piece;
    const Piece &c = pieces[piece];
    slopeNow = c.mvPerSecond;
    mvNow = c.mv0;
    if (slopeNow != 0.0) {
        // Rounded to a picovolt: a slope that lands on a level lands on it exactly,
        // not a hair below (which would move the voltage code by one).
        mvNow += slopeNow * (double(p) / samplesPerSecond - c.x0);
        // 1.5 x 2^52 rounds to a whole number in the FPU's own mode, without a library call.
        constexpr double Whole = 6755399441055744.0;
        mvNow = (mvNow * 1e9 + Whole - Whole) / 1e9;
    }
    // Straight unless the next part starts inside the coming sample.
    isStraight = piece + 1 == pieces.size() || p + 1 < pieces[piece + 1].first
        || (p + 1 == pieces[piece + 1].first && pieces[piece + 1].onSample);
}

const std::vector<ProtocolPlayer::Span> &ProtocolPlayer::spans()
{
    crossed.clear();
    // Walks from the current piece across one sample's time, cutting at each piece end; these
    // voltages are not rounded as in seek. Example: phase 4 at 1 kHz, with a piece ending at 4.4
    // ms, gives 0.4 ms on its line and 0.6 ms on the next. The returned vector is reused and holds
    // only until the next call.
    double t = double(phase) / samplesPerSecond;
    const double stop = double(phase + 1) / samplesPerSecond;
    for (size_t i = piece; i < pieces.size() && t < stop; ++i) {
        const Piece &c = pieces[i];
        const double until = std::min(end(i), stop);
        if (until > t)
            crossed.push_back({until - t, c.mv0 + c.mvPerSecond * (t - c.x0), c.mvPerSecond});
        t = std::max(t, until);
    }
    return crossed;
}
