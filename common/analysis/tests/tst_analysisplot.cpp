/*
 * Exercises AnalysisPlot as a widget: its zoom stack, zoomTo and zoomBack, the tick density it
 * derives from its size, the mouse pickers that turn gestures into request signals, the corner
 * texts and their colours, grid items, and the light form's differences. Most tests fix the axis
 * scales with setAxisScale and replot before asking for scale divisions or pixel mappings, since
 * those exist only after a layout pass. Tests that need real geometry also show the window and
 * wait until it is exposed. Mouse input reaches the canvas as synthetic events through send().
 */
#include "common/analysis/AnalysisPlot.h"

#include <QDir>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QtTest>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_layout.h>
#include <qwt_scale_engine.h>
#include <qwt_scale_widget.h>
#include <qwt_text_label.h>

namespace {

// Builds one QMouseEvent with local and global positions and delivers it synchronously, so the
// pickers have reacted by the time it returns. button is the one that changed and buttons those
// held afterwards: b on press and move, none on release.
void send(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
          Qt::KeyboardModifiers modifiers)
{
    QMouseEvent event(type, pos, w->mapToGlobal(pos), button, buttons, modifiers);
    QApplication::sendEvent(w, &event);
}

QString labelText(const AnalysisPlot &plot, const char *name)
{
    // A missing label would make findChild return null, so callers ask only for names that the
    // plot's form creates.
    return plot.findChild<QwtTextLabel *>(name)->text().text();
}

QColor labelColor(const AnalysisPlot &plot, const char *name)
{
    // The colour the label paints its text with, which is what setDarkMode changes.
    return plot.findChild<QwtTextLabel *>(name)->palette().color(QPalette::Text);
}

} // namespace

class TestAnalysisPlot : public QObject
{
    Q_OBJECT

private slots:
    void zoomStack()
    {
        AnalysisPlot plot;
        QVERIFY(plot.isEmptyZoomStack());
        // Resetting an empty stack returns the unit rectangle (0, 0, 1, 1) and leaves the stack
        // empty.
        QCOMPARE(plot.resetZoomStack(), QRectF(0, 0, 1, 1));
        QVERIFY(plot.isEmptyZoomStack());

        const QRectF a(0, -200, 2, 400), b(0.5, -100, 1, 200), c(0.6, -50, 0.2, 100);
        for (const QRectF &r : {a, b, c})
            plot.pushZoomStack(r);
        // Pop returns the last push. Reset returns the bottom entry (a, the first pushed) and
        // empties the stack whatever its depth.
        QCOMPARE(plot.popZoomStack(), c);
        plot.pushZoomStack(c);
        QCOMPARE(plot.resetZoomStack(), a);
        QVERIFY(plot.isEmptyZoomStack());

        plot.pushZoomStack(a);
        // clearZoomStack drops the entries without returning any of them.
        plot.clearZoomStack();
        QVERIFY(plot.isEmptyZoomStack());
    }

    // A zoom pushes the ranges it leaves and a zoom back restores them; the
    // rows are the variants the views ask for.
    void zoomToAndBack_data()
    {
        // rect is the zoom target and yFollowsData whether y autoscales instead of taking rect's
        // range. xLimits bounds x, where a default QwtInterval means unbounded. zoomed is what
        // zoomTo returns, and x is the x range afterwards.
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<bool>("yFollowsData");
        QTest::addColumn<QwtInterval>("xLimits");
        QTest::addColumn<bool>("zoomed");
        QTest::addColumn<QwtInterval>("x");
        QTest::newRow("rectangle") << QRectF(2, 1, 5, 3) << false << QwtInterval() << true << QwtInterval(2, 7);
        QTest::newRow("y follows") << QRectF(2, 1, 5, 3) << true << QwtInterval() << true << QwtInterval(2, 7);
        // Clamping: x from -10 to 50 within limits 0 to 100 gives 0 to 50, and 80 to 130 gives 80
        // to 100.
        QTest::newRow("clamped low") << QRectF(-10, 1, 60, 3) << false << QwtInterval(0, 100) << true
                                     << QwtInterval(0, 50);
        QTest::newRow("clamped high") << QRectF(80, 1, 50, 3) << false << QwtInterval(0, 100) << true
                                      << QwtInterval(80, 100);
        // A zero-height rectangle and one only 4.9e-6 wide are refused: zoomTo returns false,
        // pushes nothing, and x stays 0 to 10.
        QTest::newRow("flat") << QRectF(2, 1, 5, 0) << false << QwtInterval() << false << QwtInterval(0, 10);
        QTest::newRow("narrow") << QRectF(2, 1, 4.9e-6, 3) << false << QwtInterval() << false << QwtInterval(0, 10);
    }
    void zoomToAndBack()
    {
        QFETCH(QRectF, rect);
        QFETCH(bool, yFollowsData);
        QFETCH(QwtInterval, xLimits);
        QFETCH(bool, zoomed);
        QFETCH(QwtInterval, x);
        AnalysisPlot plot;
        plot.setAxisScale(QwtPlot::xBottom, 0, 10);
        plot.setAxisScale(QwtPlot::yLeft, -5, 5);
        // The replot makes the scale divisions hold 0 to 10 and -5 to 5 before zoomTo reads them
        // as the view to push.
        plot.replot();
        QCOMPARE(plot.zoomTo(rect, yFollowsData, xLimits), zoomed);
        QCOMPARE(plot.isEmptyZoomStack(), !zoomed);
        QCOMPARE(plot.axisScaleDiv(QwtPlot::xBottom).interval(), x);
        QCOMPARE(plot.axisAutoScale(QwtPlot::yLeft), yFollowsData);
        // QRectF(2, 1, 5, 3) spans y from 1 to 1 + 3 = 4.
        if (zoomed && !yFollowsData)
            QCOMPARE(plot.axisScaleDiv(QwtPlot::yLeft).interval(), QwtInterval(1, 4));
        if (!zoomed)
            return;

        // zoomBack returns the view it restores, here 0 to 10 by -5 to 5 as QRectF(0, -5, 10, 10).
        const std::optional<QRectF> back = plot.zoomBack(yFollowsData);
        QVERIFY(back);
        QCOMPARE(*back, QRectF(0, -5, 10, 10));
        QCOMPARE(plot.axisScaleDiv(QwtPlot::xBottom).interval(), QwtInterval(0, 10));
        QCOMPARE(plot.axisAutoScale(QwtPlot::yLeft), yFollowsData);
        if (!yFollowsData)
            QCOMPARE(plot.axisScaleDiv(QwtPlot::yLeft).interval(), QwtInterval(-5, 5));
    }

    // With nothing to go back to, the axes follow the data again; the x axis
    // only when asked.
    void zoomBackWhenEmpty()
    {
        AnalysisPlot plot;
        plot.setAxisScale(QwtPlot::xBottom, 0, 10);
        plot.setAxisScale(QwtPlot::yLeft, -5, 5);
        // With an empty stack, zoomBack(false, false) returns nothing, keeps x fixed and turns y
        // autoscale on; the default arguments also turn x autoscale on.
        QVERIFY(!plot.zoomBack(false, false));
        QVERIFY(!plot.axisAutoScale(QwtPlot::xBottom));
        QVERIFY(plot.axisAutoScale(QwtPlot::yLeft));
        QVERIFY(!plot.zoomBack());
        QVERIFY(plot.axisAutoScale(QwtPlot::xBottom));
        QVERIFY(plot.isEmptyZoomStack());
    }

    void tickDensity_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("vertical");
        QTest::addColumn<int>("bottom");
        // Height 250 gives 10 vertical ticks and height 249 gives 9, while width 1000 gives 9
        // bottom ticks and width 1024 gives 10, so each count follows its own dimension.
        QTest::newRow("1000 x 250") << QSize(1000, 250) << 10 << 9;
        QTest::newRow("1024 x 249") << QSize(1024, 249) << 9 << 10;
        QTest::newRow("tiny") << QSize(1, 1) << 1 << 1; // no scale goes below one tick
    }
    void tickDensity()
    {
        QFETCH(QSize, size);
        AnalysisPlot plot;
        plot.resize(size);
        plot.show();
        // Tick counts are checked only once the plot has its real size, hence the wait for
        // exposure.
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        // QTEST compares against the named data column, and both y axes share the vertical count.
        QTEST(plot.axisMaxMajor(QwtPlot::yLeft), "vertical");
        QTEST(plot.axisMaxMajor(QwtPlot::yRight), "vertical");
        QTEST(plot.axisMaxMajor(QwtPlot::xBottom), "bottom");
    }

    // Each gesture reaches exactly its own picker.
    void pickers_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("drag");
        // request names the one signal expected, and an empty string means none of the four.
        QTest::addColumn<QString>("request");
        const Qt::KeyboardModifiers none = Qt::NoModifier;
        QTest::newRow("left drag") << int(Qt::LeftButton) << none << true << "zoomIn";
        QTest::newRow("right click") << int(Qt::RightButton) << none << false << "zoomOut";
        QTest::newRow("Shift left click") << int(Qt::LeftButton) << Qt::KeyboardModifiers(Qt::ShiftModifier) << false
                                          << "addMarker";
        QTest::newRow("Shift left drag") << int(Qt::LeftButton) << Qt::KeyboardModifiers(Qt::ShiftModifier) << true
                                         << "addMarker";
        QTest::newRow("Shift right click") << int(Qt::RightButton) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                           << false << "removeMarker";
        // Gestures with Ctrl and Shift+Ctrl, and any middle-button gesture, must reach no picker
        // at all.
        QTest::newRow("Ctrl left drag") << int(Qt::LeftButton) << Qt::KeyboardModifiers(Qt::ControlModifier) << true
                                        << "";
        QTest::newRow("Ctrl right click") << int(Qt::RightButton) << Qt::KeyboardModifiers(Qt::ControlModifier)
                                          << false << "";
        QTest::newRow("Shift Ctrl left click")
            << int(Qt::LeftButton) << Qt::KeyboardModifiers(Qt::ShiftModifier | Qt::ControlModifier) << false << "";
        QTest::newRow("middle click") << int(Qt::MiddleButton) << none << false << "";
    }
    void pickers()
    {
        QFETCH(int, button);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, drag);
        QFETCH(QString, request);
        const Qt::MouseButton b = Qt::MouseButton(button);
        AnalysisPlot plot;
        plot.resize(500, 400);
        plot.setAxisScale(QwtPlot::xBottom, 0, 10);
        plot.setAxisScale(QwtPlot::yLeft, -100, 100);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        plot.replot();
        plot.enablePickers();
        // A second call must not add pickers; doubled pickers would make the counts below 2.
        plot.enablePickers(); // installed once
        QSignalSpy zoomIn(&plot, &AnalysisPlot::zoomInRequest);
        QSignalSpy zoomOut(&plot, &AnalysisPlot::zoomOutRequest);
        QSignalSpy addMarker(&plot, &AnalysisPlot::addMarkerRequest);
        QSignalSpy removeMarker(&plot, &AnalysisPlot::removeMarkerRequest);

        QWidget *canvas = plot.canvas();
        // A drag runs from the quarter point to three-quarters of the width at half the height, in
        // four moves so the picker sees motion; a click releases where it pressed.
        const QPoint from(canvas->width() / 4, canvas->height() / 4);
        const QPoint to(3 * canvas->width() / 4, canvas->height() / 2);
        send(canvas, QEvent::MouseButtonPress, from, b, b, modifiers);
        if (drag) {
            for (int step = 1; step <= 4; ++step)
                send(canvas, QEvent::MouseMove, from + (to - from) * step / 4, Qt::NoButton, b, modifiers);
        }
        send(canvas, QEvent::MouseButtonRelease, drag ? to : from, b, Qt::NoButton, modifiers);

        QCOMPARE(zoomIn.count(), request == "zoomIn" ? 1 : 0);
        QCOMPARE(zoomOut.count(), request == "zoomOut" ? 1 : 0);
        QCOMPARE(addMarker.count(), request == "addMarker" ? 1 : 0);
        QCOMPARE(removeMarker.count(), request == "removeMarker" ? 1 : 0);

        // Positions in plot coordinates, to within a pixel.
        const double px = 10.0 / canvas->width(), py = 200.0 / canvas->height();
        auto near = [&](QPointF p, QPoint pixel) {
            return std::fabs(p.x() - plot.invTransform(QwtPlot::xBottom, pixel.x())) <= 1.5 * px
                && std::fabs(p.y() - plot.invTransform(QwtPlot::yLeft, pixel.y())) <= 1.5 * py;
        };
        if (request == "zoomIn") {
            // Plot y grows upward while pixel y grows downward, so the press point (upper in
            // pixels) maps to the normalized rect's left/bottom and the release point to its
            // right/top.
            const QRectF r = zoomIn.at(0).at(0).toRectF().normalized();
            QVERIFY2(near(QPointF(r.left(), r.bottom()), from) && near(QPointF(r.right(), r.top()), to),
                     qPrintable(QString("%1 %2 %3 %4").arg(r.left()).arg(r.top()).arg(r.right()).arg(r.bottom())));
        }
        if (request == "addMarker")
            QVERIFY(near(addMarker.at(0).at(0).toPointF(), from));
    }

    void noPickersNoRequests()
    {
        AnalysisPlot plot;
        plot.resize(300, 200);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        // With enablePickers(false), presses on the canvas reach no picker and no zoom request is
        // emitted.
        plot.enablePickers(false);
        QSignalSpy zoomOut(&plot, &AnalysisPlot::zoomOutRequest);
        QSignalSpy zoomIn(&plot, &AnalysisPlot::zoomInRequest);
        QWidget *canvas = plot.canvas();
        for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton}) {
            send(canvas, QEvent::MouseButtonPress, QPoint(50, 50), b, b, Qt::NoModifier);
            send(canvas, QEvent::MouseButtonRelease, QPoint(50, 50), b, Qt::NoButton, Qt::NoModifier);
        }
        QCOMPARE(zoomOut.count() + zoomIn.count(), 0);
    }

    void cornerTexts()
    {
        // Arguments are parent, title, x unit and y unit. Texts given here show as they are, while
        // setXUnit/setYUnit wrap them in brackets, as "[s]".
        AnalysisPlot plot(nullptr, "Histogram", "pA", "counts");
        QCOMPARE(labelText(plot, "titleLabel"), QString("Histogram"));
        QCOMPARE(labelText(plot, "xUnitLabel"), QString("pA"));
        QCOMPARE(labelText(plot, "yUnitLabel"), QString("counts"));
        // true sets the plot's own title above the canvas; false sets the corner label instead.
        plot.setTitle("Above", true);
        plot.setTitle("Ch 1", false);
        QCOMPARE(plot.title().text(), QString("Above"));
        QCOMPARE(labelText(plot, "titleLabel"), QString("Ch 1"));
        plot.setXUnit("s");
        plot.setYUnit("nA");
        QCOMPARE(labelText(plot, "xUnitLabel"), QString("[s]"));
        QCOMPARE(labelText(plot, "yUnitLabel"), QString("[nA]"));
        // A 1 by 1 hint keeps the plot from asking its layout for any particular space.
        QCOMPARE(plot.sizeHint(), QSize(1, 1));

        // The texts sit in the canvas corners.
        plot.resize(400, 300);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        plot.replot();
        const QRect canvas = plot.canvas()->geometry();
        // QTRY waits for the label positions to settle after layout events: y unit at the top-left
        // corner, title at the top-right, x unit at the bottom-right.
        QTRY_COMPARE(plot.findChild<QwtTextLabel *>("yUnitLabel")->geometry().topLeft(), canvas.topLeft());
        QCOMPARE(plot.findChild<QwtTextLabel *>("titleLabel")->geometry().topRight(), canvas.topRight());
        QCOMPARE(plot.findChild<QwtTextLabel *>("xUnitLabel")->geometry().bottomRight(), canvas.bottomRight());
    }

    // The light form: the library's own canvas and layout, two texts, the
    // title reaching 25 pixels past the canvas's right edge, the unit 25
    // pixels left of it; no tick density of its own.
    void lightForm()
    {
        // The light form takes form, parent, title and unit, and it has one unit label instead of
        // the x/y pair.
        AnalysisPlot plot(AnalysisPlot::Form::Light, nullptr, "Spectrum", "pA");
        QCOMPARE(labelText(plot, "titleLabel"), QString("Spectrum"));
        QCOMPARE(labelText(plot, "unitLabel"), QString("pA"));
        QVERIFY(!plot.findChild<QwtTextLabel *>("xUnitLabel"));
        QVERIFY(!plot.plotLayout()->alignCanvasToScale(QwtPlot::yLeft));
        // Margins and frame style are compared with a default QwtPlot, so the light form keeps the
        // library's defaults.
        QCOMPARE(plot.axisWidget(QwtPlot::yLeft)->margin(), QwtPlot().axisWidget(QwtPlot::yLeft)->margin());
        QCOMPARE(static_cast<QFrame *>(plot.canvas())->frameStyle(),
                 static_cast<QFrame *>(QwtPlot().canvas())->frameStyle());
        // The Floating attribute lets the x axis end at the data rather than at rounded tick
        // values.
        QVERIFY(plot.axisScaleEngine(QwtPlot::xBottom)->testAttribute(QwtScaleEngine::Floating));
        QCOMPARE(plot.axisMaxMajor(QwtPlot::yLeft), 5);
        // On the light form this call has no label to change and must be harmless, like the
        // following setDarkMode.
        plot.setXUnit("s"); // no x-unit text to set
        plot.setDarkMode(true, false);

        plot.resize(1000, 250);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        plot.replot();
        // At 1000 by 250, which gives the full form 10 vertical ticks, the light form keeps 5.
        QCOMPARE(plot.axisMaxMajor(QwtPlot::yLeft), 5);
        const QRect canvas = plot.canvas()->geometry();
        const auto *title = plot.findChild<QwtTextLabel *>("titleLabel");
        // A 100-pixel-wide title starting 75 pixels left of the canvas's right edge reaches 25
        // past it; the unit label starts 25 pixels left of the canvas.
        QTRY_COMPARE(title->geometry(), QRect(canvas.x() + canvas.width() - 75, canvas.y(), 100, 20));
        QCOMPARE(plot.findChild<QwtTextLabel *>("unitLabel")->geometry(), QRect(canvas.x() - 25, canvas.y(), 100, 22));
    }

    void darkMode_data()
    {
        // Gray takes precedence: the expected colour is dark gray whenever gray is set, whatever
        // dark is.
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("gray");
        QTest::addColumn<QColor>("color");
        QTest::newRow("light") << false << false << QColor(Qt::black);
        QTest::newRow("dark") << true << false << QColor(Qt::white);
        QTest::newRow("gray") << false << true << QColor(Qt::darkGray);
        QTest::newRow("gray wins over dark") << true << true << QColor(Qt::darkGray);
    }
    void darkMode()
    {
        QFETCH(bool, dark);
        QFETCH(bool, gray);
        AnalysisPlot plot(nullptr, "t", "x", "y");
        const QColor canvas = plot.canvas()->palette().color(QPalette::Window);
        plot.setDarkMode(dark, gray);
        for (const char *name : {"titleLabel", "xUnitLabel", "yUnitLabel"})
            QTEST(labelColor(plot, name), "color");
        // Only the label colours change; the canvas background stays white in every row.
        QCOMPARE(plot.canvas()->palette().color(QPalette::Window), canvas);
        QCOMPARE(canvas, QColor(Qt::white));
    }

    void grid()
    {
        AnalysisPlot plot;
        // Each call attaches a new grid rather than replacing the last, hence two items below.
        plot.addGrid();
        plot.addGrid();
        const QwtPlotItemList grids = plot.itemList(QwtPlotItem::Rtti_PlotGrid);
        QCOMPARE(grids.size(), 2);
        const auto *g = static_cast<const QwtPlotGrid *>(grids.first());
        QVERIFY(g->isVisible());
        // Minor x gridlines are on and minor y gridlines off; the pens are light gray, 0.5 wide
        // for major lines and 0.3 for minor ones.
        QVERIFY(g->xMinEnabled());
        QVERIFY(!g->yMinEnabled());
        QCOMPARE(g->majorPen(), QPen(QColor(Qt::lightGray), 0.5, Qt::SolidLine));
        QCOMPARE(g->minorPen(), QPen(QColor(Qt::lightGray), 0.3, Qt::SolidLine));
    }

    void screenshot()
    {
        // The units start empty and are set through the setters, so the image shows the bracketed
        // form.
        AnalysisPlot plot(nullptr, "Histogram", "", "");
        plot.setXUnit("pA");
        plot.setYUnit("counts");
        plot.addGrid();
        auto *curve = new QwtPlotCurve;
        QVector<QPointF> points;
        for (int i = 0; i <= 200; ++i)
            points << QPointF(i * 0.5 - 50, 1000 * std::exp(-std::pow((i * 0.5 - 50) / 12, 2)));
        curve->setSamples(points);
        curve->attach(&plot);
        plot.resize(600, 300);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        plot.replot();
        // The image is written for people to look at; the test checks only that it could be saved.
        QVERIFY(QDir().mkpath(TEST_ARTIFACTS_DIR));
        QVERIFY(plot.grab().save(TEST_ARTIFACTS_DIR "/analysis-plot.png"));
    }
};

QTEST_MAIN(TestAnalysisPlot)
#include "tst_analysisplot.moc"
