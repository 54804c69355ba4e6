#pragma once

#include <qwt_plot_curve.h>

// A trace curve that draws a dense window with at most four points per device
// pixel column (the column's first, lowest, highest and last point, in their order),
// which leaves the drawn line as it was while the stroker, costly for the
// thick pens of the traces, gets a fraction of the segments.
class TraceCurve : public QwtPlotCurve
{
public:
    using QwtPlotCurve::QwtPlotCurve;

    // The points kept of a polyline whose x maps to device columns as x * scale + shift.
    static QPolygonF reduceToColumns(const QPolygonF &points, double scale = 1, double shift = 0);

protected:
    void drawLines(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap, const QRectF &canvasRect,
                   int from, int to) const override;
};
