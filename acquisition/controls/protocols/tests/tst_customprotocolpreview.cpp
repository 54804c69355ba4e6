/*
 * Builds HalvernCustomProtocolPreview objects and inspects the ProtocolPlot they own to check what
 * updateView draws. One test checks the empty plot's units and autoscaling, then that a second
 * update leaves a single line curve that matches the preview's polyline. The other feeds 1500
 * segments and checks that the curve keeps every point.
 */
#include "acquisition/controls/encodings/tests/helper_customwaveform.h"
#include "acquisition/controls/plots/ImprovedCurve.h"
#include "acquisition/controls/plots/ProtocolPlot.h"
#include "acquisition/controls/protocols/HalvernCustomProtocolPreview.h"

#include <QtTest>
#include <qwt_plot_curve.h>

using Preview = HalvernCustomProtocolPreview;
using namespace testing;

class TestCustomProtocolPreview : public QObject
{
    Q_OBJECT
private slots:
    void viewDrawsOneCurve()
    {
        Preview preview("Waveform 1");
        QCOMPARE(preview.parent(), nullptr);
        ProtocolPlot *plot = preview.getPlot();
        QVERIFY(plot);
        QCOMPARE(plot->getXUnit(), QString("[us]"));
        QCOMPARE(plot->getYUnit(), QString("[mV]"));
        QVERIFY(plot->axisAutoScale(QwtPlot::xBottom));
        QVERIFY(plot->axisAutoScale(QwtPlot::yLeft));
        QVERIFY(plot->itemList(QwtPlotItem::Rtti_PlotCurve).isEmpty());

        // Two updates in a row, each with a different view choice, must still end with a single
        // curve on the plot.
        preview.updateView(record(TwoSegments, {20, 500, 1000}), Preview::FullProtocol);
        preview.updateView(record(TwoSegments, {20, 500, 1000}), Preview::Waveform1);
        const QwtPlotItemList curves = plot->itemList(QwtPlotItem::Rtti_PlotCurve);
        QCOMPARE(curves.size(), 1);
        auto *curve = dynamic_cast<ImprovedCurve *>(curves.first());
        QVERIFY(curve);
        QCOMPARE(curve->getCurveType(), ImprovedCurve::LineCurve);
        QCOMPARE(curve->getSize(), 1.0);
        QCOMPARE(curve->dataSize(), size_t(6));
        QCOMPARE(curve->sample(1), QPointF(0, 100));
        QCOMPARE(curve->sample(5), QPointF(3000, 0));
        // The polyline the preview exposes has as many x values as the curve has samples.
        QCOMPARE(preview.getPolyline().x.size(), 6);

        // The plot fits the waveform.
        plot->replot();
        // Autoscaling must stretch the axes over the drawn points: x reaches at least 3000 and y
        // goes down to -50 or below.
        QVERIFY(plot->axisInterval(QwtPlot::xBottom).maxValue() >= 3000);
        QVERIFY(plot->axisInterval(QwtPlot::yLeft).minValue() <= -50);
    }

    // A record with more points than the preview's buffers hold still draws whole.
    void longRecordFitsTheBuffers()
    {
        Preview preview("Waveform");
        Preview::Parameters_t parameters;
        for (int i = 0; i < 1500; ++i)
            parameters.segments.append({i % 7, 1});
        preview.updateView(parameters, Preview::Waveform1);
        const QwtPlotItemList curves = preview.getPlot()->itemList(QwtPlotItem::Rtti_PlotCurve);
        auto *curve = static_cast<QwtPlotCurve *>(curves.first());
        // 1500 segments give 3002 samples, two per segment plus two more; the next-to-last carries
        // the last segment's value, 1499 % 7 = 1, and the last drops back to 0 at the same x of
        // 1500.
        QCOMPARE(curve->dataSize(), size_t(3002));
        QCOMPARE(curve->sample(3001), QPointF(1500, 0));
        QCOMPARE(curve->sample(3000), QPointF(1500, 1499 % 7));
    }
};

QTEST_MAIN(TestCustomProtocolPreview)
#include "tst_customprotocolpreview.moc"
