#pragma once

#include "analysis/views/TraceCoverage.h"

#include <QRect>
#include <QTransform>
#include <QVector>
#include <qwt_plot_curve.h>
#include <qwt_series_data.h>

#include <memory>
#include <utility>
#include <vector>

class QPainterPath;
class QwtScaleMap;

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
    bool holds(const std::vector<float> &values, double t0, double step, double shift) const
    {
        return this->t0 == t0 && this->step == step && this->shift == shift && this->values == values;
    }

private:
    std::vector<float> values;
    double t0, step, shift;
};

// A trace curve that draws a dense window (more than two points per device
// pixel column) without the stroker, costly for the thick pens of the traces.
// On a pixel device (the screen, an image) each column gets the cover the
// stroked line gives it (TraceCoverage): whole rows filled as rectangles that
// span the columns sharing rows, the line's edges as partly covered pixels,
// so sixteen traces whose every column spans the plot fill in a few
// rectangles and a trace looks as heavy as the stroked line and the exported
// graphic. Other devices (a PDF or SVG file) get one filled band per column,
// joined into one shape, each column as high as the pen's stroke crosses it;
// a line sparse there is stroked as the plain curve strokes it, its flat
// stretches filled.
class TraceCurve : public QwtPlotCurve
{
public:
    using QwtPlotCurve::QwtPlotCurve;
    ~TraceCurve() override;

    // The curve's points become the values, value j at t0 + j x step, shifted;
    // points it holds already are kept.
    void setTrace(const std::vector<float> &values, double t0, double step, double shift);

    // The points kept of a polyline whose x maps to device columns as x * scale + shift:
    // each column's first, lowest, highest and last point, in their order.
    static QPolygonF reduceToColumns(const QPolygonF &points, double scale = 1, double shift = 0);

    // The rows [top, bottom] one device column inks.
    using Run = TraceCoverage::Run;
    // Rectangles covering exactly the pixels of the runs (given by column,
    // left to right): the rows that neighbouring columns share as one wide
    // rectangle, the rest per column. A painter fills wide rectangles row by
    // row, far faster than as many one-pixel columns.
    static QVector<QRect> mergeRuns(const QVector<Run> &runs);

    // Before a canvas paint: the covers of these curves' dense windows, worked
    // out in stripes of columns by the calling thread and, beside it, by the
    // idle threads of the program's thread pool; the curves then fill them as
    // they are drawn one by one. maps are the plot's, by axis. A cover already
    // worked out for the same drawing (painter, maps, window, pen) is kept.
    static void prepare(const QVector<const TraceCurve *> &curves, const QPainter *painter,
                        const QRectF &canvasRect, const QwtScaleMap *maps);

protected:
    void drawLines(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap, const QRectF &canvasRect,
                   int from, int to) const override;

private:
    // What a draw depends on, as seen before it.
    struct Canvas
    {
        QTransform device;
        bool pixelDevice = false, aligned = false, smooth = false;
    };
    struct Cells; // a dense window's cover, ready to fill
    enum class Path { Plain, Segments, Pixels, Runs, Line };

    Path pathFor(const Canvas &canvas, const QRectF &canvasRect, int from, int to) const;
    QPolygonF mapPoints(const QwtScaleMap &xMap, const QwtScaleMap &yMap, int from, int to, bool aligned) const;
    // The cells' key, what they are worked out for.
    std::shared_ptr<Cells> keyOf(const Canvas &canvas, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                                 const QRectF &canvasRect, int from, int to) const;
    std::shared_ptr<Cells> coverPixels(const Canvas &canvas, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                                       const QRectF &canvasRect, int from, int to) const;
    // The cover of one of stripes stripes of device columns, into out.
    void coverStripe(const Canvas &canvas, const QwtScaleMap &xMap, const QwtScaleMap &yMap, const QRectF &canvasRect,
                     int from, int to, int stripe, int stripes, Cells &out) const;
    void fillPixels(QPainter *painter, const Cells &cells) const;
    void drawDenseRuns(QPainter *painter, const QPolygonF &line, const QRectF &canvasRect) const;
    // The steps of drawDenseRuns. One side of a segment's stroke, half a pen
    // across it: over x from start to end, y from y at start along the slope.
    struct StrokeEdge;
    // Both sides of each segment's stroke, two by two.
    static std::vector<StrokeEdge> strokeEdges(const QPolygonF &line, double half);
    // The rows [top, bottom] the stroke covers over x in [from, to], the
    // points lo to hi being those within half a pen of it; top > bottom for none.
    static std::pair<double, double> reachOver(const QPolygonF &line, const std::vector<StrokeEdge> &edges, int lo,
                                               int hi, double from, double to, double half);
    // Each device column's run (x maps to columns as x * m + d), clipped about
    // the canvas; neighbouring columns' runs together.
    QVector<QVector<QRectF>> columnRuns(const QPolygonF &line, double m, double d, const QRectF &canvasRect) const;
    // Neighbouring runs as one shape, for the renderer to smooth as one.
    static QPainterPath joinedBand(const QVector<QVector<QRectF>> &runs);
    void drawFileLine(QPainter *painter, const QPolygonF &mapped, const QRectF &canvasRect) const;

    mutable std::shared_ptr<Cells> prepared;
};
