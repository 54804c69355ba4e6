#include "common/analysis/HistogramCurve.h"

#include "common/analysis/Histogram.h"

#include <qwt_plot.h>
#include <qwt_scale_engine.h>
#include <qwt_text.h>

#include <algorithm>
#include <cmath>

HistogramCurve::HistogramCurve() : QwtPlotHistogram(QwtText())
{
}

void HistogramCurve::generateHistogram(Histogram *histogram, float from, float to)
{
    setSamples(histogram ? bars(*histogram, from, to, false) : QVector<QwtIntervalSample>());
}

void HistogramCurve::generateCumulativeHistogram(Histogram *histogram, float from, float to)
{
    setSamples(histogram ? bars(*histogram, from, to, true) : QVector<QwtIntervalSample>());
}

QVector<QwtIntervalSample> HistogramCurve::bars(const Histogram &histogram, float from, float to, bool cumulative)
{
    QVector<QwtIntervalSample> samples;
    const std::vector<qint64> counts = histogram.getCounts();
    if (counts.empty())
        return samples;

    const float width = histogram.getIntervalSize();
    const double w = width;
    const qint64 lowest = histogram.getMinIdx();
    const qint64 highest = histogram.getMaxIdx();

    // Bins across the visible range, in single precision. A reversed range or
    // one that is not a number draws bins one by one; one so wide that a group
    // would outgrow the whole histogram draws a single group, so the work stays
    // bounded by the bin count.
    const float across = (to - from) / width;
    const qint64 widest = MaxBars * (histogram.getBinsCount() + 1);
    qint64 n = 0;
    if (across >= 0.0f)
        n = double(across) < double(widest) ? qint64(std::llround(across)) : widest;
    const qint64 group = n / MaxBars + 1;

    qint64 total = 0;
    for (qint64 first = lowest; first <= highest; first += group) {
        qint64 sum = 0;
        bool included = false;
        qint64 low = first;
        qint64 high = first;
        const qint64 last = std::min(first + group - 1, highest);
        for (qint64 j = first; j <= last; ++j) {
            const double value = double(j) * w;
            if (value < double(from) || value > double(to))
                continue;
            if (!included)
                low = j;
            included = true;
            high = j;
            sum += counts[std::size_t(j - lowest)];
        }
        if (!included)
            continue;
        // The bar covers the intervals its included bins count, no more.
        const QwtInterval span(histogram.binAt(low).low, histogram.binAt(high).high);
        if (cumulative) {
            total += sum;
            if (total != 0)
                samples.append(QwtIntervalSample(double(total), span));
        } else if (sum != 0) {
            samples.append(QwtIntervalSample(double(sum), span));
        }
    }
    return samples;
}

void HistogramCurve::setLogScale(QwtPlot *plot, bool log)
{
    if (log) {
        plot->setAxisScaleEngine(QwtPlot::yLeft, new QwtLogScaleEngine(10));
        setBaseline(1.0);
    } else {
        plot->setAxisScaleEngine(QwtPlot::yLeft, new QwtLinearScaleEngine(10));
        plot->setAxisAutoScale(QwtPlot::yLeft);
        setBaseline(0.0);
    }
    plot->replot();
}
