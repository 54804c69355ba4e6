#pragma once

#include <qwt_plot_histogram.h>
#include <qwt_samples.h>

#include <QVector>

class Histogram;

// Draws one Histogram over a visible value range [from, to], as conventional
// bars or as a running total. Across a wide range neighbouring bins are merged
// so that at most about 20000 bars are drawn; each bar starts at its bins'
// value (it is not centred on the bin) and is one bin wide.
class HistogramCurve : public QwtPlotHistogram
{
public:
    HistogramCurve();

    void generateHistogram(Histogram *histogram, float from, float to);
    void generateCumulativeHistogram(Histogram *histogram, float from, float to);

    // The bars both generations draw, computed from a snapshot of the counts.
    static QVector<QwtIntervalSample> bars(const Histogram &histogram, float from, float to, bool cumulative);

    // Puts the plot's count axis on a log or a linear scale; on a log scale the
    // bars start at 1, since bars from 0 would not show.
    void setLogScale(QwtPlot *plot, bool log);

private:
    static constexpr qint64 MaxBars = 20000;
};
