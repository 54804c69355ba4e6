#pragma once

#include "acquisition/display/sweep/SweepArrays.h"

#include <qwt_plot_curve.h>
#include <qwt_series_data.h>

#include <functional>

// Holds an array set's mutex for a scope, unless this thread holds it already
// (a curve that asks its bounds while it draws).
class SweepLock
{
public:
    explicit SweepLock(const SweepArrays &arrays);
    ~SweepLock();
    SweepLock(const SweepLock &) = delete;
    SweepLock &operator=(const SweepLock &) = delete;

private:
    const SweepArrays *arrays;
    const SweepArrays *previous;
};

// Qwt's view of one curve's entries: the first N times against the values.
// Reads in place; the caller of sample() holds the arrays' mutex.
class SweepSeries : public QwtSeriesData<QPointF>
{
public:
    SweepSeries(const SweepArrays &arrays, unsigned int curve);

    size_t size() const override;
    QPointF sample(size_t i) const override;
    // Takes the mutex itself: autoscaling asks outside any draw.
    QRectF boundingRect() const override;

private:
    const SweepArrays &arrays;
    const double *values;
};

// A curve of the display model: draws its series holding the model's mutex
// once for the whole draw, so the worker never writes what it reads.
class SweepCurve : public QwtPlotCurve
{
public:
    // gone runs when the curve is deleted (by the plot that owns it, or by
    // the model), so the model never deletes a curve twice.
    SweepCurve(const QString &title, const SweepArrays &arrays, unsigned int curve,
               std::function<void()> gone);
    ~SweepCurve() override;

    void drawSeries(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                    const QRectF &canvasRect, int from, int to) const override;

private:
    const SweepArrays &arrays;
    std::function<void()> gone;
};
