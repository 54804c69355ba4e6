#pragma once

#include <qwt_plot_curve.h>

// A trace curve that draws a dense window (more than two points per device
// pixel column) as one filled band: per column, the run of pixels the stroked
// line would ink. It looks as the stroked line does while the stroker, costly
// for the thick pens of the traces, is not needed.
class TraceCurve : public QwtPlotCurve
{
public:
    using QwtPlotCurve::QwtPlotCurve;

    // The points kept of a polyline whose x maps to device columns as x * scale + shift:
    // each column's first, lowest, highest and last point, in their order.
    static QPolygonF reduceToColumns(const QPolygonF &points, double scale = 1, double shift = 0);

protected:
    void drawLines(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap, const QRectF &canvasRect,
                   int from, int to) const override;
};
