/*
 * Checks Plot on PlotModels kept apart in OwnedModels. It covers curves drawn against the selected
 * channel's offset, their names and colours, x values spread over a model's window, a y scale
 * covering the curves as drawn, cursor placement and labels, legend toggling, reset, recolouring
 * on a preference change, and trace covers worked out ahead of a drawing. The arguments to
 * OwnedModels::add read here as values, frequency, start sample, voltage flag and offset. Several
 * cases show the plot and compare grabbed canvas pixels.
 */
#include "analysis/views/Plot.h"
#include "analysis/views/Preferences.h"
#include "helper_CanvasDraws.h"
#include "helper_Models.h"

#include <QtTest>
#include <cmath>
#include <qwt_legend.h>
#include <qwt_legend_label.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_marker.h>

namespace {

// Copies the curve's samples so single points can be checked.
QVector<QPointF> points(const QwtPlotCurve *curve)
{
    QVector<QPointF> out;
    for (size_t i = 0; i < curve->dataSize(); ++i)
        out << curve->sample(int(i));
    return out;
}

// Gives null unless the item has exactly one legend widget.
QwtLegendLabel *legendLabel(Plot &plot, QwtPlotItem *item)
{
    const QList<QWidget *> widgets = plot.getLegend()->legendWidgets(plot.itemToInfo(item));
    return widgets.size() == 1 ? qobject_cast<QwtLegendLabel *>(widgets.first()) : nullptr;
}

// Ten thousand values of a wave with a fast ripple, a different one for each k.
QVector<float> denseWave(int k)
{
    QVector<float> values;
    for (int i = 0; i < 10000; ++i)
        values << float(std::sin(i * (k + 1) / 300.0) * 10 + std::sin(i * 2.7) * (k + 2));
    return values;
}

// The replot is needed so that autoscaling has updated the axis before it is read.
QwtInterval yInterval(Plot &plot)
{
    plot.replot();
    return plot.axisInterval(QwtPlot::yLeft);
}

} // namespace

class TestPlot : public QObject
{
    Q_OBJECT

private slots:
    void curvesAreDrawnAgainstTheSelectedOffset()
    {
        OwnedModels m;
        Plot plot;
        plot.setOnChannels({1, 2});
        // add's last argument is the model's offset. A point is drawn at value minus its own
        // offset plus the selected channel's offset, so with channel 0 (offset 0) selected, 10 at
        // offset 5 is drawn at 5.
        plot.addModel(m.add({1, 2, 3}, 1000, 0, false, 0), 0);
        plot.addModel(m.add({10, 20, 30}, 1000, 0, false, 5), 1);
        QCOMPARE(plot.getCurves().size(), 2);
        QCOMPARE(points(plot.getCurves()[0])[2].y(), 3.0);
        QCOMPARE(points(plot.getCurves()[1])[0].y(), 5.0);
        QCOMPARE(points(plot.getCurves()[1])[2].y(), 25.0);

        // With channel 1 (offset 5) selected, the first curve's 1 is drawn at 1 - 0 + 5 = 6, and
        // the second curve's 20 at 20 - 5 + 5 = 20.
        plot.setSelectedChannel(1);
        plot.refreshPlot();
        QCOMPARE(points(plot.getCurves()[0])[0].y(), 6.0);
        QCOMPARE(points(plot.getCurves()[1])[1].y(), 20.0);
    }

    void curvesAreNamedAndColouredByChannel()
    {
        OwnedModels m;
        Plot plot;
        // Names follow this on-channel list (Ch1, Ch3), while the colour follows the index given
        // to addModel: the second curve takes channel colour 1.
        plot.setOnChannels({1, 3});
        plot.addModel(m.add({1}), 0);
        plot.addModel(m.add({1}), 1);
        Plot voltage;
        voltage.addModel(m.add({1}, 1000, 0, true), 0);
        QCOMPARE(plot.getCurves()[0]->title().text(), QString("Ch1"));
        QCOMPARE(plot.getCurves()[1]->title().text(), QString("Ch3"));
        QCOMPARE(voltage.getCurves()[0]->title().text(), QString("Vc"));
        QCOMPARE(plot.getCurves()[1]->pen().color(), PREFERENCES->getChannelColor(1));
        QCOMPARE(voltage.getCurves()[0]->pen().color(), PREFERENCES->getVoltageColor());
        QCOMPARE(plot.getCurves()[0]->pen().widthF(), double(PREFERENCES->getMainThickness()));
        QVERIFY(plot.getCurves()[0]->testRenderHint(QwtPlotItem::RenderAntialiased));
    }

    // Value i stands at start/frequency + i·(end - start)/(frequency·count). For the first row
    // that is 0.5 s plus 1 ms per value, ending at 0.503 s. In the min/max row there are 10 values
    // over 25 samples, 2.5 ms apart.
    void valuesSpreadOverTheWindow_data()
    {
        QTest::addColumn<double>("frequency");
        QTest::addColumn<long long>("start");
        QTest::addColumn<int>("count");
        QTest::addColumn<long long>("end");
        QTest::newRow("one value per sample") << 1000.0 << 500LL << 4 << 504LL;
        // A decimated window: two values per group of samples.
        QTest::newRow("min/max pairs") << 1000.0 << 0LL << 10 << 25LL;
        // Ten hours at 100 kHz puts values 10 µs apart on top of 36000 s, and they must still grow
        // strictly.
        QTest::newRow("ten hours in") << 100000.0 << 3600000000LL << 1000 << 3600001000LL;
    }

    void valuesSpreadOverTheWindow()
    {
        QFETCH(double, frequency);
        QFETCH(long long, start);
        QFETCH(int, count);
        QFETCH(long long, end);
        OwnedModels m;
        QVector<float> values(count);
        for (int i = 0; i < count; ++i)
            values[i] = float(i % 7);
        PlotModel *model = m.add(values, frequency, start);
        model->setXAxis(start, end);
        Plot plot;
        plot.addModel(model, 0);
        const QVector<QPointF> p = points(plot.getCurves()[0]);
        QCOMPARE(p.size(), count);
        const double t0 = start / frequency, span = (end - start) / frequency;
        QCOMPARE(p.first().x(), t0);
        QVERIFY(qAbs(p.last().x() - (t0 + (count - 1) * span / count)) < 1e-9);
        for (int i = 1; i < count; ++i)
            QVERIFY2(p[i].x() > p[i - 1].x(), qPrintable(QString("x %1 does not grow").arg(i)));
        plot.replot();
        QCOMPARE(plot.axisInterval(QwtPlot::xBottom).minValue(), t0);
        // The axis ends at the window's end (end/frequency), one step past the last value's time.
        QCOMPARE(plot.axisInterval(QwtPlot::xBottom).maxValue(), end / frequency);
    }

    void yScaleCoversTheCurvesAsDrawn_data()
    {
        QTest::addColumn<bool>("allChannels");
        QTest::addColumn<QVector<float>>("selected");
        QTest::addColumn<QVector<float>>("other");
        QTest::addColumn<double>("lo");
        QTest::addColumn<double>("hi");
        // Selected offset 2, the other channel 10..20 at offset 0: drawn at 12..22.
        QTest::newRow("all channels") << true << QVector<float>{14, 16} << QVector<float>{10, 20} << 11.0 << 23.0;
        QTest::newRow("selected only") << false << QVector<float>{14, 16} << QVector<float>{10, 20} << 13.8 << 16.2;
        // Flat: the other channel, 5 at offset 0, is drawn at 7 too.
        QTest::newRow("flat window") << true << QVector<float>{7, 7} << QVector<float>{5, 5} << 6.0 << 8.0;
    }

    void yScaleCoversTheCurvesAsDrawn()
    {
        QFETCH(bool, allChannels);
        QFETCH(QVector<float>, selected);
        QFETCH(QVector<float>, other);
        QFETCH(double, lo);
        QFETCH(double, hi);
        OwnedModels m;
        Plot plot;
        plot.addModel(m.add(selected, 1000, 0, false, 2), 0);
        plot.addModel(m.add(other), 1);
        plot.resetYScale(allChannels);
        const QwtInterval y = yInterval(plot);
        QVERIFY2(qAbs(y.minValue() - lo) < 1e-9 && qAbs(y.maxValue() - hi) < 1e-9,
                 qPrintable(QString("%1 .. %2").arg(y.minValue()).arg(y.maxValue())));
    }
    void cursorLabelSitsAwayFromTheCentre_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("alignment");
        // The bottom axis runs from 0 to 10 s.
        QTest::newRow("left half") << 2.5 << "2.5" << int(Qt::AlignRight | Qt::AlignTop);
        QTest::newRow("exact centre") << 5.0 << "5" << int(Qt::AlignLeft | Qt::AlignTop);
        QTest::newRow("right half") << 7.123456789 << "7.12346" << int(Qt::AlignLeft | Qt::AlignTop);
        QTest::newRow("small") << 0.000012345678 << "1.23457e-05" << int(Qt::AlignRight | Qt::AlignTop);
    }

    void cursorLabelSitsAwayFromTheCentre()
    {
        QFETCH(double, x);
        QFETCH(QString, label);
        QFETCH(int, alignment);
        OwnedModels m;
        Plot plot;
        // Ten thousand samples give the 0 to 10 s axis the rows assume.
        plot.addModel(m.add(QVector<float>(10000, 1.0f)), 0);
        plot.replot();
        plot.setCursorPosition(SecondCursor, x);
        const QwtPlotMarker *cursor = plot.getCursorMarker(SecondCursor);
        QCOMPARE(cursor->xValue(), x);
        QCOMPARE(cursor->label().text(), label);
        QCOMPARE(int(cursor->labelAlignment()), alignment);
        QCOMPARE(cursor->lineStyle(), QwtPlotMarker::VLine);
        QCOMPARE(cursor->linePen().color(), PREFERENCES->getCursorColor());
        QCOMPARE(cursor->linePen().widthF(), 2.0);
    }

    // A cursor outside the time axis keeps its place and its label, and is drawn
    // dashed at the edge it lies beyond; on the axis it is a solid line at its
    // place, and on the edge sample past the axis a solid line on that edge.
    void aCursorOutsideTheAxisStandsAtItsEdge_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("samples");
        // The bottom axis runs from 0 to 10 s.
        QTest::newRow("before") << -3.25 << -1 << 10000;
        QTest::newRow("after") << 12.5 << 1 << 10000;
        QTest::newRow("on the axis") << 6.0 << 0 << 10000;
        QTest::newRow("on its end") << 10.0 << 0 << 10000;
        // Ten samples from 0 to 10 ms, each some 50 px wide: half a sample past the axis.
        QTest::newRow("on the edge sample, past the axis") << 0.0105 << 0 << 10;
    }
    void aCursorOutsideTheAxisStandsAtItsEdge()
    {
        QFETCH(double, x);
        QFETCH(int, side);
        QFETCH(int, samples);
        OwnedModels m;
        Plot plot;
        plot.addModel(m.add(QVector<float>(samples, 1.0f)), 0);
        // Without the grid its lines cannot pass for ink; deleting an item detaches it.
        for (QwtPlotItem *item : plot.itemList(QwtPlotItem::Rtti_PlotGrid))
            delete item;
        // Hiding the first cursor keeps its line out of the pixel count.
        plot.getCursorMarker(FirstCursor)->hide();
        plot.resize(600, 300);
        plot.show();
        // Grabbing before the window is exposed could give a canvas that was never drawn.
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        plot.replot();
        plot.setCursorPosition(SecondCursor, x);
        plot.replot();
        QCOMPARE(plot.cursorSide(SecondCursor), side);
        QCOMPARE(plot.getCursorMarker(SecondCursor)->xValue(), x);
        QCOMPARE(plot.getCursorMarker(SecondCursor)->label().text(), QString::number(x, 'g', 6));

        const QImage image = plot.canvas()->grab().toImage();
        const QwtScaleMap map = plot.canvasMap(QwtPlot::xBottom);
        const QwtInterval axis = plot.axisInterval(QwtPlot::xBottom);
        // The expected pixel is the canvas map's left end before the axis, its right end after it,
        // and otherwise x mapped to pixels.
        const double at = x < axis.minValue() ? map.p1() : x > axis.maxValue() ? map.p2() : map.transform(x);
        // Pixels of the cursor's colour per column around where the line should
        // stand (the trace's do not count): the fullest column holds the line.
        const QColor ink0 = PREFERENCES->getCursorColor();
        // A pixel counts as the cursor's colour when its three channel differences add up to less
        // than 120.
        auto isInk = [&](QRgb p) {
            return std::abs(qRed(p) - ink0.red()) + std::abs(qGreen(p) - ink0.green()) +
                       std::abs(qBlue(p) - ink0.blue()) < 120;
        };
        int ink = 0, column = -1;
        // Of the columns within 4 px of the expected one, the one with the most ink is taken as
        // the line.
        for (int c = std::max(0, int(at) - 4); c <= std::min(image.width() - 1, int(at) + 4); ++c) {
            int n = 0;
            for (int r = 0; r < image.height(); ++r)
                n += isInk(image.pixel(c, r));
            if (n > ink)
                ink = n, column = c;
        }
        const double share = double(ink) / image.height();
        const QString seen = QString("column %1 for %2 of %3 px: %4 of its height in the cursor's colour")
                                 .arg(column).arg(at).arg(image.width()).arg(share);
        QVERIFY2(column >= 0 && std::fabs(column - at) <= 2, qPrintable(seen));
        // A solid line fills more than 90 % of the height; a dashed one fills between 40 % and 70
        // %.
        if (side == 0)
            QVERIFY2(share > 0.9, qPrintable(seen));
        else
            QVERIFY2(share > 0.4 && share < 0.7, qPrintable(seen));
    }

    void aHiddenChannelStaysHidden()
    {
        OwnedModels m;
        Plot plot;
        plot.addModel(m.add({1, 2}), 0);
        plot.addModel(m.add({3, 4}), 1);
        QwtPlotCurve *second = plot.getCurves()[1];
        QVERIFY(legendLabel(plot, second));
        QVERIFY(legendLabel(plot, second)->isChecked());

        // A click on the legend item switches the curve off.
        emit plot.getLegend()->checked(plot.itemToInfo(second), false, 0);
        QVERIFY(!second->isVisible());
        QVERIFY(!m.list[1]->isVisible());
        // Refreshes must not show the curve again or re-check its legend item.
        for (int i = 0; i < 3; ++i)
            plot.refreshPlot();
        QVERIFY(!second->isVisible());
        QVERIFY(!legendLabel(plot, second)->isChecked());
        QVERIFY(plot.getCurves()[0]->isVisible());

        // A model hidden before its curve exists starts hidden.
        Plot other;
        // A model hidden before addModel gives a curve that starts hidden, with its legend item
        // unchecked.
        PlotModel *hidden = m.add({1});
        hidden->setVisible(false);
        other.addModel(hidden, 0);
        QVERIFY(!other.getCurves()[0]->isVisible());
        QVERIFY(!legendLabel(other, other.getCurves()[0])->isChecked());
    }

    void resetForgetsTheModelsWithoutFreeingThem()
    {
        OwnedModels m;
        Plot plot;
        plot.addModel(m.add({1, 2}), 0);
        plot.reset();
        // A second reset on an empty plot must be harmless.
        plot.reset();
        QVERIFY(plot.getAllModels().isEmpty());
        QCOMPARE(plot.getModel(0), nullptr);
        // The models are still the owner's to use (the address sanitizer would see a freed one).
        *m.list[0] << 3;
        QCOMPARE(m.list[0]->getValuesCount(), 3);
        plot.refreshPlot();
        QCOMPARE(plot.getCurves().size(), 1);
    }

    void aPreferenceChangeRecoloursEveryPlot()
    {
        OwnedModels m;
        Plot first, second;
        first.addModel(m.add({1}), 0);
        second.addModel(m.add({1}), 0);
        // PREFERENCES is shared by every plot, so each plot is connected to it and both must
        // change colour.
        connect(PREFERENCES, &Preferences::onPreferencesChanged, &first, &Plot::onPreferencesChanged);
        connect(PREFERENCES, &Preferences::onPreferencesChanged, &second, &Plot::onPreferencesChanged);
        const QColor channel = PREFERENCES->getChannelColor(0), cursor = PREFERENCES->getCursorColor();
        PREFERENCES->setChannelColor(0, QColor(1, 2, 3));
        PREFERENCES->setCursorColor(QColor(4, 5, 6));
        for (Plot *plot : {&first, &second}) {
            QCOMPARE(plot->getCurves()[0]->pen().color(), QColor(1, 2, 3));
            QCOMPARE(plot->getCursorMarker(FirstCursor)->linePen().color(), QColor(4, 5, 6));
        }
        // The original colours are put back so later cases see the defaults.
        PREFERENCES->setChannelColor(0, channel);
        PREFERENCES->setCursorColor(cursor);
    }

    // The traces' covers worked out ahead of a drawing (here in two parts)
    // draw what the drawing would; a change made after them draws the change.
    void coversWorkedOutAheadDrawTheWindowAsItIs_data()
    {
        QTest::addColumn<QString>("between");
        QTest::newRow("nothing") << QString();
        QTest::newRow("a thicker pen") << QString("pen");
        QTest::newRow("another window") << QString("window");
        QTest::newRow("another y range") << QString("y");
    }
    void coversWorkedOutAheadDrawTheWindowAsItIs()
    {
        QFETCH(QString, between);
        // Each call builds a fresh plot from the same waves, so the two images differ only in
        // whether the covers were worked out ahead.
        auto draw = [&](bool ahead) {
            OwnedModels m;
            Plot plot;
            for (int k = 0; k < 3; ++k)
                plot.addModel(m.add(denseWave(k)), k);
            plot.resize(900, 400);
            plot.show();
            plot.resetYScale(true);
            plot.replot();
            // Processing events lets the show and resize settle before covers are worked out for
            // that size.
            QCoreApplication::processEvents();
            if (ahead) {
                // The covers are worked out in two calls, as the case's comment says, before any
                // change is made.
                plot.prepareTraces(0, 1);
                plot.prepareTraces(1, 2);
            }
            if (between == "pen") {
                plot.getCurves()[1]->setPen(QPen(Qt::red, 3));
            } else if (between == "window") {
                // Changing the window's values needs refreshPlot before the curve shows them;
                // covers worked out earlier must then not be drawn.
                m.list[2]->setValues(new std::vector<float>(size_t(10000), 4.0f));
                plot.refreshPlot();
            } else if (between == "y") {
                // A new y range changes where every point lands, so the covers worked out for the
                // old range must not be used.
                plot.setAxisScale(QwtPlot::yLeft, -5, 5);
            }
            plot.replot();
            return plot.canvas()->grab().toImage();
        };
        QCOMPARE(draw(true), draw(false));
    }

    // A canvas drawn ahead (a new window being shown) shows at its next paint
    // the picture it drew, without drawing its traces again.
    void aCanvasDrawnAheadOnlyShowsItsPicture()
    {
        OwnedModels m;
        Plot ahead, plain;
        // Both plots get the same waves, size and scale, so their canvases should match pixel for
        // pixel.
        for (Plot *plot : {&ahead, &plain}) {
            for (int k = 0; k < 3; ++k)
                plot->addModel(m.add(denseWave(k)), k);
            plot->resize(900, 400);
            plot->resetYScale(true);
            plot->show();
            QVERIFY(QTest::qWaitForWindowExposed(plot));
        }
        ahead.replot();
        ahead.drawAhead();
        // Watching starts only after drawAhead, so any trace drawing it records would come from
        // the later paint.
        CanvasDraws draws;
        draws.watch(&ahead);
        // The canvas must be painted at least once, with no trace drawing recorded during that
        // paint.
        QTRY_VERIFY(draws.paints > 0);
        QVERIFY(draws.draws.isEmpty());
        plain.replot();
        QCOMPARE(ahead.canvas()->grab().toImage(), plain.canvas()->grab().toImage());
    }

    void aDraggedRectangleIsAnnounced()
    {
        Plot plot;
        QSignalSpy zoom(&plot, &Plot::onRectZoom);
        // rectZoom must emit onRectZoom exactly once, with the same rectangle.
        plot.rectZoom(QRectF(1, 2, 3, 4));
        QCOMPARE(zoom.count(), 1);
        QCOMPARE(zoom.first().first().toRectF(), QRectF(1, 2, 3, 4));
    }
};

QTEST_MAIN(TestPlot)
#include "tst_plot.moc"
