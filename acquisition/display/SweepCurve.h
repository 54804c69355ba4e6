#pragma once

#include <QMutex>
#include <qwt_plot_curve.h>
#include <qwt_series_data.h>

#include <atomic>
#include <functional>
#include <vector>

// The arrays of one display model that its worker writes and its curves draw
// in place: a time array and one value array per curve, all of Capacity
// entries, and the point count N that every curve draws.
struct SweepArrays
{
    static constexpr unsigned int Capacity = 4096;

    explicit SweepArrays(unsigned int curves) : values(size_t(curves) * Capacity, 0.0) {}

    double *curve(unsigned int c) { return values.data() + size_t(c) * Capacity; }
    const double *curve(unsigned int c) const { return values.data() + size_t(c) * Capacity; }

    // Guards every entry, N's changes and the sweep state of the model.
    mutable QMutex mutex;
    // Written under mutex; atomic so that Qwt may ask a curve's size at any time.
    std::atomic<unsigned int> points{0};
    std::vector<double> time = std::vector<double>(Capacity, 0.0);
    std::vector<double> values;
};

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
