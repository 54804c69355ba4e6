/*
 * Builds the display filters: a zero-state record, an identity filter, and a loader that reads a
 * binary coefficient table into one list per cut with one record per rate.
 */
#include "acquisition/display/sweep/IirFilter.h"

#include <QDataStream>
#include <QDebug>
#include <QIODevice>

IirFilter::IirFilter(double samplingRate, double cutFrequency)
    : samplingRate(samplingRate), cutFrequency(cutFrequency), b{}, a{}
{
}

IirFilter IirFilter::passThrough()
{
    IirFilter f;
    // Only b0 and a0 are set; every other coefficient stays zero from the constructor.
    f.b[0] = f.a[0] = 1;
    return f;
}

const QVector<double> &IirFilter::tableRates()
{
    static const QVector<double> rates{1220.703125, 4882.8125, 9765.625, 19531.25, 39062.5, 78125,
                                       50000, 100000, 200000, 400000, 800000};
    return rates;
}

QVector<QVector<IirFilter>> IirFilter::readTable(QIODevice &device, const QVector<double> &cuts)
{
    QDataStream in(&device);
    in.setByteOrder(QDataStream::LittleEndian);
    in.setFloatingPointPrecision(QDataStream::DoublePrecision);
    // A short or damaged stream yields zeros instead of stopping, so the table always has its full
    // shape and logs once per missing coefficient.
    auto next = [&in]() {
        double v = 0;
        if (!in.atEnd()) {
            in >> v;
            if (in.status() == QDataStream::Ok)
                return v;
        }
        qDebug().noquote() << "Not enough iir coefficients";
        return 0.0;
    };
    QVector<QVector<IirFilter>> table;
    // The table is in cut-major order: each cut reads 11 records of 12 doubles.
    for (double cut : cuts) {
        QVector<IirFilter> perRate;
        for (double rate : tableRates()) {
            IirFilter f(rate, cut);
            for (double &c : f.b)
                c = next();
            for (double &c : f.a)
                c = next();
            perRate.append(f);
        }
        table.append(perRate);
    }
    if (!in.atEnd())
        qDebug().noquote() << "Too many iir coefficients";
    return table;
}
