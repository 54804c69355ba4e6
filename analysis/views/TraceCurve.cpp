#include "analysis/views/TraceCurve.h"

#include "analysis/views/CoverStripes.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>
#include <qwt_clipper.h>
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
    // The view redraws a window with every curve given its trace again:
    // comparing is far cheaper than a copy.
    if (const auto *held = dynamic_cast<const TraceSeries *>(data()); held && held->holds(values, t0, step, shift))
        return;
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

TraceCurve::~TraceCurve() = default;

// A dense window's cover in device pixels, with what it was worked out for.
struct TraceCurve::Cells
{
    Canvas canvas;
    double x[4], y[4]; // the maps' s1, s2, p1, p2
    QRectF canvasRect;
    int from, to;
    const void *series;
    QPen pen;

    QVector<QRect> whole;
    QVector<QPair<int, QVector<QRect>>> shades; // by alpha

    // A stripe's cells added to these.
    void add(const Cells &part)
    {
        whole += part.whole;
        for (const auto &shade : part.shades) {
            auto at = std::lower_bound(shades.begin(), shades.end(), shade.first,
                                       [](const QPair<int, QVector<QRect>> &s, int level) { return s.first < level; });
            if (at == shades.end() || at->first != shade.first)
                at = shades.insert(at, qMakePair(shade.first, QVector<QRect>()));
            at->second += shade.second;
        }
    }
    static void mapOf(const QwtScaleMap &map, double *out)
    {
        out[0] = map.s1();
        out[1] = map.s2();
        out[2] = map.p1();
        out[3] = map.p2();
    }
    bool matches(const Canvas &c, const QwtScaleMap &xMap, const QwtScaleMap &yMap, const QRectF &rect, int first,
                 int last, const void *data, const QPen &p) const
    {
        double mx[4], my[4];
        mapOf(xMap, mx);
        mapOf(yMap, my);
        return c.device == canvas.device && c.pixelDevice == canvas.pixelDevice && c.aligned == canvas.aligned
               && c.smooth == canvas.smooth && std::equal(mx, mx + 4, x) && std::equal(my, my + 4, y)
               && rect == canvasRect && first == from && last == to && data == series && p == pen;
    }
};

namespace {

// What a paint on this painter depends on, curve by curve aside.
struct CanvasOf
{
    QTransform device;
    bool pixelDevice, aligned;
    explicit CanvasOf(const QPainter *painter)
        : device(painter->deviceTransform()),
          pixelDevice(painter->paintEngine() && painter->paintEngine()->type() == QPaintEngine::Raster),
          // Whole pixels where the plain curve uses them, so both put the line alike.
          aligned(QwtPainter::roundingAlignment(const_cast<QPainter *>(painter)))
    {
    }
};

// Device pixels filled with the painter's brush.
void fillCells(QPainter *painter, QVector<QRect> cells)
{
    const QTransform device = painter->deviceTransform();
    const double d = device.dx(), dy = device.dy();
    if (device.type() <= QTransform::TxTranslate && d == std::floor(d) && dy == std::floor(dy)) {
        // Whole units: integer rectangles, which the painter fills straight
        // into the pixels.
        for (QRect &c : cells)
            c.translate(-int(d), -int(dy));
        painter->drawRects(cells);
        return;
    }
    // A scaled painter (a high-resolution screen) would round a cell's
    // fractional edges on its own: the cells as device pixels, unscaled.
    painter->save();
    painter->setTransform(device.inverted() * painter->transform());
    painter->drawRects(cells);
    painter->restore();
}

} // namespace

TraceCurve::Path TraceCurve::pathFor(const Canvas &canvas, const QRectF &canvasRect, int from, int to) const
{
    // Columns are those of the device: a renderer or a high-resolution screen
    // scales the painter. Anything turned, and pens or fills other than the
    // traces' plain line, are drawn as they come.
    const QTransform &device = canvas.device;
    if (device.type() > QTransform::TxScale || style() != QwtPlotCurve::Lines || pen().style() != Qt::SolidLine
        || pen().brush().style() != Qt::SolidPattern || brush().style() != Qt::NoBrush)
        return Path::Plain;
    const bool sparse = to - from + 1 <= 2 * canvasRect.width() * device.m11();
    if (canvas.pixelDevice)
        return sparse ? Path::Segments : device.m11() > 0 && device.m22() > 0 ? Path::Pixels : Path::Runs;
    // A file's bands are as wide as the pen; a cosmetic pen there is the
    // device's thinnest line, which only the stroker draws.
    if (pen().isCosmetic())
        return Path::Plain;
    return sparse ? Path::Line : Path::Runs;
}

QPolygonF TraceCurve::mapPoints(const QwtScaleMap &xMap, const QwtScaleMap &yMap, int from, int to,
                                bool aligned) const
{
    QPolygonF mapped(to - from + 1);
    const QwtSeriesData<QPointF> *series = data();
    // The view's own points are read without a call through the series.
    const auto *trace = dynamic_cast<const TraceSeries *>(series);
    for (int i = from; i <= to; ++i) {
        const QPointF p = trace ? trace->TraceSeries::sample(size_t(i)) : series->sample(size_t(i));
        const QPointF at(xMap.transform(p.x()), yMap.transform(p.y()));
        mapped[i - from] = aligned ? QPointF(qRound(at.x()), qRound(at.y())) : at;
    }
    return mapped;
}

void TraceCurve::prepare(const QVector<const TraceCurve *> &curves, const QPainter *painter,
                         const QRectF &canvasRect, const QwtScaleMap *maps)
{
    const CanvasOf base(painter);
    struct Job
    {
        const TraceCurve *curve;
        Canvas canvas;
        QwtScaleMap x, y;
        int to;
        std::shared_ptr<Cells> cells;
        std::vector<Cells> stripes;
    };
    std::vector<Job> jobs;
    for (const TraceCurve *curve : curves) {
        // Only the view's own points are read off the GUI thread.
        if (!curve->isVisible() || !dynamic_cast<const TraceSeries *>(curve->data()) || curve->dataSize() == 0)
            continue;
        const Canvas canvas{base.device, base.pixelDevice, base.aligned,
                            curve->testRenderHint(QwtPlotItem::RenderAntialiased)};
        const int to = int(curve->dataSize()) - 1;
        // A cover worked out ahead for this very drawing serves it.
        if (curve->prepared && curve->prepared->matches(canvas, maps[curve->xAxis()], maps[curve->yAxis()], canvasRect,
                                                       0, to, curve->data(), curve->pen()))
            continue;
        if (curve->pathFor(canvas, canvasRect, 0, to) == Path::Pixels)
            jobs.push_back(Job{curve, canvas, maps[curve->xAxis()], maps[curve->yAxis()], to, nullptr, {}});
    }
    if (jobs.empty())
        return;
    // Each curve in stripes of columns, so that even one curve keeps every
    // thread busy.
    const int stripes = std::clamp(int(canvasRect.width() * base.device.m11() / 200), 1, 8);
    for (Job &job : jobs) {
        job.cells = job.curve->keyOf(job.canvas, job.x, job.y, canvasRect, 0, job.to);
        job.stripes.resize(size_t(stripes));
    }
    CoverStripes::run(jobs.size() * size_t(stripes), [&](size_t i) {
        Job &job = jobs[i / size_t(stripes)];
        const int stripe = int(i % size_t(stripes));
        job.curve->coverStripe(job.canvas, job.x, job.y, canvasRect, 0, job.to, stripe, stripes,
                               job.stripes[size_t(stripe)]);
    });
    for (Job &job : jobs) {
        for (Cells &part : job.stripes)
            job.cells->add(part);
        job.curve->prepared = job.cells;
    }
}

void TraceCurve::drawLines(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                           const QRectF &canvasRect, int from, int to) const
{
    // A cover worked out ahead serves this draw only.
    std::shared_ptr<Cells> ready = std::move(prepared);
    const CanvasOf base(painter);
    const Canvas canvas{base.device, base.pixelDevice, base.aligned, painter->testRenderHint(QPainter::Antialiasing)};
    switch (pathFor(canvas, canvasRect, from, to)) {
    case Path::Plain:
        QwtPlotCurve::drawLines(painter, xMap, yMap, canvasRect, from, to);
        return;
    case Path::Segments: {
        // A deep zoom, a value or two per column: the line as its segments,
        // each with the pen's caps, which a pixel device smooths one by one
        // at a fraction of the cost of stroking the joined line.
        const QPolygonF mapped = mapPoints(xMap, yMap, from, to, canvas.aligned);
        QVector<QLineF> segments;
        segments.reserve(mapped.size());
        for (int i = 1; i < mapped.size(); ++i)
            segments << QLineF(mapped[i - 1], mapped[i]);
        painter->drawLines(segments);
        return;
    }
    case Path::Runs:
        drawDenseRuns(painter, mapPoints(xMap, yMap, from, to, canvas.aligned), canvasRect);
        return;
    case Path::Line:
        drawFileLine(painter, mapPoints(xMap, yMap, from, to, canvas.aligned), canvasRect);
        return;
    case Path::Pixels:
        if (!ready || !ready->matches(canvas, xMap, yMap, canvasRect, from, to, data(), pen()))
            ready = coverPixels(canvas, xMap, yMap, canvasRect, from, to);
        fillPixels(painter, *ready);
        return;
    }
}

std::shared_ptr<TraceCurve::Cells> TraceCurve::keyOf(const Canvas &canvas, const QwtScaleMap &xMap,
                                                     const QwtScaleMap &yMap, const QRectF &canvasRect, int from,
                                                     int to) const
{
    auto cells = std::make_shared<Cells>();
    cells->canvas = canvas;
    Cells::mapOf(xMap, cells->x);
    Cells::mapOf(yMap, cells->y);
    cells->canvasRect = canvasRect;
    cells->from = from;
    cells->to = to;
    cells->series = data();
    cells->pen = pen();
    return cells;
}

std::shared_ptr<TraceCurve::Cells> TraceCurve::coverPixels(const Canvas &canvas, const QwtScaleMap &xMap,
                                                           const QwtScaleMap &yMap, const QRectF &canvasRect,
                                                           int from, int to) const
{
    std::shared_ptr<Cells> cells = keyOf(canvas, xMap, yMap, canvasRect, from, to);
    Cells whole;
    coverStripe(canvas, xMap, yMap, canvasRect, from, to, 0, 1, whole);
    cells->add(whole);
    return cells;
}

void TraceCurve::coverStripe(const Canvas &canvas, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                             const QRectF &canvasRect, int from, int to, int stripe, int stripes, Cells &out) const
{
    const double m = canvas.device.m11(), my = canvas.device.m22(), d = canvas.device.dx(), dy = canvas.device.dy();
    // The pen as the painter draws it: a cosmetic pen (a zero width is one)
    // in device pixels, any other in the painter's units; unsmoothed, a pen
    // thinner than a pixel is a pixel wide.
    double width = pen().widthF() > 0 ? pen().widthF() : 1.0;
    TraceCoverage::Pen stroke{0, pen().isCosmetic() ? 1 : m, pen().isCosmetic() ? 1 : my,
                              pen().capStyle() != Qt::FlatCap};
    if (!canvas.smooth && width * std::max(stroke.sx, stroke.sy) < 1) {
        width = 1;
        stroke.sx = stroke.sy = 1;
    }
    stroke.half = width / 2;

    const int left = int(std::floor(canvasRect.left() * m + d)), right = int(std::ceil(canvasRect.right() * m + d));
    const int top = int(std::floor(canvasRect.top() * my + dy)), bottom = int(std::ceil(canvasRect.bottom() * my + dy));
    const int first = left + (right - left) * stripe / stripes, end = left + (right - left) * (stripe + 1) / stripes;
    if (end <= first || bottom <= top)
        return;
    // The points within reach of the stripe (and one more each side), where
    // the view's points run left to right.
    auto deviceX = [&](int i) { return xMap.transform(sample(size_t(i)).x()) * m + d; };
    const double margin = stroke.half * std::max(stroke.sx, stroke.sy) + 2;
    int lo = from, hi = to;
    if (stripes > 1 && dynamic_cast<const TraceSeries *>(data()) && deviceX(from) <= deviceX(to)) {
        int a = from, b = to;
        while (a < b) { // the first point at or right of the stripe's reach
            const int mid = a + (b - a) / 2;
            if (deviceX(mid) < first - margin)
                a = mid + 1;
            else
                b = mid;
        }
        lo = std::max(from, a - 1);
        a = lo, b = to;
        while (a < b) { // the first point right of it
            const int mid = a + (b - a) / 2;
            if (deviceX(mid) <= end + margin)
                a = mid + 1;
            else
                b = mid;
        }
        hi = std::min(to, a);
    }
    if (hi <= lo)
        return;
    QPolygonF points = mapPoints(xMap, yMap, lo, hi, canvas.aligned);
    for (QPointF &p : points)
        p = QPointF(p.x() * m + d, p.y() * my + dy);
    // The pen's caps: the line's ends drawn on along it by half the pen.
    if (stroke.caps) {
        auto extend = [&](int end, int step) {
            for (int j = end + step; j >= 0 && j < points.size(); j += step) {
                const QPointF away = points[end] - points[j];
                const double ux = away.x() / stroke.sx, uy = away.y() / stroke.sy, length = std::hypot(ux, uy);
                if (length > 0 && std::isfinite(length)) {
                    points[end] += QPointF(ux / length * stroke.half * stroke.sx, uy / length * stroke.half * stroke.sy);
                    return;
                }
            }
        };
        if (lo == from)
            extend(0, 1);
        if (hi == to)
            extend(points.size() - 1, -1);
    }
    QVector<Run> whole;
    std::vector<TraceCoverage::Shade> shades;
    TraceCoverage::cover(points, stroke, QRect(first, top, end - first, bottom - top), canvas.smooth, whole, shades);
    out.whole = mergeRuns(whole);
    // The shades by ink, each ink filled in one call.
    std::stable_sort(shades.begin(), shades.end(),
                     [](const TraceCoverage::Shade &a, const TraceCoverage::Shade &b) { return a.level < b.level; });
    for (const TraceCoverage::Shade &s : shades) {
        if (out.shades.isEmpty() || out.shades.last().first != s.level)
            out.shades.append(qMakePair(s.level, QVector<QRect>()));
        out.shades.last().second << s.cells;
    }
}

void TraceCurve::fillPixels(QPainter *painter, const Cells &cells) const
{
    painter->save();
    painter->setPen(Qt::NoPen);
    // Whole device pixels need no smoothing, of any kind the canvas set (its
    // high-quality one smooths fills as well): the ink of a partly covered
    // pixel is in its colour's alpha.
    painter->setRenderHints(painter->renderHints(), false);
    const QColor colour = pen().color();
    painter->setBrush(colour);
    fillCells(painter, cells.whole);
    for (const auto &shade : cells.shades) {
        QColor ink = colour;
        ink.setAlpha(colour.alpha() * shade.first / 255);
        painter->setBrush(ink);
        fillCells(painter, shade.second);
    }
    painter->restore();
}

void TraceCurve::drawDenseRuns(QPainter *painter, const QPolygonF &mapped, const QRectF &canvasRect) const
{
    // The stroked line covers what lies within half a pen of it. Each device
    // column gets the rows this covers on the column's middle line: a sloping
    // stroke's edges cross the column on a slant, and its middle gives the
    // column the ink the slanted edges give it (taking the rows covered
    // anywhere across the column, or a pen's square about each point, would
    // ink a slope up to 1.4 times as heavily). A pen thinner than a column is
    // taken across the column less the pen, so no point between two middles
    // is missed. Those runs, filled, look as the stroked line does without
    // the stroker.
    const QTransform device = painter->deviceTransform();
    const double m = device.m11(), d = device.dx();
    // A column's first, lowest, highest and last points carry its extent.
    const QPolygonF line = reduceToColumns(mapped, m, d);
    painter->fillPath(joinedBand(columnRuns(line, m, d, canvasRect)), pen().color());
}

struct TraceCurve::StrokeEdge
{
    double start = std::numeric_limits<double>::infinity(), end = -start, y = 0, slope = 0;
};

std::vector<TraceCurve::StrokeEdge> TraceCurve::strokeEdges(const QPolygonF &line, double half)
{
    const int n = line.size();
    std::vector<StrokeEdge> edges(size_t(2 * std::max(0, n - 1)));
    for (int k = 0; k + 1 < n; ++k) {
        QPointF a = line[k], b = line[k + 1];
        if (a.x() > b.x())
            std::swap(a, b);
        const double dx = b.x() - a.x(), dy = b.y() - a.y(), length = std::hypot(dx, dy);
        // An upright segment has no edges: its ends' reach is its stroke's.
        if (!(dx > 0) || !std::isfinite(length))
            continue;
        const double acrossX = half * dy / length, acrossY = -half * dx / length;
        edges[size_t(2 * k)] = {a.x() + acrossX, b.x() + acrossX, a.y() + acrossY, dy / dx};
        edges[size_t(2 * k + 1)] = {a.x() - acrossX, b.x() - acrossX, a.y() - acrossY, dy / dx};
    }
    return edges;
}

std::pair<double, double> TraceCurve::reachOver(const QPolygonF &line, const std::vector<StrokeEdge> &edges, int lo,
                                                int hi, double from, double to, double half)
{
    const int n = line.size();
    double top = std::numeric_limits<double>::max(), bottom = std::numeric_limits<double>::lowest();
    auto take = [&](double y) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    };
    // The edges of the segments' strokes, from the segment before those
    // points to the one after...
    for (size_t e = size_t(2 * std::max(0, lo - 1)); e < size_t(2 * std::min(n - 1, hi + 1)); ++e) {
        const StrokeEdge &edge = edges[e];
        const double x0 = std::max(from, edge.start), x1 = std::min(to, edge.end);
        if (x0 > x1)
            continue;
        take(edge.y + (x0 - edge.start) * edge.slope);
        if (x1 > x0)
            take(edge.y + (x1 - edge.start) * edge.slope);
    }
    // ...and the pen about each point (its round reach: a square would
    // stand out a corner's worth at every turn).
    for (int k = lo; k <= hi; ++k) {
        const double y = line[k].y();
        if (y - half >= top && y + half <= bottom)
            continue; // within reach already
        const double x = line[k].x(), apart = x < from ? from - x : x > to ? x - to : 0;
        if (apart <= half) {
            const double r = std::sqrt(half * half - apart * apart);
            take(y - r);
            take(y + r);
        }
    }
    return {top, bottom};
}

QVector<QVector<QRectF>> TraceCurve::columnRuns(const QPolygonF &line, double m, double d,
                                                const QRectF &canvasRect) const
{
    const double half = pen().widthF() / 2;
    const int n = line.size();
    // Far-off points are cut at the canvas, as the plain curve does.
    const double pad = std::max(1.0, pen().widthF());
    const QRectF area = canvasRect.adjusted(-pad, -pad, pad, pad);
    QVector<QVector<QRectF>> runs;
    double lastRun = 0;
    const double areaLeftColumn = std::floor(area.left() * m + d), areaRightColumn = std::floor(area.right() * m + d);
    // Every column from the line's first to its last (within the canvas), so a
    // column that no point falls in still gets the segment crossing it.
    const double firstColumn = std::floor(line[0].x() * m + d), lastColumn = std::floor(line[n - 1].x() * m + d);
    const double startColumn = std::max(firstColumn, areaLeftColumn);
    const double endColumn = std::min(lastColumn, areaRightColumn);
    const std::vector<StrokeEdge> edges = strokeEdges(line, half);
    int lo = 0, hi = -1;
    for (double column = startColumn; column <= endColumn; ++column) {
        const double left = (column - d) / m, right = (column + 1 - d) / m;
        const double middle = (left + right) / 2, spread = std::max(0.0, (right - left) / 2 - half);
        const double from = middle - spread, to = middle + spread;
        // The points within half a pen of [from, to].
        while (lo < n && line[lo].x() < from - half)
            ++lo;
        while (hi + 1 < n && line[hi + 1].x() <= to + half)
            ++hi;
        const auto [top, bottom] = reachOver(line, edges, lo, hi, from, to, half);
        if (top > bottom)
            continue;
        // The pen's square caps reach half its width past both ends.
        const double x0 = column == firstColumn ? std::min(left, line[0].x() - half) : left;
        const double x1 = column == lastColumn ? std::max(right, line[n - 1].x() + half) : right;
        const QRectF run = QRectF(QPointF(x0, top), QPointF(x1, bottom)) & area;
        if (run.isEmpty())
            continue;
        if (runs.isEmpty() || column != lastRun + 1)
            runs.append(QVector<QRectF>());
        runs.last() << run;
        lastRun = column;
    }
    return runs;
}

QPainterPath TraceCurve::joinedBand(const QVector<QVector<QRectF>> &runs)
{
    // Neighbouring columns' runs as one shape, its outline a staircase along
    // their tops and back along their bottoms: a renderer smooths the shape's
    // edges, where runs filled one by one would each be smoothed at their
    // sides and leave the seams between them light (and a PDF renderer would
    // snap a lone rectangle to its whole pixels).
    QPainterPath band;
    for (const QVector<QRectF> &joined : runs) {
        QPolygonF outline;
        outline.reserve(4 * joined.size() + 1);
        for (const QRectF &run : joined)
            outline << run.topLeft() << run.topRight();
        for (auto run = joined.rbegin(); run != joined.rend(); ++run)
            outline << run->bottomRight() << run->bottomLeft();
        outline << outline.first();
        band.addPolygon(outline);
    }
    band.setFillRule(Qt::WindingFill);
    return band;
}

void TraceCurve::drawFileLine(QPainter *painter, const QPolygonF &mapped, const QRectF &canvasRect) const
{
    // Far-off points are cut at the canvas, as the plain curve does.
    const double width = pen().widthF(), pad = std::max(1.0, width);
    const QPolygonF line = QwtClipper::clipPolygonF(canvasRect.adjusted(-pad, -pad, pad, pad), mapped);
    // PDF viewers snap the edges of a stroke that runs along their pixel
    // rows to whole pixels (a pen of 1.5 pixels inks two rows, or one), as
    // they do a lone filled rectangle, but no sloping stroke and no other
    // shape: a flat stretch at least a pen long is filled as a bar with a
    // corner more on each long side, the rest stroked as it is.
    const int n = line.size();
    QPainterPath bars, pieces;
    const double half = width / 2, cap = pen().capStyle() == Qt::FlatCap ? 0 : half;
    int start = 0; // where the piece to stroke starts
    for (int i = 0; i + 1 < n;) {
        int j = i;
        double lo = line[i].x(), hi = lo;
        while (j + 1 < n && line[j + 1].y() == line[i].y()) {
            ++j;
            lo = std::min(lo, line[j].x());
            hi = std::max(hi, line[j].x());
        }
        if (hi - lo < width || !std::isfinite(hi - lo)) {
            i = std::max(i + 1, j);
            continue;
        }
        // The line's own ends keep the pen's caps.
        const double x0 = lo - (i == 0 ? cap : 0), x1 = hi + (j == n - 1 ? cap : 0), middle = (x0 + x1) / 2;
        const double top = line[i].y() - half, bottom = line[i].y() + half;
        bars.addPolygon(QPolygonF({{x0, top}, {middle, top}, {x1, top}, {x1, bottom}, {middle, bottom}, {x0, bottom}}));
        bars.closeSubpath();
        if (i > start)
            pieces.addPolygon(line.mid(start, i - start + 1));
        start = j;
        i = j;
    }
    if (bars.isEmpty()) {
        QwtPainter::drawPolyline(painter, line);
        return;
    }
    if (start + 1 < n)
        pieces.addPolygon(line.mid(start));
    painter->save();
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(pieces);
    painter->fillPath(bars, pen().brush());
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
