#include "analysis/views/TraceCurve.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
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

// Stripes of covers worked out on the program's thread pool beside the GUI
// thread. Each stripe is claimed from a shared counter, by the GUI thread as
// well, so a helper that a busy machine starts late (or a pool kept busy by
// jobs, which starts none) costs nothing: the GUI thread does every stripe no
// helper has claimed and waits only for those a helper is working on. A
// helper starts only where the pool has a thread free for it at once; none
// waits in the pool's queue.
class Stripes
{
public:
    // work(i) for every i below n; back when all is done.
    static void run(size_t n, const std::function<void(size_t)> &work)
    {
        auto round = std::make_shared<Round>(n, work);
        {
            std::lock_guard<std::mutex> lock(slot());
            current() = round;
        }
        QThreadPool *pool = QThreadPool::globalInstance();
        const size_t helpers = std::min(n > 0 ? n - 1 : 0, size_t(std::max(0, QThread::idealThreadCount() - 1)));
        for (size_t k = 0; k < helpers && round->unclaimed(); ++k)
            if (!pool->tryStart(help))
                break;
        round->take();
        round->waitDone();
        std::lock_guard<std::mutex> lock(slot());
        if (current() == round)
            current().reset();
    }

private:
    struct Round
    {
        Round(size_t count, const std::function<void(size_t)> &work) : count(count), work(work) {}
        bool unclaimed() const { return next.load(std::memory_order_relaxed) < count; }
        // Claims and works stripes until none is left unclaimed.
        void take()
        {
            for (size_t i; (i = next.fetch_add(1, std::memory_order_acq_rel)) < count;) {
                work(i);
                if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
                    std::lock_guard<std::mutex> lock(mutex);
                    finished.notify_all();
                }
            }
        }
        void waitDone()
        {
            std::unique_lock<std::mutex> lock(mutex);
            finished.wait(lock, [this] { return done.load(std::memory_order_acquire) == count; });
        }

        const size_t count;
        // Read only after a stripe is claimed, which keeps the caller waiting.
        const std::function<void(size_t)> &work;
        std::atomic<size_t> next{0}, done{0};
        std::mutex mutex;
        std::condition_variable finished;
    };

    // The round helpers join, handed over under a mutex the thread sanitizer
    // sees (the pool's own hand-off is invisible to it).
    static std::mutex &slot()
    {
        static std::mutex mutex;
        return mutex;
    }
    static std::shared_ptr<Round> &current()
    {
        static std::shared_ptr<Round> round;
        return round;
    }
    // A helper on a pool thread: joins the round still running, if any.
    static void help()
    {
        std::shared_ptr<Round> round;
        {
            std::lock_guard<std::mutex> lock(slot());
            round = current();
        }
        if (round)
            round->take();
    }
};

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
    return sparse ? Path::Outline : Path::Runs;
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
    Stripes::run(jobs.size() * size_t(stripes), [&](size_t i) {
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
    case Path::Outline: {
        // PDF renderers snap a stroked line's edges to their whole pixels (a
        // pen of 1.5 pixels inks two rows) but fill a shape as it is, as the
        // renderers of an SVG drawing draw the stroke: the stroke's outline,
        // filled, is the same pen in both files.
        const double pad = std::max(1.0, pen().widthF());
        QPainterPath line;
        line.addPolygon(QwtClipper::clipPolygonF(canvasRect.adjusted(-pad, -pad, pad, pad),
                                                 mapPoints(xMap, yMap, from, to, canvas.aligned)));
        painter->fillPath(QPainterPathStroker(pen()).createStroke(line), pen().brush());
        return;
    }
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
    // The stroked line covers what lies within half a pen of it: in each
    // device column, from the highest to the lowest point the line passes
    // within half a pen of the column's centre line, widened by half a pen.
    // Those runs, filled as rectangles, look as the stroked line does
    // without the stroker.
    const QTransform device = painter->deviceTransform();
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
    // Runs of neighbouring columns together.
    QVector<QVector<QRectF>> runs;
    double lastRun = 0;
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
        // The pen's square caps reach half its width past both ends.
        const double x0 = column == firstColumn ? std::min(left, line[0].x() - half) : left;
        const double x1 = column == lastColumn ? std::max(right, line[n - 1].x() + half) : right;
        const QRectF run = QRectF(QPointF(x0, top - half), QPointF(x1, bottom + half)) & area;
        if (run.isEmpty())
            continue;
        if (runs.isEmpty() || column != lastRun + 1)
            runs.append(QVector<QRectF>());
        runs.last() << run;
        lastRun = column;
    }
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
    painter->fillPath(band, pen().color());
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
