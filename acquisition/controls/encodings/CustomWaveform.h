#pragma once

#include <QVector>

#include <cstdint>

// The waveform a custom protocol record composes, without widgets: waveform 1
// is a staircase of segments, waveform 2 a train of pulses on a zero base as
// long as waveform 1, the full protocol both added together. The editor's
// preview draws it, the simulated amplifier plays it.
class CustomWaveform
{
public:
    struct Segment_t {
        int32_t voltage;  // mV
        int32_t duration; // us
    };
    struct Pulse_t {
        int32_t voltage;  // mV
        int32_t waitTime; // us; 0 switches the pulse off
        int32_t duration; // us
    };
    struct Parameters_t {
        QVector<Segment_t> segments;
        QVector<Pulse_t> pulses;
    };
    enum WaveformIdx_t { Waveform1 = 0, Waveform2 = 1, FullProtocol = 2 };

    // Times (us) and voltages (mV) of the polyline, of equal length.
    struct Polyline {
        QVector<double> x;
        QVector<double> y;
    };

    // The polyline of one waveform of the record.
    static Polyline buildPolyline(const Parameters_t &parameters, WaveformIdx_t idx);
};
