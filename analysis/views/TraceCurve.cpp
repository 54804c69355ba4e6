#include "analysis/views/TraceCurve.h"

#include <QPaintEngine>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>
#include <qwt_painter.h>
#include <qwt_scale_map.h>

TraceSeries::TraceSeries(std::vector<float> values, double t0, double step, double shift)
    : values(std::move(values)), t0(t0), step(step), shift(shift)
{
}

QRectF TraceSeries::boundingRect() const
{
    if (d_boundingRect.width() < 0) { // not yet known
        if (values.empty())
            return d_boundingRect;
        const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
        d_boundingRect = QRectF(QPointF(sample(0).x(), double(*lo) + shift),
                                QPointF(sample(values.size() - 1).x(), double(*hi) + shift));
    }
    return d_boundingRect;
}

void TraceCurve::setTrace(const std::vector<float> &values, double t0, double step, double shift)
{
    setData(new TraceSeries(values, t0, step, shift));
}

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
    // scales the painter. Anything turned, and pens or fills other than the
    // traces' plain line, are drawn as they come.
    const QTransform device = painter->deviceTransform();
    const double columns = canvasRect.width() * device.m11();
    if (device.type() > QTransform::TxScale || style() != QwtPlotCurve::Lines || pen().style() != Qt::SolidLine
        || brush().style() != Qt::NoBrush) {
        QwtPlotCurve::drawLines(painter, xMap, yMap, canvasRect, from, to);
        return;
    }
    const bool pixelDevice = painter->paintEngine() && painter->paintEngine()->type() == QPaintEngine::Raster;
    const bool sparse = to - from + 1 <= 2 * columns;
    if (sparse && !pixelDevice) {
        QwtPlotCurve::drawLines(painter, xMap, yMap, canvasRect, from, to);
        return;
    }
    QPolygonF mapped(to - from + 1);
    const QwtSeriesData<QPointF> *series = data();
    // Whole pixels where the plain curve uses them, so both put the line alike.
    const bool align = QwtPainter::roundingAlignment(painter);
    // The view's own points are read without a call through the series.
    const auto *trace = dynamic_cast<const TraceSeries *>(series);
    for (int i = from; i <= to; ++i) {
        const QPointF p = trace ? trace->TraceSeries::sample(size_t(i)) : series->sample(size_t(i));
        const QPointF at(xMap.transform(p.x()), yMap.transform(p.y()));
        mapped[i - from] = align ? QPointF(qRound(at.x()), qRound(at.y())) : at;
    }
    if (sparse) {
        // A deep zoom, a value or two per column: the line as its segments,
        // each with the pen's caps, which a pixel device smooths one by one
        // at a fraction of the cost of stroking the joined line.
        QVector<QLineF> segments;
        segments.reserve(mapped.size());
        for (int i = 1; i < mapped.size(); ++i)
            segments << QLineF(mapped[i - 1], mapped[i]);
        painter->drawLines(segments);
        return;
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
    // On a pixel device (the screen, an image) each run is filled as whole
    // device pixels, those whose centre the stroked line covers: aligned
    // rectangles, merged across columns, fill without the smoothing
    // rasterizer. Other devices (a PDF or SVG file) get the runs as they are.
    const bool pixels = pixelDevice && m > 0 && device.m22() > 0;
    const double my = device.m22(), dy = device.dy();
    QVector<QRectF> runs;
    QVector<Run> pixelRuns;
    if (pixels)
        pixelRuns.reserve(int(columns) + 4);
    else
        runs.reserve(int(columns) + 2);
    // Device rows whose centre lies within [top, bottom] (logical); a run
    // thinner than a row keeps the row it is in.
    auto rowsOf = [&](double top, double bottom, int &first, int &last) {
        const double t = top * my + dy, b = bottom * my + dy;
        first = int(std::ceil(t - 0.5));
        last = int(std::floor(b - 0.5));
        if (first > last)
            first = last = int(std::floor((t + b) / 2));
    };
    const double areaLeftColumn = std::floor(area.left() * m + d), areaRightColumn = std::floor(area.right() * m + d);
    // Every column from the line's first to its last (within the canvas), so a
    // column that no point falls in still gets the segment crossing it.
    const double firstColumn = std::floor(line[0].x() * m + d), lastColumn = std::floor(line[n - 1].x() * m + d);
    const double startColumn = std::max(firstColumn, areaLeftColumn);
    const double endColumn = std::min(lastColumn, areaRightColumn);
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
        if (run.isEmpty())
            continue;
        if (!pixels) {
            runs << run;
            continue;
        }
        Run r{int(column), 0, 0};
        rowsOf(run.top(), run.bottom(), r.top, r.bottom);
        // Cap columns, like the run's own, where the cap covers their centre.
        const int capFirst = std::max(int(std::ceil(run.left() * m + d - 0.5)), int(areaLeftColumn));
        const int capLast = std::min(int(std::floor(run.right() * m + d - 0.5)), int(areaRightColumn));
        for (int c = std::min(capFirst, r.column); c <= std::max(capLast, r.column); ++c)
            pixelRuns << Run{c, r.top, r.bottom};
    }
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(pen().color());
    if (pixels) {
        // Whole device pixels need no smoothing, of any kind the canvas set
        // (its high-quality one smooths fills as well).
        painter->setRenderHints(painter->renderHints(), false);
        QVector<QRect> cells = mergeRuns(pixelRuns);
        if (device.type() <= QTransform::TxTranslate && d == std::floor(d) && dy == std::floor(dy)) {
            // Whole units too: integer rectangles, which the painter fills
            // straight into the pixels.
            for (QRect &c : cells)
                c.translate(-int(d), -int(dy));
            painter->drawRects(cells);
            painter->restore();
            return;
        }
        // Back in the painter's units.
        runs.reserve(cells.size());
        for (const QRect &c : cells)
            runs << QRectF(QPointF((c.left() - d) / m, (c.top() - dy) / my),
                           QPointF((c.right() + 1 - d) / m, (c.bottom() + 1 - dy) / my));
    }
    painter->drawRects(runs);
    painter->restore();
}

QVector<QRect> TraceCurve::mergeRuns(const QVector<Run> &runs)
{
    QVector<QRect> out;
    out.reserve(runs.size() + 1);
    const int n = runs.size();
    int i = 0;
    while (i < n) {
        // Neighbouring columns join while the rows they all share stay at
        // least half of the first one's; those rows become one rectangle.
        int top = runs[i].top, bottom = runs[i].bottom;
        const int least = (bottom - top + 2) / 2;
        int j = i;
        while (j + 1 < n && runs[j + 1].column == runs[j].column + 1) {
            const int t = std::max(top, runs[j + 1].top), b = std::min(bottom, runs[j + 1].bottom);
            if (b - t + 1 < least)
                break;
            top = t;
            bottom = b;
            ++j;
        }
        out << QRect(QPoint(runs[i].column, top), QPoint(runs[j].column, bottom));
        // What each column has above and below the shared rows.
        for (int k = i; k <= j; ++k) {
            if (runs[k].top < top)
                out << QRect(QPoint(runs[k].column, runs[k].top), QPoint(runs[k].column, top - 1));
            if (runs[k].bottom > bottom)
                out << QRect(QPoint(runs[k].column, bottom + 1), QPoint(runs[k].column, runs[k].bottom));
        }
        i = j + 1;
    }
    return out;
}
