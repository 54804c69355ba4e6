// One live plot on its own: double clicks, vertical zoom requests, baseline
// tracking, unit changes, the on/off mirror, the wheel and the deferred fit.
#include "acquisition/display/RealTimePlot.h"

#include "acquisition/display/PlotRules.h"

#include <QMouseEvent>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest>
#include <qwt_plot_canvas.h>
#include <qwt_plot_marker.h>
#include <qwt_scale_div.h>

namespace {

// Returns both bounds as a pair, so one QCOMPARE checks the low and high ends together.
QPair<double, double> axis(const RealTimePlot &plot, QwtPlot::Axis a)
{
    const QwtScaleDiv d = utils::currentScale(plot.getPlot(), a);
    return {d.lowerBound(), d.upperBound()};
}

// Compares the two icons by their pixels rendered at 25 x 25.
bool sameImage(const QIcon &icon, const char *resource)
{
    return icon.pixmap(25, 25).toImage() == QIcon(resource).pixmap(25, 25).toImage();
}

} // namespace

class TestRealTimePlot : public QObject
{
    Q_OBJECT

private slots:
    // A left double click asks for maximisation; a right one asks for a zoom reset instead.
    void doubleClicks_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("maximise");
        QTest::newRow("left") << int(Qt::LeftButton) << true;
        QTest::newRow("right") << int(Qt::RightButton) << false;
    }
    void doubleClicks()
    {
        QFETCH(int, button);
        QFETCH(bool, maximise);
        RealTimePlot plot(RTP_CHANNEL_PLOT, "Ch 1");
        plot.resize(400, 300);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        plot.resizeEvent();
        QSignalSpy maximisation(&plot, &RealTimePlot::maximizationRequest);
        QSignalSpy reset(&plot, &RealTimePlot::zoomResetRequest);
        QWidget *canvas = plot.getPlot()->canvas();
        const QPoint at(canvas->width() / 2, canvas->height() / 2);
        const auto b = Qt::MouseButton(button);
        QMouseEvent press(QEvent::MouseButtonPress, at, canvas->mapToGlobal(at), b, b, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, canvas->mapToGlobal(at), b, Qt::NoButton, Qt::NoModifier);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, at, canvas->mapToGlobal(at), b, b, Qt::NoModifier);
        // Replays what a real double click delivers: press, release, double-click event, release.
        // The one release event is sent twice.
        for (QMouseEvent *e : {&press, &release, &dbl, &release})
            QApplication::sendEvent(canvas, e);
        QCOMPARE(maximisation.count(), maximise ? 1 : 0);
        QCOMPARE(reset.count(), maximise ? 0 : 1);
        if (maximise)
            QCOMPARE(maximisation.at(0).at(0).value<RealTimePlot *>(), &plot);
    }

    // A zoom is requested, not applied; the half-height it stores is what
    // baseline tracking then keeps around the mean.
    void verticalRequests_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<QRectF>("request"); // y and height; x from the x axis 0..2
        QTest::addColumn<int>("selector");
        QTest::addColumn<double>("halfHeight");
        // Zooming in on -200..200 asks for the middle half, y -100 with height 200, so the
        // half-height is 100. Zooming out asks for -400..400, a half-height of 400.
        QTest::newRow("in") << "in" << -200.0 << 200.0 << QRectF(0, -100, 2, 200) << 0 << 100.0;
        QTest::newRow("out") << "out" << -200.0 << 200.0 << QRectF(0, -400, 2, 800) << 0 << 400.0;
        QTest::newRow("in right") << "in right" << -200.0 << 200.0 << QRectF(0, -100, 2, 200) << 1 << 100.0;
        // The requested height of 60 halves to the half-height of 30.
        QTest::newRow("range") << "range" << -200.0 << 200.0 << QRectF(0, 10, 2, 60) << 0 << 30.0;
        // An axis without width has no middle half: a request of height 0.
        QTest::newRow("invalid axis") << "in" << 50.0 << -50.0 << QRectF(0, 50, 2, 0) << 0 << 0.0;
    }
    void verticalRequests()
    {
        QFETCH(QString, action);
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(QRectF, request);
        QFETCH(int, selector);
        QFETCH(double, halfHeight);
        RealTimePlot plot(RTP_OVERLAPPED_PLOT, nullptr, true);
        AnalysisPlot *p = plot.getPlot();
        // The right axis is enabled so the "in right" row has an axis to act on.
        p->enableAxis(QwtPlot::yRight);
        p->setAxisScale(QwtPlot::yLeft, low, high);
        p->setAxisScale(QwtPlot::yRight, low, high);
        QSignalSpy requests(&plot, &RealTimePlot::zoomInRequest);
        if (action == "in")
            plot.onVertLeftZoomIn();
        else if (action == "out")
            plot.onVertLeftZoomOut();
        else if (action == "in right")
            plot.onVertRightZoomIn();
        else
            plot.onSetVertRange(10, 60, QwtPlot::yLeft);
        QCOMPARE(requests.count(), 1);
        QCOMPARE(requests.at(0).at(0).toRectF(), request);
        QCOMPARE(int(requests.at(0).at(1).value<RtpVertZoomSel_t>()), selector);
        QCOMPARE(plot.getHalfHeight(), halfHeight);
        // The request alone must leave the axis where it was.
        QCOMPARE(axis(plot, QwtPlot::yLeft), qMakePair(low, high)); // left to the tab

        // An update at x 0.75 with mean 50 centres the axis on 50; in the "in" row, 50 ± 100 gives
        // -50..150. It also places the single marker at x 0.75.
        plot.onDataUpdated(0.75, 50);
        if (halfHeight > 0) // Qwt shows an axis without width as 0..0
            QCOMPARE(axis(plot, QwtPlot::yLeft), qMakePair(50 - halfHeight, 50 + halfHeight));
        QCOMPARE(p->itemList(QwtPlotItem::Rtti_PlotMarker).size(), 1);
        QCOMPARE(static_cast<QwtPlotMarker *>(p->itemList(QwtPlotItem::Rtti_PlotMarker).at(0))->xValue(), 0.75);
    }

    void unitChanges()
    {
        RealTimePlot plot(RTP_CHANNEL_PLOT, "Ch 2");
        // 200 pA gives ±200.
        plot.setScale({200, "pA", 0});
        QCOMPARE(axis(plot, QwtPlot::yLeft), qMakePair(-200.0, 200.0));
        // Switching to nA converts the current view rather than taking the new range: ±200 pA
        // becomes ±0.2 nA, and the half-height is converted the same way.
        plot.setScale({2, "nA", 1});
        QCOMPARE(axis(plot, QwtPlot::yLeft).first, -0.2);
        QCOMPARE(axis(plot, QwtPlot::yLeft).second, 0.2);
        QCOMPARE(plot.getHalfHeight(), 0.2);
        plot.setScale({20, "nA", 2}); // same unit: the view stays
        QCOMPARE(axis(plot, QwtPlot::yLeft).second, 0.2);
        QCOMPARE(plot.getHalfHeight(), 0.2);
        // A reset takes the full range of the last scale, ±20 nA.
        plot.resetScale(RTP_VERT_ZOOM_LEFT);
        QCOMPARE(axis(plot, QwtPlot::yLeft), qMakePair(-20.0, 20.0));
    }

    void switchingOffTurnsGray()
    {
        RealTimePlot plot(RTP_CHANNEL_PLOT, "Ch 1");
        DelegatedButton *onOff = plot.getChOnButton();
        // The on/off button starts hidden and disabled until a delegate enables it.
        QVERIFY(onOff->isHidden() && !onOff->isEnabled());
        QVERIFY(!plot.addChOnButtons(0)); // rows belong to the overlapped plot
        plot.enableDelegate(onOff);
        onOff->setChecked(true);
        auto *canvas = qobject_cast<QwtPlotCanvas *>(plot.getPlot()->canvas());
        QCOMPARE(canvas->palette().color(QPalette::Window), QColor(Qt::white));

        // Switching off turns the canvas light gray, shows the warning icon and adds the recording
        // note to the tooltip.
        onOff->click();
        QVERIFY(plot.isGrayMode());
        QCOMPARE(canvas->palette().color(QPalette::Window), QColor(Qt::lightGray));
        QVERIFY(sameImage(onOff->icon(), ":/imgs/warning icon.png"));
        QVERIFY(onOff->toolTip().contains("\nNOTE: when a recording starts switched off channels are not recorded"));

        // Switching back on restores the white canvas and the power-on icon.
        onOff->click();
        QVERIFY(!plot.isGrayMode());
        QCOMPARE(canvas->palette().color(QPalette::Window), QColor(Qt::white));
        QVERIFY(sameImage(onOff->icon(), ":/imgs/power on.png"));
        plot.setDarkMode(true);
        // Dark mode turns the canvas black.
        QCOMPARE(canvas->palette().color(QPalette::Window), QColor(Qt::black));
    }

    void wheel_data()
    {
        // The pointer's x position picks the axis: the right half of the plot moves yRight, the
        // left half moves yLeft.
        QTest::addColumn<double>("x"); // fraction of the width
        QTest::addColumn<int>("delta");
        QTest::addColumn<bool>("right");
        QTest::addColumn<double>("shift");
        // On a 400-wide span, one notch down (-120) moves both bounds by +20, and one notch up
        // moves them by -20.
        QTest::newRow("right half, down") << 0.75 << -120 << true << 20.0;
        QTest::newRow("right half, up") << 0.75 << 120 << true << -20.0;
        QTest::newRow("left half") << 0.25 << -120 << false << 20.0;
    }
    void wheel()
    {
        QFETCH(double, x);
        QFETCH(int, delta);
        QFETCH(bool, right);
        QFETCH(double, shift);
        RealTimePlot plot(RTP_OVERLAPPED_PLOT, nullptr, true);
        plot.resize(400, 300);
        plot.getPlot()->enableAxis(QwtPlot::yRight);
        plot.getPlot()->setAxisScale(QwtPlot::yRight, -200, 200);
        const QPointF at(x * plot.width(), 150);
        // The event carries only a vertical angle delta, at the pointer's local position.
        QWheelEvent event(at, QPointF(plot.mapToGlobal(at.toPoint())), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&plot, &event);
        const QwtPlot::Axis moved = right ? QwtPlot::yRight : QwtPlot::yLeft;
        const QwtPlot::Axis still = right ? QwtPlot::yLeft : QwtPlot::yRight;
        QCOMPARE(axis(plot, moved), qMakePair(-200 + shift, 200 + shift));
        // The other axis must keep its -200..200 span.
        QCOMPARE(axis(plot, still), qMakePair(-200.0, 200.0));
    }

    // A resize is fitted at the next update, or at once with auto-resize.
    void deferredFit()
    {
        RealTimePlot plot(RTP_VC_PLOT, "Vc");
        plot.resize(500, 300);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        // The first update fits the inner plot to its parent.
        plot.onDataUpdated(0.0);
        const QSize fitted = plot.getPlot()->size();
        QCOMPARE(fitted, plot.getPlot()->parentWidget()->size());

        plot.resize(600, 400);
        // Without auto-resize, a resize leaves the inner plot at its old size until the next
        // update.
        QCOMPARE(plot.getPlot()->size(), fitted);
        plot.onDataUpdated(0.0);
        QCOMPARE(plot.getPlot()->size(), plot.getPlot()->parentWidget()->size());

        plot.setAutoResize(true);
        plot.resize(450, 250);
        // With auto-resize on, the inner plot follows the resize at once.
        QCOMPARE(plot.getPlot()->size(), plot.getPlot()->parentWidget()->size());
    }
};

QTEST_MAIN(TestRealTimePlot)
#include "tst_realtimeplot.moc"
