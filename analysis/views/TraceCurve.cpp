#include "analysis/views/TraceCurve.h"

#include <QPainter>
#include <cmath>
#include <limits>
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
    // scales the painter. Sparse windows, anything turned, and pens or fills
    // other than the traces' plain line are drawn as they come.
    const QTransform device = painter->deviceTransform();
    const double columns = canvasRect.width() * device.m11();
    if (to - from + 1 <= 2 * columns || device.type() > QTransform::TxScale || style() != QwtPlotCurve::Lines
        || pen().style() != Qt::SolidLine || brush().style() != Qt::NoBrush) {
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
    // The stroked line inks a pixel whose centre lies within half a pen of it:
    // in each device column, from the highest to the lowest point the line
    // passes within half a pen of the column's centre line, widened by half a
    // pen. Those runs, filled as rectangles, look as the stroked line does
    // without the stroker, costly for the traces' thick pens.
    const double m = device.m11(), d = device.dx();
    // A column's first, lowest, highest and last points carry its extent.
    const QPolygonF line = reduceToColumns(mapped, m, d);
    const double half = pen().widthF() / 2;
    const double reach = std::max(0.0, half - 0.5 / m);
    const int n = line.size();
    auto yAt = [&](int k, double x) { // on the segment from point k to k + 1
        const QPointF &a = line[k], &b = line[k + 1];
        return b.x() == a.x() ? a.y() : a.y() + (b.y() - a.y()) * (x - a.x()) / (b.x() - a.x());
    };
    // Far-off points are cut at the canvas, as the plain curve does.
    const double pad = std::max(1.0, pen().widthF());
    const QRectF area = canvasRect.adjusted(-pad, -pad, pad, pad);
    QVector<QRectF> runs;
    runs.reserve(int(columns) + 2);
    // Every column from the line's first to its last (within the canvas), so a
    // column that no point falls in still gets the segment crossing it.
    const double firstColumn = std::floor(line[0].x() * m + d), lastColumn = std::floor(line[n - 1].x() * m + d);
    const double startColumn = std::max(firstColumn, std::floor(area.left() * m + d));
    const double endColumn = std::min(lastColumn, std::floor(area.right() * m + d));
    int lo = 0, hi = -1;
    for (double column = startColumn; column <= endColumn; ++column) {
        const double left = (column - d) / m, right = (column + 1 - d) / m;
        const double reachLeft = left - reach, reachRight = right + reach;
        while (lo < n && line[lo].x() < reachLeft)
            ++lo;
        while (hi + 1 < n && line[hi + 1].x() <= reachRight)
            ++hi;
        double top = std::numeric_limits<double>::max(), bottom = std::numeric_limits<double>::lowest();
        auto take = [&](double y) {
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        };
        for (int k = lo; k <= hi; ++k)
            take(line[k].y());
        if (lo > 0 && lo < n)
            take(yAt(lo - 1, reachLeft));
        if (hi >= 0 && hi + 1 < n)
            take(yAt(hi, reachRight));
        if (top > bottom)
            continue;
        // The pen's square caps reach half its width past both ends (out to
        // whole columns: a cap's sliver of a column would fade under smoothing).
        const double x0 = column == firstColumn ? std::min(left, line[0].x() - half) : left;
        const double x1 = column == lastColumn ? std::max(right, line[n - 1].x() + half) : right;
        const QRectF run = QRectF(QPointF(x0, top - half), QPointF(x1, bottom + half)) & area;
        if (!run.isEmpty())
            runs << run;
    }
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(pen().color());
    painter->drawRects(runs);
    painter->restore();
}
