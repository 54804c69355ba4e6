/*
 * Exercises the plot classes under Qt Test. makePlot builds a shown plot with one curve and fixed
 * scales; tests then send synthetic mouse and wheel events straight to the canvas or widget, or
 * call the zoom slots directly. Each test compares the visible view, the zoom stack and signal
 * spies with expected rectangles. Data-driven cases cover drag classification, zoom requests,
 * wheel panning, curve looks and the double-click machine. Other tests check tick counts, corner
 * labels, scale labels and curve copies, and CountingPlot counts replots to show that painting
 * does not loop.
 */
#include "acquisition/controls/plots/ConversionScaleDraw.h"
#include "acquisition/controls/plots/DoubleClickMachine.h"
#include "acquisition/controls/plots/ImprovedCurve.h"
#include "acquisition/controls/plots/ImprovedPlot.h"
#include "acquisition/controls/plots/ProtocolPlot.h"

#include <QSignalSpy>
#include <QtTest>
#include <qwt_event_pattern.h>
#include <qwt_plot_canvas.h>
#include <qwt_symbol.h>
#include <qwt_text_label.h>

#include <memory>

namespace {
// A preview-like plot that counts its replots.
class CountingPlot : public ProtocolPlot
{
public:
    using ProtocolPlot::ProtocolPlot;
    // Counts direct replots and the queued one that updateTicksAndLabels starts from a paint,
    // since both are virtual calls.
    void replot() override
    {
        ++replots;
        ProtocolPlot::replot();
    }
    int replots = 0;
};

// A plot of a curve spanning x 0..1000 and y -100..100, shown with fixed
// scales x 0..1000, y 0..100.
template <typename Plot>
std::unique_ptr<Plot> makePlot()
{
    // The plot is top-level, sized and shown, so canvas geometry and scale maps are real;
    // processEvents lets the show and resize settle.
    auto plot = std::make_unique<Plot>(nullptr, "Title", "unit");
    auto *curve = new ImprovedCurve(ImprovedCurve::LineCurve, 1.0);
    curve->setSamples(QVector<double>{0, 500, 1000}, QVector<double>{-100, 100, 0});
    curve->attach(plot.get());
    // The fixed y range 0..100 shows only part of the curve's -100..100, so fit tests can tell a
    // refit from the starting view.
    plot->setAxisScale(QwtPlot::xBottom, 0, 1000);
    plot->setAxisScale(QwtPlot::yLeft, 0, 100);
    plot->resize(600, 400);
    plot->show();
    plot->replot();
    QCoreApplication::processEvents();
    return plot;
}

// Uses the zoom stack's rectangle layout, so views compare directly with pushed and popped
// entries.
QRectF view(const QwtPlot &plot)
{
    const QwtInterval x = plot.axisInterval(QwtPlot::xBottom);
    const QwtInterval y = plot.axisInterval(QwtPlot::yLeft);
    return QRectF(x.minValue(), y.minValue(), x.width(), y.width());
}

void mouse(QWidget *canvas, QEvent::Type type, Qt::MouseButton button, QPoint at)
{
    // Press and double click report the button as held, release reports none, and a move reports
    // the held buttons with no changing button.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, at, canvas->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button,
                      buttons, Qt::NoModifier);
    // Sent synchronously to the canvas, where the pickers receive it.
    QApplication::sendEvent(canvas, &event);
}

void leftDrag(QwtPlot &plot, QPoint from, QPoint to)
{
    QWidget *canvas = plot.canvas();
    mouse(canvas, QEvent::MouseButtonPress, Qt::LeftButton, from);
    // Two moves, so the drag is reclassified at the midpoint and again at its end.
    mouse(canvas, QEvent::MouseMove, Qt::LeftButton, (from + to) / 2);
    mouse(canvas, QEvent::MouseMove, Qt::LeftButton, to);
    mouse(canvas, QEvent::MouseButtonRelease, Qt::LeftButton, to);
}

void rightClick(QwtPlot &plot)
{
    // Press and release at one point complete the zoom-out picker's click selection.
    mouse(plot.canvas(), QEvent::MouseButtonPress, Qt::RightButton, QPoint(50, 50));
    mouse(plot.canvas(), QEvent::MouseButtonRelease, Qt::RightButton, QPoint(50, 50));
}

QwtTextLabel *labelWithText(QwtPlot &plot, const QString &text)
{
    // Labels are found by their text because the plot keeps its corner labels private.
    for (QwtTextLabel *label : plot.findChildren<QwtTextLabel *>())
        if (label->text().text() == text)
            return label;
    return nullptr;
}
}

class TestProtocolPlots : public QObject
{
    Q_OBJECT
private slots:
    void dragClassification_data()
    {
        // Offsets are pixels, and the thresholds apply to their ratio: 8/100 = 0.08 is y only,
        // 12/100 = 0.12 both, 180/20 = 9 both, 220/20 = 11 x only. Signs do not matter because the
        // ratio is taken as an absolute value.
        QTest::addColumn<QPoint>("drag"); // pixels
        QTest::addColumn<bool>("xZoomed");
        QTest::addColumn<bool>("yZoomed");
        QTest::newRow("nearly vertical: y only") << QPoint(5, 100) << false << true;
        QTest::newRow("under a tenth: y only") << QPoint(8, 100) << false << true;
        QTest::newRow("over a tenth: both") << QPoint(12, 100) << true << true;
        QTest::newRow("diagonal: both") << QPoint(100, 80) << true << true;
        QTest::newRow("under ten times: both") << QPoint(180, 20) << true << true;
        QTest::newRow("over ten times: x only") << QPoint(220, 20) << true << false;
        QTest::newRow("upwards and left") << QPoint(-220, -20) << true << false;
    }
    void dragClassification()
    {
        QFETCH(QPoint, drag);
        QFETCH(bool, xZoomed);
        QFETCH(bool, yZoomed);
        auto plot = makePlot<ImprovedPlot>();
        QSignalSpy zoomed(plot.get(), &ImprovedPlot::xAxisZoomed);
        const QRectF before = view(*plot);
        // Taken before the drag, so its pixel distance converts dragged pixels into the old view's
        // units.
        const QwtScaleMap xMap = plot->canvasMap(QwtPlot::xBottom);
        const QPoint from(250, 150);
        leftDrag(*plot, from, from + drag);
        const QRectF after = view(*plot);
        // An axis counts as zoomed when its start or width changed.
        QCOMPARE(after.x() != before.x() || after.width() != before.width(), xZoomed);
        QCOMPARE(after.y() != before.y() || after.height() != before.height(), yZoomed);
        QVERIFY(!plot->isEmptyZoomStack());
        QCOMPARE(zoomed.count(), 1);

        // The zoomed axis takes the dragged pixels.
        if (xZoomed)
            QVERIFY(std::abs(after.width() - std::abs(drag.x()) * before.width() / std::abs(xMap.pDist())) <
                    2 * before.width() / std::abs(xMap.pDist()));
        // The one pushed view is the view from before the drag.
        QCOMPARE(plot->popZoomStack(), before);
    }

    void clickWithoutMovementChangesNothing()
    {
        auto plot = makePlot<ImprovedPlot>();
        const QRectF before = view(*plot);
        // Whether or not the picker selects, a zero-size rectangle neither changes the view nor
        // pushes one.
        leftDrag(*plot, QPoint(200, 200), QPoint(200, 200));
        QCOMPARE(view(*plot), before);
        QVERIFY(plot->isEmptyZoomStack());
    }

    void rightClicksStepBack()
    {
        auto plot = makePlot<ProtocolPlot>();
        QSignalSpy popped(plot.get(), &ImprovedPlot::zoomPopped);
        const QRectF v0 = view(*plot);
        // Three nested zooms push v0, v1 and v2 in that order.
        plot->onZoomInRequest(QRectF(100, 10, 500, 50), false);
        const QRectF v1 = view(*plot);
        plot->onZoomInRequest(QRectF(200, 20, 100, 20), false);
        const QRectF v2 = view(*plot);
        plot->onZoomInRequest(QRectF(250, 25, 10, 5), false);
        QCOMPARE(view(*plot), QRectF(250, 25, 10, 5));

        // Each right click pops one view and emits its start and width.
        rightClick(*plot);
        QCOMPARE(view(*plot), v2);
        rightClick(*plot);
        QCOMPARE(view(*plot), v1);
        rightClick(*plot);
        QCOMPARE(view(*plot), v0);
        QVERIFY(plot->isEmptyZoomStack());
        QCOMPARE(popped.count(), 3);
        QCOMPARE(popped.at(0).at(0).toDouble(), v2.x());
        QCOMPARE(popped.at(0).at(1).toDouble(), v2.width());

        // Past the first view a preview fits both axes to its curve, and keeps fitting.
        rightClick(*plot);
        // ProtocolPlot leaves autoscale on, so the fit covers the whole curve; the height bound
        // limits the margin the autoscale may add.
        const QRectF fitted = view(*plot);
        QVERIFY(fitted.left() <= 0 && fitted.right() >= 1000);
        QVERIFY(fitted.top() <= -100 && fitted.bottom() >= 100);
        QVERIFY(fitted.height() < 300);
        QVERIFY(plot->axisAutoScale(QwtPlot::xBottom));
        QVERIFY(plot->axisAutoScale(QwtPlot::yLeft));
    }

    void zoomOutPastTheFirstViewFixesAPlainPlot()
    {
        auto plot = makePlot<ImprovedPlot>();
        // With an empty stack, a plain ImprovedPlot fits once and then freezes both axes.
        plot->onZoomOutRequest(false);
        const QRectF fitted = view(*plot);
        QVERIFY(fitted.top() <= -100 && fitted.bottom() >= 100);
        QVERIFY(!plot->axisAutoScale(QwtPlot::xBottom));
        QVERIFY(!plot->axisAutoScale(QwtPlot::yLeft));
    }

    void rightDoubleClickResets()
    {
        auto plot = makePlot<ImprovedPlot>();
        QSignalSpy popped(plot.get(), &ImprovedPlot::zoomPopped);
        QSignalSpy reset(plot.get(), &ImprovedPlot::zoomReset);
        const QRectF v0 = view(*plot);
        plot->onZoomInRequest(QRectF(100, 10, 500, 50), false);
        plot->onZoomInRequest(QRectF(200, 20, 100, 20), false);
        plot->onZoomInRequest(QRectF(250, 25, 10, 5), false);

        // A double click delivers its first press too: one step back, then the reset.
        mouse(plot->canvas(), QEvent::MouseButtonPress, Qt::RightButton, QPoint(60, 60));
        mouse(plot->canvas(), QEvent::MouseButtonRelease, Qt::RightButton, QPoint(60, 60));
        mouse(plot->canvas(), QEvent::MouseButtonDblClick, Qt::RightButton, QPoint(60, 60));
        mouse(plot->canvas(), QEvent::MouseButtonRelease, Qt::RightButton, QPoint(60, 60));
        // The first press popped v2, then the reset returned the oldest stacked view, v0.
        QCOMPARE(view(*plot), v0);
        QVERIFY(plot->isEmptyZoomStack());
        QCOMPARE(popped.count(), 1);
        QCOMPARE(reset.count(), 1);
        QCOMPARE(reset.at(0).at(0).toDouble(), v0.x());
        QCOMPARE(reset.at(0).at(1).toDouble(), v0.width());

        // A reset with nothing stacked leaves a plain plot's view as it is.
        plot->onZoomResetRequest(false);
        QCOMPARE(view(*plot), v0);
        // The empty-stack fallback rectangle.
        QCOMPARE(plot->resetZoomStack(), QRectF(0, 0, 1000, 1000));
    }

    void blockedXAxis()
    {
        auto plot = makePlot<ImprovedPlot>();
        plot->blockXAxis(true);
        const QRectF before = view(*plot);
        // A 200 by 150 pixel drag (ratio about 1.3) is a rectangle zoom, but the blocked x range
        // is kept and only y shrinks.
        leftDrag(*plot, QPoint(100, 100), QPoint(300, 250));
        QCOMPARE(view(*plot).x(), before.x());
        QCOMPARE(view(*plot).width(), before.width());
        QVERIFY(view(*plot).height() < before.height());

        plot->clearZoomStack();
        // A horizontal zoom on a blocked axis returns early: nothing is pushed and nothing
        // changes.
        plot->onHorzZoomInRequest(QRectF(100, 0, 10, 1), true);
        QVERIFY(plot->isEmptyZoomStack());
        QCOMPARE(view(*plot).width(), before.width());
    }

    void zoomRequests_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<bool>("synch");
        // Expected views start from x 0..1000 and y 0..100: horizontal keeps y 0 with height 100,
        // and vertical keeps x 0 with width 1000.
        QTest::addColumn<QRectF>("expected"); // null: nothing happens
        QTest::newRow("rect, synch") << "in" << QRectF(100, 10, 200, 30) << true << QRectF(100, 10, 200, 30);
        QTest::newRow("rect, quiet") << "in" << QRectF(100, 10, 200, 30) << false << QRectF(100, 10, 200, 30);
        QTest::newRow("zero width") << "in" << QRectF(100, 10, 0, 30) << true << QRectF();
        QTest::newRow("zero height") << "in" << QRectF(100, 10, 200, 0) << true << QRectF();
        QTest::newRow("horizontal") << "horz" << QRectF(100, 10, 200, 30) << true << QRectF(100, 0, 200, 100);
        QTest::newRow("horizontal, zero width") << "horz" << QRectF(100, 10, 0, 30) << true << QRectF();
        QTest::newRow("vertical") << "vert" << QRectF(100, 10, 200, 30) << true << QRectF(0, 10, 1000, 30);
        QTest::newRow("vertical, zero height") << "vert" << QRectF(100, 10, 200, 0) << true << QRectF();
    }
    void zoomRequests()
    {
        QFETCH(QString, request);
        QFETCH(QRectF, rect);
        QFETCH(bool, synch);
        QFETCH(QRectF, expected);
        auto plot = makePlot<ImprovedPlot>();
        QSignalSpy zoomed(plot.get(), &ImprovedPlot::xAxisZoomed);
        const QRectF before = view(*plot);
        if (request == "in")
            plot->onZoomInRequest(rect, synch);
        else if (request == "horz")
            plot->onHorzZoomInRequest(rect, synch);
        else
            plot->onVertZoomInRequest(rect, synch);
        if (expected.isNull()) {
            QCOMPARE(view(*plot), before);
            QVERIFY(plot->isEmptyZoomStack());
            QCOMPARE(zoomed.count(), 0);
            return;
        }
        QCOMPARE(view(*plot), expected);
        // The signal follows the synch flag; the view is pushed either way.
        QCOMPARE(zoomed.count(), synch ? 1 : 0);
        if (synch) {
            QCOMPARE(zoomed.at(0).at(0).toDouble(), expected.x());
            QCOMPARE(zoomed.at(0).at(1).toDouble(), expected.width());
        }
        QCOMPARE(plot->popZoomStack(), before);
    }

    void verticalFullZoomFitsTheLeftAxis()
    {
        auto plot = makePlot<ImprovedPlot>();
        QSignalSpy zoomed(plot.get(), &ImprovedPlot::xAxisZoomed);
        const QRectF before = view(*plot);
        // Fits y to the curve's -100..100 and keeps x; the pushed view and the emitted width are
        // the old ones.
        plot->onVertZoomFullRequest(true);
        QVERIFY(view(*plot).top() <= -100 && view(*plot).bottom() >= 100);
        QCOMPARE(view(*plot).x(), before.x());
        QVERIFY(!plot->axisAutoScale(QwtPlot::yLeft));
        QCOMPARE(zoomed.count(), 1);
        QCOMPARE(zoomed.at(0).at(1).toDouble(), before.width());
        QCOMPARE(plot->popZoomStack(), before);
    }

    void wheelPansTheLeftAxis_data()
    {
        QTest::addColumn<int>("delta");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        // 120 and 0 both move 0..100 down by 5 (5% of 100), and -120 moves it up by the same
        // amount.
        QTest::newRow("positive") << 120 << -5.0 << 95.0;
        QTest::newRow("zero") << 0 << -5.0 << 95.0;
        QTest::newRow("negative") << -120 << 5.0 << 105.0;
    }
    void wheelPansTheLeftAxis()
    {
        QFETCH(int, delta);
        QFETCH(double, low);
        QFETCH(double, high);
        auto plot = makePlot<ImprovedPlot>();
        QWheelEvent wheel(QPointF(50, 50), plot->mapToGlobal(QPoint(50, 50)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // Sent to the plot widget itself, whose wheelEvent override handles it.
        QApplication::sendEvent(plot.get(), &wheel);
        QCOMPARE(plot->axisInterval(QwtPlot::yLeft).minValue(), low);
        QCOMPARE(plot->axisInterval(QwtPlot::yLeft).maxValue(), high);
        QCOMPARE(view(*plot).width(), 1000.0);
        QVERIFY(plot->isEmptyZoomStack());

        // The shift adds to both ends, so the minimum goes from low to low + 10.
        plot->shiftVertAxis(QwtPlot::yLeft, 10);
        QCOMPARE(plot->axisInterval(QwtPlot::yLeft).minValue(), low + 10);
    }

    void tickCountsFollowTheSize()
    {
        auto plot = makePlot<CountingPlot>();
        // 400/40 = 10 x ticks, and 200/40 = 5 for both y axes.
        plot->resize(400, 200);
        QCoreApplication::processEvents();
        QCOMPARE(plot->axisMaxMajor(QwtPlot::xBottom), 10);
        QCOMPARE(plot->axisMaxMajor(QwtPlot::yLeft), 5);
        QCOMPARE(plot->axisMaxMajor(QwtPlot::yRight), 5);

        // Painting with unchanged tick counts starts no new replot.
        plot->replots = 0;
        // repaint paints at once and calls drawCanvas; with unchanged counts no replot is queued.
        plot->canvas()->repaint();
        QCoreApplication::processEvents();
        plot->canvas()->repaint();
        QCoreApplication::processEvents();
        QCOMPARE(plot->replots, 0);

        // A size with new tick counts replots once.
        plot->resize(480, 200);
        QCoreApplication::processEvents();
        plot->canvas()->repaint();
        QCoreApplication::processEvents();
        // 480/40 = 12 changes the x count. resizeEvent replots once, and the later paint finds the
        // counts already updated.
        QCOMPARE(plot->replots, 1);
        QCOMPARE(plot->axisMaxMajor(QwtPlot::xBottom), 12);
    }

    void cornerLabels()
    {
        auto plot = makePlot<ImprovedPlot>();
        QVERIFY(labelWithText(*plot, "unit")); // the constructor's unit on both corners
        plot->setTitle("Waveform 1");
        plot->setXUnit("us");
        plot->setYUnit("mV");
        QCOMPARE(plot->getXUnit(), QString("[us]"));
        QCOMPARE(plot->getYUnit(), QString("[mV]"));
        QCOMPARE(plot->sizeHint(), QSize(300, 200));
        QCOMPARE(plot->minimumSizeHint(), QSize(300, 200));
        plot->resize(500, 300);
        QCoreApplication::processEvents();

        const QRect canvas = plot->canvas()->geometry();
        QwtTextLabel *title = labelWithText(*plot, "Waveform 1");
        QwtTextLabel *xUnit = labelWithText(*plot, "[us]");
        QwtTextLabel *yUnit = labelWithText(*plot, "[mV]");
        QVERIFY(title && xUnit && yUnit);
        // Each label's outer corner meets the canvas corner because of the +1 offsets.
        QCOMPARE(title->geometry().topRight(), canvas.topRight());
        QCOMPARE(xUnit->geometry().bottomRight(), canvas.bottomRight());
        QCOMPARE(yUnit->geometry().topLeft(), canvas.topLeft());
        QCOMPARE(title->text().renderFlags(), 802);
        QCOMPARE(xUnit->text().renderFlags(), 801);
        QCOMPARE(xUnit->font().pointSize(), 10);
    }

    void curveLooks_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("penStyle");
        QTest::addColumn<QColor>("initial");
        QTest::addColumn<bool>("circles");
        QTest::newRow("0 solid") << 0 << int(Qt::SolidLine) << QColor(Qt::blue) << false;
        QTest::newRow("1 dashed red") << 1 << int(Qt::DashLine) << QColor(Qt::red) << false;
        QTest::newRow("2 solid") << 2 << int(Qt::SolidLine) << QColor(Qt::blue) << false;
        QTest::newRow("3 dotted") << 3 << int(Qt::DotLine) << QColor(Qt::blue) << false;
        QTest::newRow("4 dashed") << 4 << int(Qt::DashLine) << QColor(Qt::blue) << false;
        // The circle row's pen style is unused, because that row checks the symbol instead.
        QTest::newRow("5 circles") << 5 << int(Qt::SolidLine) << QColor(Qt::blue) << true;
    }
    void curveLooks()
    {
        QFETCH(int, type);
        QFETCH(int, penStyle);
        QFETCH(QColor, initial);
        QFETCH(bool, circles);
        ImprovedCurve curve(ImprovedCurve::CurveType_t(type), 2.0);
        QCOMPARE(curve.getCurveType(), ImprovedCurve::CurveType_t(type));
        QCOMPARE(curve.getSize(), 2.0);
        QCOMPARE(curve.title().text(), QString());
        if (circles) {
            QCOMPARE(curve.style(), QwtPlotCurve::NoCurve);
            QVERIFY(curve.symbol());
            QCOMPARE(curve.symbol()->style(), QwtSymbol::Ellipse);
            QCOMPARE(curve.symbol()->size(), QSize(9, 9));
            // The outline width of 3 and size of 9 come from the circle helper, not from the
            // curve's size of 2.
            QCOMPARE(curve.symbol()->pen().widthF(), 3.0);
            QCOMPARE(curve.symbol()->brush().color(), initial);
        } else {
            QCOMPARE(int(curve.pen().style()), penStyle);
            QCOMPARE(curve.pen().color(), initial);
            QCOMPARE(curve.pen().widthF(), 2.0);
            QVERIFY(!curve.symbol());
        }

        // After setColor every type, type 1 included, takes the new colour and keeps its own pen
        // style.
        curve.setColor(Qt::green);
        QCOMPARE(curve.getColor(), QColor(Qt::green));
        if (circles) {
            QCOMPARE(curve.symbol()->pen().color(), QColor(Qt::green));
            QCOMPARE(curve.symbol()->brush().color(), QColor(Qt::green));
            QCOMPARE(curve.symbol()->pen().widthF(), 3.0);
        } else {
            QCOMPARE(int(curve.pen().style()), penStyle);
            QCOMPARE(curve.pen().color(), QColor(Qt::green));
            QCOMPARE(curve.pen().widthF(), 2.0);
        }
    }

    void curveCopy()
    {
        ImprovedCurve curve(ImprovedCurve::DottedCurve, 3.0);
        curve.setColor(Qt::green);
        curve.setSamples(QVector<double>{1, 2, 3}, QVector<double>{4, 5, 6});
        ImprovedCurve copy(curve);
        // Only type, size, points and pen style are checked.
        QCOMPARE(copy.getCurveType(), ImprovedCurve::DottedCurve);
        QCOMPARE(copy.getSize(), 3.0);
        QCOMPARE(copy.dataSize(), size_t(3));
        QCOMPARE(copy.sample(2), QPointF(3, 6));
        QCOMPARE(copy.pen().style(), Qt::DotLine);
    }

    void conversionScaleDraw()
    {
        ConversionScaleDraw draw(1000.0);
        QwtScaleDraw plain;
        // A factor of 1000 shows 0.5 exactly as a plain draw labels 500.
        QCOMPARE(draw.label(0.5).text(), plain.label(500).text());
        QCOMPARE(draw.label(0.5).text(), QString("500"));
        draw.setConversionFactor(2.0);
        // 0.5 x 2 = 1; the new factor shows at once because the label cache was cleared.
        QCOMPARE(draw.label(0.5).text(), QString("1"));
    }

    void doubleClickMachine_data()
    {
        QTest::addColumn<int>("eventType");
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("selects");
        // Only a double click of the machine's own button yields a selection.
        QTest::newRow("double click of its button") << int(QEvent::MouseButtonDblClick) << int(Qt::RightButton) << true;
        QTest::newRow("other button") << int(QEvent::MouseButtonDblClick) << int(Qt::LeftButton) << false;
        QTest::newRow("press") << int(QEvent::MouseButtonPress) << int(Qt::RightButton) << false;
        QTest::newRow("release") << int(QEvent::MouseButtonRelease) << int(Qt::RightButton) << false;
    }
    void doubleClickMachine()
    {
        QFETCH(int, eventType);
        QFETCH(int, button);
        QFETCH(bool, selects);
        DoubleClickMachine machine(Qt::RightButton);
        QCOMPARE(machine.selectionType(), QwtPickerMachine::PointSelection);
        // This machine ignores its pattern argument.
        QwtEventPattern pattern;
        QMouseEvent event(QEvent::Type(eventType), QPointF(3, 4), Qt::MouseButton(button),
                          Qt::MouseButtons(button), Qt::NoModifier);
        const QList<QwtPickerMachine::Command> commands = machine.transition(pattern, &event);
        const QList<QwtPickerMachine::Command> selection{QwtPickerMachine::Begin, QwtPickerMachine::Append,
                                                         QwtPickerMachine::End};
        if (selects)
            QVERIFY(commands == selection);
        else
            QVERIFY(commands.isEmpty());
    }
};

QTEST_MAIN(TestProtocolPlots)
#include "tst_protocolplots.moc"
