#include "analysis/views/TraceCurve.h"
#include "common/testsupport/PoolHeld.h"

#include <QDir>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPathStroker>
#include <QtTest>
#include <cmath>
#include <functional>
#include <memory>
#include <qwt_painter.h>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_scale_map.h>

Q_DECLARE_METATYPE(TraceCurve::Run)
Q_DECLARE_METATYPE(std::vector<float>)

namespace {

// The canvas of a plot holding one curve of the given kind, as the screen shows it.
QImage render(QwtPlotCurve *curve, const QVector<QPointF> &points, bool antialiased, double pen = 1.5)
{
    QwtPlot plot;
    plot.setCanvasBackground(Qt::white);
    plot.enableAxis(QwtPlot::yLeft, false);
    plot.enableAxis(QwtPlot::xBottom, false);
    plot.setAxisScale(QwtPlot::xBottom, 0, points.size());
    plot.setAxisScale(QwtPlot::yLeft, -1.2, 1.2);
    curve->setSamples(points);
    curve->setPen(QPen(Qt::black, pen, Qt::SolidLine));
    curve->setRenderHint(QwtPlotItem::RenderAntialiased, antialiased);
    curve->attach(&plot);
    plot.resize(400, 200);
    plot.replot();
    return plot.canvas()->grab().toImage();
}

// The stroked line itself: the outline the pen gives the whole polyline
// (a zero pen a pixel wide), filled as the painter fills it.
class StrokedCurve : public QwtPlotCurve
{
protected:
    void drawLines(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap, const QRectF &, int from,
                   int to) const override
    {
        const bool aligned = QwtPainter::roundingAlignment(painter);
        QPainterPath path;
        for (int i = from; i <= to; ++i) {
            QPointF at(xMap.transform(sample(i).x()), yMap.transform(sample(i).y()));
            if (aligned)
                at = QPointF(qRound(at.x()), qRound(at.y()));
            if (i == from)
                path.moveTo(at);
            else
                path.lineTo(at);
        }
        QPainterPathStroker stroker(pen());
        stroker.setWidth(pen().widthF() > 0 ? pen().widthF() : 1);
        painter->fillPath(stroker.createStroke(path), pen().color());
    }
};

// A plot that works out its traces' covers ahead, as the view's plot does.
class PreparingPlot : public QwtPlot
{
protected:
    void drawItems(QPainter *painter, const QRectF &canvasRect, const QwtScaleMap maps[axisCnt]) const override
    {
        QVector<const TraceCurve *> traces;
        for (QwtPlotItem *item : itemList())
            if (auto *trace = dynamic_cast<const TraceCurve *>(item))
                traces << trace;
        TraceCurve::prepare(traces, painter, canvasRect, maps);
        QwtPlot::drawItems(painter, canvasRect, maps);
    }
};

// Three dense traces drawn on the plot's canvas, as the view draws them.
QImage drawTraces(QwtPlot &plot);


int threadsOfProcess()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

// A column's ink in rows: what it darkens, a black row counting one.
double inkOf(const QImage &image, int x)
{
    double ink = 0;
    for (int y = 0; y < image.height(); ++y)
        ink += (255 - qGray(image.pixel(x, y))) / 255.0;
    return ink;
}

QVector<QPointF> trace(const QString &kind, int count)
{
    QVector<QPointF> points;
    for (int i = 0; i < count; ++i) {
        double y = 0;
        if (kind == "slow sine")
            y = std::sin(i * 2 * 3.14159265358979 / count);
        else if (kind == "noise")
            y = 0.6 * std::sin(i / 700.0) + 0.3 * std::sin(i * 2.7) * std::cos(i * 0.31);
        else if (kind == "steps")
            y = (i / 1250) % 2 ? 1.0 : -1.0;
        points << QPointF(i, y);
    }
    return points;
}

} // namespace

class TestTraceCurve : public QObject
{
    Q_OBJECT

private slots:
    void eachColumnKeepsItsOutline_data()
    {
        QTest::addColumn<QPolygonF>("points");
        QTest::addColumn<QPolygonF>("kept");
        QTest::newRow("empty") << QPolygonF() << QPolygonF();
        QTest::newRow("one point per column") << QPolygonF(QVector<QPointF>{{0.5, 1}, {1.5, 2}, {2.5, 0}})
                                              << QPolygonF(QVector<QPointF>{{0.5, 1}, {1.5, 2}, {2.5, 0}});
        QTest::newRow("low before high") << QPolygonF(QVector<QPointF>{{0.1, 5}, {0.3, 1}, {0.5, 3}, {0.7, 9}, {0.8, 6}, {0.9, 4}})
                                         << QPolygonF(QVector<QPointF>{{0.1, 5}, {0.3, 1}, {0.7, 9}, {0.9, 4}});
        QTest::newRow("high before low") << QPolygonF(QVector<QPointF>{{1.1, 5}, {1.2, 9}, {1.5, 7}, {1.7, 0}, {1.9, 4}, {2.2, 3}})
                                         << QPolygonF(QVector<QPointF>{{1.1, 5}, {1.2, 9}, {1.7, 0}, {1.9, 4}, {2.2, 3}});
        QTest::newRow("first is the lowest") << QPolygonF(QVector<QPointF>{{3.0, 0}, {3.4, 8}, {3.9, 2}})
                                             << QPolygonF(QVector<QPointF>{{3.0, 0}, {3.4, 8}, {3.9, 2}});
        QTest::newRow("flat column") << QPolygonF(QVector<QPointF>{{4.1, 2}, {4.2, 2}, {4.3, 2}, {4.4, 2}})
                                     << QPolygonF(QVector<QPointF>{{4.1, 2}, {4.4, 2}});
    }

    void eachColumnKeepsItsOutline()
    {
        QFETCH(QPolygonF, points);
        QFETCH(QPolygonF, kept);
        QCOMPARE(TraceCurve::reduceToColumns(points), kept);
    }

    void mergedRunsInkTheSamePixels_data()
    {
        QTest::addColumn<QVector<TraceCurve::Run>>("runs");
        // Of the pixels, the percentage at most left in rectangles one column wide.
        QTest::addColumn<int>("narrow");
        auto columns = [](int count, const std::function<QPair<int, int>(int)> &rows) {
            QVector<TraceCurve::Run> runs;
            for (int c = 0; c < count; ++c)
                runs.append({c + 3, rows(c).first, rows(c).second});
            return runs;
        };
        QTest::newRow("none") << QVector<TraceCurve::Run>() << 0;
        QTest::newRow("one column") << columns(1, [](int) { return qMakePair(4, 9); }) << 100;
        // A trace whose every column spans the plot.
        QTest::newRow("full band") << columns(800, [](int) { return qMakePair(0, 379); }) << 0;
        QTest::newRow("flat line") << columns(800, [](int) { return qMakePair(50, 51); }) << 0;
        // Noise: each column reaches a little higher or lower than the next.
        QTest::newRow("noise band")
            << columns(800, [](int c) { return qMakePair(100 + (c * 7919) % 9, 140 - (c * 104729) % 11); }) << 40;
        // Columns that share no row stay apart.
        QTest::newRow("steep slope") << columns(200, [](int c) { return qMakePair(3 * c, 3 * c + 2); }) << 100;
        QTest::newRow("steps") << columns(300, [](int c) { return (c / 50) % 2 ? qMakePair(10, 11) : qMakePair(200, 201); })
                               << 0;
        QVector<TraceCurve::Run> apart = columns(10, [](int) { return qMakePair(5, 8); });
        apart.append({40, 5, 8}); // not joined across the gap
        QTest::newRow("gap") << apart << 10;
    }

    void mergedRunsInkTheSamePixels()
    {
        QFETCH(QVector<TraceCurve::Run>, runs);
        QFETCH(int, narrow);
        const QVector<QRect> rects = TraceCurve::mergeRuns(runs);
        // Each pixel of a run once, and nothing else.
        QHash<QPair<int, int>, int> inked;
        int alone = 0;
        for (const QRect &r : rects) {
            if (r.width() == 1)
                alone += r.height();
            for (int x = r.left(); x <= r.right(); ++x)
                for (int y = r.top(); y <= r.bottom(); ++y)
                    ++inked[qMakePair(x, y)];
        }
        int pixels = 0;
        for (const TraceCurve::Run &run : runs)
            for (int y = run.top; y <= run.bottom; ++y, ++pixels)
                QCOMPARE(inked.value(qMakePair(run.column, y)), 1);
        QCOMPARE(inked.size(), pixels);
        QVERIFY2(alone * 100 <= narrow * pixels,
                 qPrintable(QString("%1 of %2 pixels in one-column rectangles").arg(alone).arg(pixels)));
    }

    void aDenseCurveLooksAsBefore_data()
    {
        QTest::addColumn<bool>("antialiased");
        QTest::addColumn<bool>("steps");
        QTest::addColumn<int>("count"); // values over 400 pixel columns
        QTest::newRow("aliased") << false << false << 10000;
        // As the trace plot draws.
        QTest::newRow("antialiased") << true << false << 10000;
        // A voltage protocol's square wave: steep joins between columns.
        QTest::newRow("steps, aliased") << false << true << 10000;
        QTest::newRow("steps, antialiased") << true << true << 10000;
        // Deep zooms: a value and a half per column, a value every few columns.
        QTest::newRow("sparse, antialiased") << true << false << 600;
        QTest::newRow("sparse, aliased") << false << false << 600;
        QTest::newRow("few, antialiased") << true << false << 60;
        // One value far above the rest: its column still reaches it.
        QTest::newRow("spike, antialiased") << true << false << 10000;
    }

    void aDenseCurveLooksAsBefore()
    {
        QFETCH(bool, antialiased);
        QFETCH(bool, steps);
        QFETCH(int, count);
        // Noise on a slow wave, or steps.
        QVector<QPointF> points;
        for (int i = 0; i < count; ++i)
            points << QPointF(i, steps ? ((i / 1250) % 2 ? 1.0 : -1.0)
                                       : 0.6 * std::sin(i / 700.0) + 0.3 * std::sin(i * 2.7) * std::cos(i * 0.31));
        if (QByteArray(QTest::currentDataTag()).startsWith("spike"))
            points[5003].setY(1.15);
        const QImage plain = render(new QwtPlotCurve, points, antialiased);
        const QImage reduced = render(new TraceCurve, points, antialiased);
        QCOMPARE(plain.size(), reduced.size());
        QDir().mkpath(TEST_ARTIFACTS_DIR);
        reduced.save(QString(TEST_ARTIFACTS_DIR) + "/tracecurve_reduced_" + QTest::currentDataTag() + ".png");
        // Column by column, the ink reaches as high and as low (within a pixel).
        int columns = 0;
        for (int x = 2; x < plain.width() - 2; ++x) {
            auto extent = [x](const QImage &image) {
                int top = -1, bottom = -1;
                for (int y = 1; y < image.height() - 1; ++y)
                    if (qGray(image.pixel(x, y)) < 128) {
                        if (top < 0)
                            top = y;
                        bottom = y;
                    }
                return qMakePair(top, bottom);
            };
            const auto a = extent(plain), b = extent(reduced);
            if (a.first < 0) {
                QVERIFY2(b.first < 0, qPrintable(QString("column %1 inked only when reduced").arg(x)));
                continue;
            }
            QVERIFY2(qAbs(a.first - b.first) <= 1 && qAbs(a.second - b.second) <= 1,
                     qPrintable(QString("column %1: %2..%3 drawn as %4..%5")
                                    .arg(x).arg(a.first).arg(a.second).arg(b.first).arg(b.second)));
            ++columns;
        }
        QVERIFY(columns > 300);
    }

    // A dense trace weighs what the stroked line weighs: each column's ink
    // within a row of the stroked line's, whatever the pen, so a line drawn
    // a row heavier (or lighter) anywhere shows.
    void aDenseTraceInksAsTheStrokedLine_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("pen");
        QTest::addColumn<bool>("antialiased");
        for (const QString kind : {"flat", "slow sine", "noise", "steps"})
            for (double pen : {0.0, 1.0, 1.5})
                for (bool antialiased : {true, false})
                    QTest::newRow(qPrintable(QString("%1, pen %2%3").arg(kind).arg(pen).arg(antialiased ? "" : ", aliased")))
                        << kind << pen << antialiased;
    }

    void aDenseTraceInksAsTheStrokedLine()
    {
        QFETCH(QString, kind);
        QFETCH(double, pen);
        QFETCH(bool, antialiased);
        const QVector<QPointF> points = trace(kind, 10000); // 25 values a column
        const QImage stroked = render(new StrokedCurve, points, antialiased, pen);
        const QImage dense = render(new TraceCurve, points, antialiased, pen);
        QCOMPARE(dense.size(), stroked.size());
        // Off the line's ends, where its caps are.
        double worst = 0;
        int at = 12;
        for (int x = 12; x < dense.width() - 12; ++x) {
            const double off = std::abs(inkOf(dense, x) - inkOf(stroked, x));
            if (off > worst) {
                worst = off;
                at = x;
            }
        }
        QVERIFY2(worst < 0.4, qPrintable(QString("column %1: %2 rows of ink, the stroked line %3")
                                             .arg(at).arg(inkOf(dense, at), 0, 'f', 2).arg(inkOf(stroked, at), 0, 'f', 2)));
    }

    // A thin flat line keeps the stroked line's grey: a pen of 1.5 on a row
    // boundary covers three quarters of the two rows it touches.
    void aFlatDenseLineIsGrey()
    {
        const QImage dense = render(new TraceCurve, trace("flat", 10000), true, 1.5);
        const int x = dense.width() / 2;
        QVector<int> greys;
        for (int y = 2; y < dense.height() - 2; ++y) // inside the canvas frame
            if (qGray(dense.pixel(x, y)) < 240)
                greys << qGray(dense.pixel(x, y));
        QCOMPARE(greys.size(), 2);
        for (int grey : greys)
            QVERIFY2(qAbs(grey - 64) <= 2, qPrintable(QString::number(grey)));
    }

    // The stripes of the covers worked out ahead are the same whichever
    // thread takes them: the program's pool free (its idle threads help the
    // GUI thread) or kept busy by jobs (the GUI thread takes every stripe,
    // starting no thread of its own).
    void stripesAreTheSameOnAnyThread_data()
    {
        QTest::addColumn<bool>("poolBusy");
        QTest::newRow("pool busy: the GUI thread alone") << true;
        QTest::newRow("pool free") << false;
    }
    void stripesAreTheSameOnAnyThread()
    {
        QFETCH(bool, poolBusy);
        QwtPlot plain;
        const QImage alone = drawTraces(plain);
        std::unique_ptr<PoolHeld> held;
        if (poolBusy)
            held = std::make_unique<PoolHeld>();
        const int threads = threadsOfProcess();
        PreparingPlot preparing;
        QCOMPARE(drawTraces(preparing), alone);
        if (poolBusy)
            QCOMPARE(threadsOfProcess(), threads);
    }

    // The view gives its curves their traces again at every redraw, most of
    // them unchanged: an unchanged trace keeps the points the curve holds,
    // any change gives it new ones.
    void anUnchangedTraceKeepsItsPoints_data()
    {
        QTest::addColumn<bool>("kept");
        QTest::addColumn<std::vector<float>>("values");
        QTest::addColumn<double>("t0");
        QTest::addColumn<double>("step");
        QTest::addColumn<double>("shift");
        QTest::newRow("the same") << true << std::vector<float>{1, 2, 3} << 0.5 << 0.1 << 2.0;
        QTest::newRow("a value") << false << std::vector<float>{1, 2, 4} << 0.5 << 0.1 << 2.0;
        QTest::newRow("a value more") << false << std::vector<float>{1, 2, 3, 4} << 0.5 << 0.1 << 2.0;
        QTest::newRow("the start") << false << std::vector<float>{1, 2, 3} << 0.6 << 0.1 << 2.0;
        QTest::newRow("the step") << false << std::vector<float>{1, 2, 3} << 0.5 << 0.2 << 2.0;
        QTest::newRow("the shift") << false << std::vector<float>{1, 2, 3} << 0.5 << 0.1 << 3.0;
    }
    void anUnchangedTraceKeepsItsPoints()
    {
        QFETCH(bool, kept);
        QFETCH(std::vector<float>, values);
        QFETCH(double, t0);
        QFETCH(double, step);
        QFETCH(double, shift);
        TraceCurve curve;
        curve.setTrace({1, 2, 3}, 0.5, 0.1, 2.0);
        const QwtSeriesData<QPointF> *before = curve.data();
        curve.setTrace(values, t0, step, shift);
        QCOMPARE(curve.data() == before, kept);
        QCOMPARE(curve.dataSize(), values.size());
        for (size_t i = 0; i < values.size(); ++i)
            QCOMPARE(curve.sample(int(i)), QPointF(t0 + double(i) * step, double(values[i]) + shift));
    }

    // Covers worked out ahead for several traces draw what each trace draws
    // on its own.
    void coversWorkedOutAheadDrawTheSame()
    {
        QwtPlot plain;
        PreparingPlot preparing;
        const QImage alone = drawTraces(plain), ahead = drawTraces(preparing);
        QCOMPARE(ahead, alone);
    }
};

namespace {

QImage drawTraces(QwtPlot &plot)
{
    plot.setCanvasBackground(Qt::white);
    plot.enableAxis(QwtPlot::yLeft, false);
    plot.enableAxis(QwtPlot::xBottom, false);
    plot.setAxisScale(QwtPlot::xBottom, 0, 10000);
    plot.setAxisScale(QwtPlot::yLeft, -1.2, 1.2);
    int k = 0;
    for (const QString kind : {"slow sine", "noise", "steps"}) {
        auto *curve = new TraceCurve;
        std::vector<float> values;
        for (const QPointF &p : trace(kind, 10000))
            values.push_back(float(p.y()));
        curve->setTrace(values, 0, 1, 0);
        curve->setPen(QPen(QColor::fromHsv(120 * k++, 255, 200), 1.5));
        curve->setRenderHint(QwtPlotItem::RenderAntialiased, true);
        curve->attach(&plot);
    }
    plot.resize(400, 200);
    plot.replot();
    return plot.canvas()->grab().toImage();
}

} // namespace

QTEST_MAIN(TestTraceCurve)
#include "tst_tracecurve.moc"
