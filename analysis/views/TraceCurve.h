#pragma once

#include <QRect>
#include <QVector>
#include <qwt_plot_curve.h>
#include <qwt_series_data.h>

#include <vector>

// A channel window's values as a curve's points: value j at t0 + j x step,
// shifted by shift. Handing the values over is one copy of the floats, not a
// point list built per value, so the view can regenerate its curves as often
// as it does.
class TraceSeries : public QwtSeriesData<QPointF>
{
public:
    TraceSeries(std::vector<float> values, double t0, double step, double shift);
    size_t size() const override { return values.size(); }
    QPointF sample(size_t i) const override { return QPointF(t0 + double(i) * step, double(values[i]) + shift); }
    QRectF boundingRect() const override;

private:
    std::vector<float> values;
    double t0, step, shift;
};

// A trace curve that draws a dense window (more than two points per device
// pixel column) as one filled band: per column, the run of pixels the stroked
// line would ink. It looks as the stroked line does while the stroker, costly
// for the thick pens of the traces, is not needed. On a pixel device the runs
// are whole pixels, filled as rectangles that span the columns sharing rows:
// sixteen traces whose every column spans the plot fill in a few rectangles.
class TraceCurve : public QwtPlotCurve
{
public:
    using QwtPlotCurve::QwtPlotCurve;

    // The curve's points become the values, value j at t0 + j x step, shifted.
    void setTrace(const std::vector<float> &values, double t0, double step, double shift);

    // The points kept of a polyline whose x maps to device columns as x * scale + shift:
    // each column's first, lowest, highest and last point, in their order.
    static QPolygonF reduceToColumns(const QPolygonF &points, double scale = 1, double shift = 0);

    // The rows [top, bottom] one device column inks.
    struct Run
    {
        int column;
        int top;
        int bottom;
    };
    // Rectangles covering exactly the pixels of the runs (given by column,
    // left to right): the rows that neighbouring columns share as one wide
    // rectangle, the rest per column. A painter fills wide rectangles row by
    // row, far faster than as many one-pixel columns.
    static QVector<QRect> mergeRuns(const QVector<Run> &runs);

protected:
    void drawLines(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap, const QRectF &canvasRect,
                   int from, int to) const override;
};
