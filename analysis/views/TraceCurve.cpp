#include "analysis/views/TraceCurve.h"

#include <QPainter>
#include <cmath>
#include <qwt_clipper.h>
#include <qwt_painter.h>
#include <qwt_scale_map.h>

QPolygonF TraceCurve::reduceToColumns(const QPolygonF &points, double scale, double shift)
{
    QPolygonF out;
    out.reserve(points.size());
    auto columnOf = [&](const QPointF &p) { return std::floor(p.x() * scale + shift); };
    int i = 0;
    while (i < points.size()) {
        const double column = columnOf(points[i]);
        int j = i, low = i, high = i;
        while (j + 1 < points.size() && columnOf(points[j + 1]) == column) {
            ++j;
            if (points[j].y() < points[low].y())
                low = j;
            if (points[j].y() > points[high].y())
                high = j;
        }
        int keep[4] = {i, std::min(low, high), std::max(low, high), j};
        int last = -1;
        for (int k : keep)
            if (k != last) {
                out << points[k];
                last = k;
            }
        i = j + 1;
    }
    return out;
}

void TraceCurve::drawLines(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                           const QRectF &canvasRect, int from, int to) const
{
    // Columns are those of the device: a renderer or a high-resolution screen
    // scales the painter. Sparse windows, and anything turned, are drawn as they come.
    const QTransform device = painter->deviceTransform();
    const double columns = canvasRect.width() * device.m11();
    if (to - from + 1 <= 2 * columns || device.type() > QTransform::TxScale || style() != QwtPlotCurve::Lines) {
        QwtPlotCurve::drawLines(painter, xMap, yMap, canvasRect, from, to);
        return;
    }
    QPolygonF mapped(to - from + 1);
    const QwtSeriesData<QPointF> *series = data();
    // Whole pixels where the plain curve uses them, so both put the line alike.
    const bool align = QwtPainter::roundingAlignment(painter);
    for (int i = from; i <= to; ++i) {
        const QPointF p = series->sample(size_t(i));
        const QPointF at(xMap.transform(p.x()), yMap.transform(p.y()));
        mapped[i - from] = align ? QPointF(qRound(at.x()), qRound(at.y())) : at;
    }
    QPolygonF line = reduceToColumns(mapped, device.m11(), device.dx());
    // Far-off points are cut at the canvas, as the plain curve does.
    const double pad = std::max(1.0, pen().widthF());
    line = QwtClipper::clipPolygonF(canvasRect.adjusted(-pad, -pad, pad, pad), line);
    painter->setPen(pen());
    QwtPainter::drawPolyline(painter, line);
}
