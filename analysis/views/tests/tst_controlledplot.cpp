/*
 * Tests the ControlledPlot widget: its channel button, its Y-axis zoom and slide buttons, the
 * offset wheel, the cursor slider, the stack of saved Y ranges and how it reacts to preference
 * changes. Helpers in the anonymous namespace find a button by its tooltip and set or read the
 * left Y axis, replotting each time. Most slots build a fresh three-channel current plot from
 * OwnedModels. Each data-driven slot gets its rows from the matching _data function. The
 * preferences slot changes the global PREFERENCES object and puts the old values back at the end.
 */
#include "analysis/views/ControlledPlot.h"
#include "analysis/views/Plot.h"
#include "analysis/views/Preferences.h"
#include "analysis/views/QRightClickButton.h"
#include "common/widgets/DoubleSlider.h"
#include "helper_Models.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <qwt_plot_curve.h>
#include <qwt_plot_marker.h>
#include <qwt_scale_widget.h>
#include <qwt_wheel.h>

namespace {

// Replots first, so the interval that is read includes any scale change the plot's own handlers
// have just made.
QwtInterval yInterval(ControlledPlot &plot)
{
    plot.getPlot()->replot();
    return plot.getPlot()->axisInterval(QwtPlot::yLeft);
}

// Searches every descendant for an exact tooltip match and returns the first one found. It returns
// null when nothing matches, which the voltage test uses to show that a button is absent.
QPushButton *buttonWithTip(ControlledPlot &plot, const QString &tip)
{
    for (QPushButton *b : plot.findChildren<QPushButton *>())
        if (b->toolTip() == tip)
            return b;
    return nullptr;
}

// Replots after setting the scale, so the next button or wheel handler starts from this range.
void setY(ControlledPlot &plot, double lower, double upper)
{
    plot.getPlot()->setAxisScale(QwtPlot::yLeft, lower, upper);
    plot.getPlot()->replot();
}

// A current plot of three channels, filled as the recording view fills it.
struct ThreeChannels
{
    // Channel i gets a model with the values 10*i and 10*i+4, so channel 1 holds 10 and 14.
    // Channels are switched on before the models are added, and the widget is resized before the
    // first repaint. The offsets vector must have at least three entries.
    ThreeChannels(const QVector<float> &offsets = {0, 0, 0}) : plot(true)
    {
        plot.setOnChannels({0, 1, 2});
        for (int i = 0; i < 3; ++i)
            plot.addModel(models.add({float(10 * i), float(10 * i + 4)}, 1000, 0, false, offsets[i]), i);
        plot.resize(800, 400);
        plot.repaint(false);
    }

    // Reads the offset back from the model, where the plot writes its changes.
    float offset(int i) const { return models.list[size_t(i)]->getOffset(); }

    // Members are destroyed in reverse order, so plot goes before the models it draws.
    OwnedModels models;
    ControlledPlot plot;
};

} // namespace

class TestControlledPlot : public QObject
{
    Q_OBJECT

private slots:
    // A right press emits rightClicked at once and never clicked. After the release, a left click
    // emits clicked only and leaves the button up.
    void theRightClickButtonTellsTheButtonsApart()
    {
        QRightClickButton button;
        QSignalSpy clicked(&button, &QPushButton::clicked);
        QSignalSpy right(&button, &QRightClickButton::rightClicked);
        QTest::mousePress(&button, Qt::RightButton);
        QCOMPARE(right.count(), 1);
        QCOMPARE(clicked.count(), 0);
        QTest::mouseRelease(&button, Qt::RightButton);
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(right.count(), 1);
        QVERIFY(!button.isDown());
    }

    // A request of -2 means next, -3 previous and -1 keep, each wrapping around three channels.
    // Any other negative value from channel 2 gives 0. A value of zero or more selects that
    // position.
    void channelSelectionWraps_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("request");
        QTest::addColumn<int>("selected");
        QTest::newRow("next from the last") << 2 << -2 << 0;
        QTest::newRow("previous from the first") << 0 << -3 << 2;
        QTest::newRow("next") << 0 << -2 << 1;
        QTest::newRow("keep") << 1 << -1 << 1;
        QTest::newRow("other negative") << 2 << -7 << 0;
        QTest::newRow("a position") << 0 << 2 << 2;
    }

    // The selection must agree in three places: the plot, its trace plot and the button. The
    // button text counts from one, so channel 2 shows "3".
    void channelSelectionWraps()
    {
        QFETCH(int, from);
        QFETCH(int, request);
        QFETCH(int, selected);
        ThreeChannels f;
        f.plot.chSelect(from);
        f.plot.chSelect(request);
        QCOMPARE(f.plot.getSelectedChannel(), selected);
        QCOMPARE(f.plot.getTracePlot()->getSelectedChannel(), selected);
        QCOMPARE(f.plot.getChannelButton()->text(), QString::number(selected + 1));
    }

    // A left click steps forward from 0 to 1. Each right press steps back, so two presses go 1 → 0
    // → 2, wrapping at the start.
    void theChannelButtonStepsBothWays()
    {
        ThreeChannels f;
        f.plot.chSelect(0);
        QTest::mouseClick(f.plot.getChannelButton(), Qt::LeftButton);
        QCOMPARE(f.plot.getSelectedChannel(), 1);
        QTest::mousePress(f.plot.getChannelButton(), Qt::RightButton);
        QTest::mousePress(f.plot.getChannelButton(), Qt::RightButton);
        QCOMPARE(f.plot.getSelectedChannel(), 2);
    }

    // Every row starts from -40..40, which has width 80 and centre 0. Zooming halves or doubles
    // the span around the centre. Sliding moves the axis by 20, a quarter of the width, so "UP"
    // gives -60..20.
    void yButtonsZoomAndSlide_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<double>("lo");
        QTest::addColumn<double>("hi");
        QTest::newRow("zoom in") << "Zoom Y axis IN" << -20.0 << 20.0;
        QTest::newRow("zoom out") << "Zoom Y axis OUT" << -80.0 << 80.0;
        QTest::newRow("slide up") << "Slide UP on Y axis" << -60.0 << 20.0;
        QTest::newRow("slide down") << "Slide DOWN on Y axis" << -20.0 << 60.0;
    }

    void yButtonsZoomAndSlide()
    {
        QFETCH(QString, button);
        QFETCH(double, lo);
        QFETCH(double, hi);
        ThreeChannels f;
        // The wheel is set to 0, the axis centre, so its later value shows only what the button
        // changed.
        setY(f.plot, -40, 40);
        f.plot.getWheel()->setValue(0);
        const QVector<QPointF> before = [&] {
            QVector<QPointF> p;
            // Records each curve's second sample to show that it does not move when the axis does.
            for (QwtPlotCurve *c : f.plot.getTracePlot()->getCurves())
                p << c->sample(1);
            return p;
        }();
        QPushButton *b = buttonWithTip(f.plot, button);
        QVERIFY(b);
        b->click();
        const QwtInterval y = yInterval(f.plot);
        QCOMPARE(y.minValue(), lo);
        QCOMPARE(y.maxValue(), hi);
        // The wheel follows the new centre: for example, -20 after sliding up.
        QCOMPARE(f.plot.getWheel()->value(), (lo + hi) / 2);
        // The selected channel's offset is the centre of the axis.
        QCOMPARE(double(f.offset(0)), (lo + hi) / 2);
        // The axis moves under the curves, which keep their values.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(f.plot.getTracePlot()->getCurves()[i]->sample(1).y(), before[i].y());
    }

    void theWheelSpansTheAxisWidth_data()
    {
        QTest::addColumn<double>("lo");
        QTest::addColumn<double>("hi");
        QTest::newRow("-40..40") << -40.0 << 40.0;
        // This row has a width of 0.002, which checks the scaling on a range far below one.
        QTest::newRow("tiny") << 1.0 << 1.002;
    }

    void theWheelSpansTheAxisWidth()
    {
        QFETCH(double, lo);
        QFETCH(double, hi);
        ThreeChannels f;
        // Zooming out by half a width each side, then back in, lands on the axis given.
        setY(f.plot, lo + (hi - lo) / 4, hi - (hi - lo) / 4);
        buttonWithTip(f.plot, "Zoom Y axis OUT")->click();
        const double w = hi - lo;
        // The wheel's limits are ±1.5 times the width, scaled by 1e5, which is ±12e6 for a width
        // of 80. They are compared with a relative tolerance because the numbers are large.
        QVERIFY(qAbs(f.plot.getWheel()->maximum() - 1.5 * w * 1e5) < 1e-6 * w * 1e5);
        QVERIFY(qAbs(f.plot.getWheel()->minimum() + 1.5 * w * 1e5) < 1e-6 * w * 1e5);
        // The step is a fiftieth of the width and is not scaled: 1.6 for a width of 80.
        QVERIFY(qAbs(f.plot.getWheel()->singleStep() - w / 50) < 1e-9);
        QVERIFY(qAbs(f.plot.getWheel()->value() - (lo + hi) / 2) < 1e-9);
    }

    void theWheelMovesTheOffsets_data()
    {
        QTest::addColumn<bool>("chained");
        QTest::addColumn<QVector<float>>("offsets");
        // Offsets 0, 1, 6 with channel 1 selected; the wheel turned to 10.
        QTest::newRow("chained") << true << QVector<float>{9, 10, 15};
        QTest::newRow("unchained") << false << QVector<float>{0, 10, 6};
    }

    void theWheelMovesTheOffsets()
    {
        QFETCH(bool, chained);
        QFETCH(QVector<float>, offsets);
        // The first repaint makes the selected offset the axis centre, 0,
        // and keeps the differences.
        ThreeChannels f({1, 2, 7});
        QCOMPARE(f.offset(0), 0.0f);
        QCOMPARE(f.offset(2), 6.0f);
        // Selecting centres the axis on the channel's own offset, which it keeps.
        f.plot.chSelect(1);
        QCOMPARE(f.offset(0), 0.0f);
        QCOMPARE(f.offset(1), 1.0f);
        QCOMPARE(f.offset(2), 6.0f);
        // The axis is centred on channel 1's offset of 1, so the minimum and maximum add up to 2.
        QCOMPARE(yInterval(f.plot).minValue() + yInterval(f.plot).maxValue(), 2.0);
        QPushButton *chain = buttonWithTip(f.plot, "Solid offset shift");
        // Chaining starts on, and one click turns it off.
        QVERIFY(chain->isChecked());
        if (!chained)
            chain->click();
        QCOMPARE(f.plot.isChained(), chained);
        const double before = f.plot.getTracePlot()->getCurves()[0]->sample(0).y();
        const double h = yInterval(f.plot).width() / 2;
        // The signal is emitted directly, without any mouse input, with a value of 10.
        emit f.plot.getWheel()->wheelMoved(10);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(f.offset(i), offsets[i]);
        // The axis follows the wheel; chained, the curves keep their place against it.
        const QwtInterval y = yInterval(f.plot);
        QCOMPARE(y.minValue(), 10 - h);
        QCOMPARE(y.maxValue(), 10 + h);
        const double after = f.plot.getTracePlot()->getCurves()[0]->sample(0).y();
        // Unchained, channel 0's offset stays 0 while the axis moves, so its drawn value comes out
        // 9 higher.
        QCOMPARE(after, chained ? before : before + 9);
        QCOMPARE(f.plot.getTracePlot()->getCurves()[1]->sample(0).y(), 10.0);
    }

    // A push saves the current range, a pop restores the most recent one, and resetY goes back to
    // the oldest one and empties the stack. Trace: after pushing -1..1 and -2..2, a pop gives
    // -2..2. After another push, reset gives -1..1.
    void theYStackRestoresInOrder()
    {
        ThreeChannels f;
        setY(f.plot, -1, 1);
        f.plot.pushYValue();
        setY(f.plot, -2, 2);
        f.plot.pushYValue();
        setY(f.plot, -3, 3);
        QCOMPARE(f.plot.yStackSize(), 2);
        f.plot.popYValue();
        QCOMPARE(yInterval(f.plot), QwtInterval(-2, 2));
        f.plot.pushYValue();
        setY(f.plot, -4, 4);
        f.plot.resetY();
        QCOMPARE(yInterval(f.plot), QwtInterval(-1, 1));
        QCOMPARE(f.plot.yStackSize(), 0);
        // An empty stack changes nothing.
        f.plot.popYValue();
        f.plot.resetY();
        QCOMPARE(yInterval(f.plot), QwtInterval(-1, 1));
    }

    void resetYFitsTheChannels_data()
    {
        QTest::addColumn<bool>("chained");
        QTest::addColumn<double>("lo");
        QTest::addColumn<double>("hi");
        // Channels 0..4, 10..14, 20..24, no offsets.
        QTest::newRow("chained: every channel") << true << -2.4 << 26.4;
        QTest::newRow("unchained: the selected one") << false << -0.4 << 4.4;
    }

    void resetYFitsTheChannels()
    {
        QFETCH(bool, chained);
        QFETCH(double, lo);
        QFETCH(double, hi);
        ThreeChannels f;
        if (!chained)
            buttonWithTip(f.plot, "Solid offset shift")->click();
        // Starts far from any fit, so the result can only come from the reset.
        setY(f.plot, -1000, 1000);
        buttonWithTip(f.plot, "Reset Y offset")->click();
        const QwtInterval y = yInterval(f.plot);
        // A tolerance replaces exact comparison because the margins are computed values. On
        // failure, the message prints the range that was found.
        QVERIFY2(qAbs(y.minValue() - lo) < 1e-9 && qAbs(y.maxValue() - hi) < 1e-9,
                 qPrintable(QString("%1 .. %2").arg(y.minValue()).arg(y.maxValue())));
        // Reset moves only the axis, so channel 2's value 24 stays as it was.
        QCOMPARE(f.plot.getTracePlot()->getCurves()[2]->sample(1).y(), 24.0);
    }

    void theCursorSliderMovesTheLines()
    {
        ThreeChannels f;
        // The spy attaches after construction, so only signals from the repaint below are counted.
        QSignalSpy moved(&f.plot, &ControlledPlot::onCursorsValueChanged);
        // After the first range both handles sit at the ends of the window.
        QCOMPARE(f.plot.getCursorMin(), 0.0);
        QCOMPARE(f.plot.getCursorMax(), 0.002);
        QCOMPARE(f.plot.getFirstCursorValue(), 0.0);
        QVERIFY(qAbs(f.plot.getSecondCursorValue() - 0.002) < 1e-12);
        f.plot.repaint(false);
        QVERIFY(moved.count() >= 1);
        const QList<QVariant> last = moved.last();
        // The signal's first argument carries the first cursor value.
        QCOMPARE(last[0].toDouble(), f.plot.getFirstCursorValue());
        QCOMPARE(f.plot.getTracePlot()->getCursorMarker(SecondCursor)->xValue(), f.plot.getSecondCursorValue());

        QSignalSpy saved(&f.plot, &ControlledPlot::saveSlidersPosition);
        buttonWithTip(f.plot, "Saves the cursors position")->click();
        QCOMPARE(saved.count(), 1);
        // The second argument of saveSlidersPosition is the second cursor value.
        QCOMPARE(saved.first()[1].toDouble(), f.plot.getSecondCursorValue());
    }

    void aPreferenceSetterRecoloursEveryView()
    {
        // Uses two separate views to show that one setter reaches every view, including one with a
        // different channel selected.
        ThreeChannels first, second;
        second.plot.chSelect(2);
        const QColor saved0 = PREFERENCES->getChannelColor(0), saved2 = PREFERENCES->getChannelColor(2);
        const QColor cursor = PREFERENCES->getCursorColor();
        const float thickness = PREFERENCES->getMainThickness();
        PREFERENCES->setChannelColor(0, QColor(10, 20, 30));
        PREFERENCES->setChannelColor(2, QColor(40, 50, 60));
        PREFERENCES->setCursorColor(QColor(70, 80, 90));
        PREFERENCES->setMainThickness(2.5f);
        // Each new colour, the cursor colour and the line thickness must reach the curves and
        // markers of both views.
        for (ThreeChannels *f : {&first, &second}) {
            const QList<QwtPlotCurve *> curves = f->plot.getTracePlot()->getCurves();
            QCOMPARE(curves[0]->pen().color(), QColor(10, 20, 30));
            QCOMPARE(curves[2]->pen().color(), QColor(40, 50, 60));
            QCOMPARE(curves[1]->pen().widthF(), 2.5);
            QCOMPARE(f->plot.getTracePlot()->getCursorMarker(FirstCursor)->linePen().color(), QColor(70, 80, 90));
        }
        // The selected channel's colour marks its button and axis.
        QVERIFY(first.plot.getChannelButton()->styleSheet().contains("#0a141e"));
        QVERIFY(second.plot.getChannelButton()->styleSheet().contains("#28323c"));
        QCOMPARE(second.plot.getPlot()->axisWidget(QwtPlot::yLeft)->palette().color(QPalette::WindowText),
                 QColor(40, 50, 60));
        // Puts the global preferences back for later slots. This runs only if every check above
        // passed, because a failed QCOMPARE leaves the slot at once.
        PREFERENCES->setChannelColor(0, saved0);
        PREFERENCES->setChannelColor(2, saved2);
        PREFERENCES->setCursorColor(cursor);
        PREFERENCES->setMainThickness(thickness);
    }

    void theAxisTitlesNameTheUnit()
    {
        ThreeChannels f;
        QCOMPARE(f.plot.getPlot()->axisTitle(QwtPlot::yLeft).text(), QString("I [pA]"));
        QCOMPARE(f.plot.getPlot()->axisTitle(QwtPlot::xBottom).text(), QString("time [s]"));
        QCOMPARE(f.plot.getPlot()->axisTitle(QwtPlot::yLeft).font().family(), QString("Verdana"));
        OwnedModels m;
        // The constructor flag picks the kind of plot: false builds one that, with a model flagged
        // true, is titled in millivolts.
        ControlledPlot voltage(false);
        voltage.addModel(m.add({1, 2}, 1000, 0, true), 0);
        QCOMPARE(voltage.getPlot()->axisTitle(QwtPlot::yLeft).text(), QString("Vc [mV]"));
    }

    // The buttons' pictures are read once for the run: the next view's
    // buttons show the pictures the first one read.
    void theButtonPicturesAreReadOnce()
    {
        // Equal cache keys mean both views hold the same icon data rather than two separate reads.
        ControlledPlot first(true), second(true);
        const QStringList tips{"Solid offset shift", "Zoom Y axis IN", "Zoom Y axis OUT", "Slide UP on Y axis",
                               "Slide DOWN on Y axis", "Reset Y offset", "Lock/unlock distance between cursors",
                               "Saves the cursors position"};
        for (const QString &tip : tips) {
            QPushButton *a = buttonWithTip(first, tip), *b = buttonWithTip(second, tip);
            QVERIFY2(a && b, qPrintable(tip));
            QVERIFY(!a->icon().isNull());
            QVERIFY2(a->icon().cacheKey() == b->icon().cacheKey(), qPrintable(tip + " read twice"));
        }
    }

    // The window is shown and exposed first, because isVisible is false for any widget whose
    // window is hidden.
    void theVoltagePlotHasNoChannelControls()
    {
        ControlledPlot voltage(false);
        voltage.resize(600, 300);
        voltage.show();
        QVERIFY(QTest::qWaitForWindowExposed(&voltage));
        QCOMPARE(voltage.getCursorSlider(), nullptr);
        QVERIFY(!voltage.getChannelButton()->isVisible());
        QVERIFY(!buttonWithTip(voltage, "Solid offset shift")->isVisible());
        QCOMPARE(buttonWithTip(voltage, "Saves the cursors position"), nullptr);
        for (QLabel *label : voltage.findChildren<QLabel *>())
            QVERIFY(label->text() != "Ch." || !label->isVisible());
        int gaps = 0;
        // Counts only plain QWidget spacers, not subclasses, that are visible and fixed at 20
        // pixels wide. Exactly one must remain.
        for (QWidget *w : voltage.findChildren<QWidget *>())
            if (w->metaObject() == &QWidget::staticMetaObject && w->isVisible() && w->minimumWidth() == 20 &&
                w->maximumWidth() == 20)
                ++gaps;
        QCOMPARE(gaps, 1);

        // The current plot is the counterpart: it has all the channel and cursor controls that the
        // voltage plot lacks.
        ControlledPlot current(true);
        current.resize(600, 300);
        current.show();
        QVERIFY(QTest::qWaitForWindowExposed(&current));
        QVERIFY(current.getChannelButton()->isVisible());
        QVERIFY(buttonWithTip(current, "Solid offset shift")->isVisible());
        QVERIFY(current.getCursorSlider()->isVisible());
        QVERIFY(buttonWithTip(current, "Lock/unlock distance between cursors")->isCheckable());
    }

    void aRightClickOnTheCanvasAsksForARevert()
    {
        ThreeChannels f;
        f.plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.plot));
        QSignalSpy revert(&f.plot, &ControlledPlot::onXRevert);
        QWidget *canvas = f.plot.getPlot()->canvas();
        // A right click at the canvas centre emits onXRevert once. A left click must not emit it
        // again.
        QTest::mouseClick(canvas, Qt::RightButton, Qt::NoModifier, canvas->rect().center());
        QCOMPARE(revert.count(), 1);
        QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, canvas->rect().center());
        QCOMPARE(revert.count(), 1);
    }
};

// QTEST_MAIN creates the application and runs the slots in the order they are declared, each _data
// function before its test. The moc include is needed because the Q_OBJECT class is defined in
// this file.
QTEST_MAIN(TestControlledPlot)
#include "tst_controlledplot.moc"
