#pragma once

#include <QString>
#include <QVector>
#include <QtGlobal>

#include <vector>

// One period of a voltage protocol: points of (time, voltage), straight lines
// between them; two points at the same time are a vertical edge. The waveform
// repeats with its last point's time as the period; a single point holds.
struct Waveform {
    std::vector<double> t;      // s, from 0, not decreasing
    std::vector<double> mv;     // mV

    static Waveform hold(double mv) { return Waveform{{0.0}, {mv}}; }
    double period() const { return t.empty() ? 0.0 : t.back(); }
};

// What a protocol number plays: a shape and, for each of its arguments, a
// protocol parameter (p0, p1, ... as the rules name them) or a constant.
// Written "<shape>:<argument>,..." in the simulated-amplifier description.
struct ProtocolShape {
    enum Kind { Hold, Step, SealTest, Triangle, Ramp, CyclicVoltammetry, Staircase, Custom };
    struct Argument {
        int parameter = -1;     // -1: the constant
        double constant = 0.0;
    };

    Kind kind = Hold;
    QVector<Argument> arguments;

    // False with the reason for a text that names no shape, has the wrong
    // number of arguments or a parameter at or beyond parameterCount.
    static bool parse(const QString &text, int parameterCount, ProtocolShape *out, QString *why);
    // The waveform for the given parameter values (mV and ms, as the controls
    // show them). Not for Custom, whose waveform comes from its own registers.
    Waveform waveform(const std::vector<double> &parameters) const;
};

// Plays a waveform at the sample clock. The period is a whole number of
// samples (the first sample at or after the period's end starts the next),
// and each sample carries the voltage at its own time: a change of level
// falls on the first sample at or after the edge. Instants count from the
// stream start; the waveform starts at the instant given to play().
class ProtocolPlayer
{
public:
    // One straight part of the command between two instants.
    struct Span {
        double seconds;
        double mv;              // at the span's start
        double mvPerSecond;
    };

    void setRate(double samplesPerSecond);
    void play(const Waveform &w, qint64 startInstant);
    const Waveform &waveform() const { return current; }
    qint64 periodSamples() const { return period; }

    // Moves to an instant (forward in normal use; any instant works).
    void seek(qint64 instant);
    double voltage() const { return mvNow; }
    // The command from this instant to the next lies on one line of this slope...
    bool straight() const { return isStraight; }
    double slope() const { return slopeNow; }
    // ...or, when it is not, crosses these parts (their durations sum to one sample).
    const std::vector<Span> &spans();

private:
    struct Piece {
        qint64 first;           // first sample (within the period) at or after x0
        bool onSample;          // x0 falls on that sample
        double x0;              // s
        double mv0;
        double mvPerSecond;
    };
    void rebuild();
    qint64 firstSampleAt(double seconds, bool *onSample = nullptr) const;
    double end(size_t piece) const;

    double samplesPerSecond = 1000.0;
    Waveform current = Waveform::hold(0.0);
    qint64 start = 0;
    qint64 period = 1;
    std::vector<Piece> pieces;
    size_t piece = 0;
    qint64 phase = 0;
    qint64 lastInstant = 0;
    double mvNow = 0.0;
    double slopeNow = 0.0;
    bool isStraight = true;
    std::vector<Span> crossed;
};
