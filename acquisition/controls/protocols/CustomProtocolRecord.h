#pragma once

#include "acquisition/controls/encodings/CustomWaveform.h"

#include <QByteArray>
#include <QPair>
#include <QVector>

#include <cstdint>

class QIODevice;

// The composed waveform of a custom protocol editor apart from its widgets:
// the record, the timing check, the protocol file and the value-control link.
// Box indexes: segment k has its voltage at 2k and its duration at 2k + 1;
// pulse j (P = 2 x segments) its voltage at P + 3j, wait time and duration next.
// Without pulses the editor shows one waveform and has no timing check.
class CustomProtocolRecord
{
public:
    using Parameters_t = CustomWaveform::Parameters_t;
    enum CustomWaveform_t { Segments = 0, Pulses = 1 };
    enum CtrlType_t { Voltage = 0, Milliseconds = 1, Microseconds = 2 };

    struct Box {
        CustomWaveform_t waveform;
        int row;
        CtrlType_t ctrl;
        int minimum;
        int maximum;
        int initial;
    };
    // (index, value) pairs, in the order they are to be applied.
    using Assignments = QVector<QPair<int, int>>;
    using LinkTargets = QVector<QPair<int, double>>;

    CustomProtocolRecord(int segmentCount, int pulseCount);

    int segmentCount() const { return segments; }
    int pulseCount() const { return pulses; }
    bool hasPulses() const { return pulses > 0; }
    int boxCount() const { return 2 * segments + 3 * pulses; }
    int firstPulseBox() const { return 2 * segments; }
    Box box(int index) const;

    // Stores one box value in the record (durations and wait times in us).
    void set(CustomWaveform_t waveform, int row, CtrlType_t ctrl, int value);
    const Parameters_t &parameters() const { return record; }

    // Length of waveform 1 and of the switched-on pulses laid end to end, in us.
    int32_t t1() const;
    int32_t t2() const;
    // Waveform 1 lasts at least as long as waveform 2.
    bool fits() const { return t1() >= t2(); }

    // The protocol file for the given box values (box order).
    QByteArray fileText(const QVector<int> &boxValues) const;
    // Box assignments read from an open protocol file; positional, row numbers ignored.
    Assignments readFile(QIODevice &file) const;

    // The value controls to set when box `index` changes to `value`.
    LinkTargets linkTargets(int index, int value, const QVector<int> &boxValues) const;

private:
    int segments;
    int pulses;
    Parameters_t record;
};
