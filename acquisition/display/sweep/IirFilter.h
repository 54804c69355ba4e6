#pragma once

#include <QVector>

class QIODevice;

// One display low-pass filter of the compiled table: order 5, direct form,
// y = b0 x + sum over k of (b_k x[-k] - a_k y[-k]).
struct IirFilter
{
    static constexpr int Taps = 6;

    // The coefficients are the loader's (zero until then).
    IirFilter(double samplingRate = 0, double cutFrequency = -1);

    // b = a = (1, 0, 0, 0, 0, 0): samples pass unchanged.
    static IirFilter passThrough();

    // The sampling rates of the table's records within one cut, in record order.
    static const QVector<double> &tableRates();

    // Reads one list of records per cut, each with one record per table rate:
    // b0..b5 then a0..a5 as little-endian doubles. A coefficient past the end
    // reads 0 and logs "Not enough iir coefficients"; bytes left over log
    // "Too many iir coefficients".
    static QVector<QVector<IirFilter>> readTable(QIODevice &device, const QVector<double> &cuts);

    double samplingRate;
    double cutFrequency; // -1: no filter
    double b[Taps];
    double a[Taps];
};
