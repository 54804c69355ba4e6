#pragma once

#include <qwt_plot_histogram.h>
#include <qwt_samples.h>

#include <QVector>

class Histogram;

// Draws one Histogram over a visible value range [from, to], as conventional
// bars or as a running total, over the bins whose value (the centre) lies in
// the range. Each bar covers exactly the values its bins count: one bin from
// (k - 1/2) w to (k + 1/2) w, or, across a range so wide that neighbouring
// bins are merged (at most about 20000 bars), the merged bins together.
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
