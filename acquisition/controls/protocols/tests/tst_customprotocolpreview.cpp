#include "acquisition/controls/plots/ImprovedCurve.h"
#include "acquisition/controls/plots/ProtocolPlot.h"
#include "acquisition/controls/protocols/HalvernCustomProtocolPreview.h"

#include <QtTest>
#include <qwt_plot_curve.h>

#include <algorithm>

using Preview = HalvernCustomProtocolPreview;

namespace {
// Segments as voltage, duration pairs; pulses as voltage, wait time, duration triples.
Preview::Parameters_t record(const QVector<int> &segments, const QVector<int> &pulses)
{
    Preview::Parameters_t parameters;
    for (int i = 0; i + 1 < segments.size(); i += 2)
        parameters.segments.append({segments[i], segments[i + 1]});
    for (int i = 0; i + 2 < pulses.size(); i += 3)
        parameters.pulses.append({pulses[i], pulses[i + 1], pulses[i + 2]});
    return parameters;
}

const QVector<int> TwoSegments{100, 1000, -50, 2000};
}

class TestCustomProtocolPreview : public QObject
{
    Q_OBJECT
private slots:
    void polyline_data()
    {
        QTest::addColumn<QVector<int>>("segments");
        QTest::addColumn<QVector<int>>("pulses");
        QTest::addColumn<int>("idx");
        QTest::addColumn<QVector<double>>("x");
        QTest::addColumn<QVector<double>>("y");

        const QVector<double> stairX{0, 0, 1000, 1000, 3000, 3000};
        const QVector<double> stairY{0, 100, 100, -50, -50, 0};
        const QVector<int> onePulse{20, 500, 1000};
        const QVector<double> pulseX{0, 500, 500, 1500, 1500, 3000};
        const QVector<double> pulseY{0, 0, 20, 20, 0, 0};
        const QVector<double> fullX{0, 0, 500, 500, 1000, 1000, 1500, 1500, 3000, 3000};
        const QVector<double> fullY{0, 100, 100, 120, 120, -30, -30, -50, -50, 0};

        QTest::newRow("staircase") << TwoSegments << onePulse << 0 << stairX << stairY;
        QTest::newRow("zero line") << TwoSegments << QVector<int>{} << 1 << QVector<double>{0, 3000}
                                   << QVector<double>{0, 0};
        QTest::newRow("switched-off pulses only") << TwoSegments << QVector<int>{20, 0, 1000} << 1
                                                  << QVector<double>{0, 3000} << QVector<double>{0, 0};
        QTest::newRow("pulse alone") << TwoSegments << onePulse << 1 << pulseX << pulseY;
        QTest::newRow("pulse on the staircase") << TwoSegments << onePulse << 2 << fullX << fullY;
        QTest::newRow("pulse starting on a step")
            << TwoSegments << QVector<int>{20, 1000, 1000} << 2
            << QVector<double>{0, 0, 1000, 1000, 2000, 2000, 3000, 3000}
            << QVector<double>{0, 100, 100, -30, -30, -50, -50, 0};
        QTest::newRow("pulse ending at the end, alone")
            << TwoSegments << QVector<int>{20, 2000, 1000} << 1 << QVector<double>{0, 2000, 2000, 3000}
            << QVector<double>{0, 0, 20, 20};
        QTest::newRow("pulse ending at the end, on the staircase")
            << TwoSegments << QVector<int>{20, 2000, 1000} << 2
            << QVector<double>{0, 0, 1000, 1000, 2000, 2000, 3000, 3000}
            << QVector<double>{0, 100, 100, -50, -50, -30, -30, 0};
        QTest::newRow("two pulses")
            << TwoSegments << QVector<int>{20, 500, 1000, 10, 500, 500} << 1
            << QVector<double>{0, 500, 500, 1500, 1500, 2000, 2000, 2500, 2500, 3000}
            << QVector<double>{0, 0, 20, 20, 0, 0, 10, 10, 0, 0};
        QTest::newRow("empty segment and switched-off pulse leave no trace")
            << QVector<int>{100, 1000, 70, 0, -50, 2000} << QVector<int>{999, 0, 500, 20, 500, 1000} << 2
            << fullX << fullY;
        QTest::newRow("no segments") << QVector<int>{} << QVector<int>{} << 0 << QVector<double>{0, 0}
                                     << QVector<double>{0, 0};
        QTest::newRow("no segments, full") << QVector<int>{} << onePulse << 2 << QVector<double>{0, 0}
                                           << QVector<double>{0, 0};

        // Pulses running past the end of waveform 1 stop being added.
        QTest::newRow("overrunning pulse dropped, alone")
            << TwoSegments << QVector<int>{20, 500, 1000, 30, 1000, 600, 5, 10, 10} << 1 << pulseX << pulseY;
        QTest::newRow("overrunning pulse dropped, full")
            << TwoSegments << QVector<int>{20, 500, 1000, 30, 1000, 600} << 2 << fullX << fullY;
        QTest::newRow("pulse after the end dropped")
            << TwoSegments << QVector<int>{30, 5000, 10} << 2 << stairX << stairY;
        QTest::newRow("pulse one microsecond too long")
            << TwoSegments << QVector<int>{20, 2000, 1001} << 1 << QVector<double>{0, 3000}
            << QVector<double>{0, 0};
    }
    void polyline()
    {
        QFETCH(QVector<int>, segments);
        QFETCH(QVector<int>, pulses);
        QFETCH(int, idx);
        QFETCH(QVector<double>, x);
        QFETCH(QVector<double>, y);
        const Preview::Polyline line =
            Preview::buildPolyline(record(segments, pulses), Preview::WaveformIdx_t(idx));
        QCOMPARE(line.x, x);
        QCOMPARE(line.y, y);
    }

    // The most points the editors can ask for: 8 segments and 20 pulses.
    void largestEditorRecord()
    {
        Preview::Parameters_t parameters;
        for (int i = 0; i < 8; ++i)
            parameters.segments.append({10 * i, 10000000});
        for (int i = 0; i < 20; ++i)
            parameters.pulses.append({5, 1000, 1000});
        const Preview::Polyline line = Preview::buildPolyline(parameters, Preview::FullProtocol);
        QCOMPARE(line.x.size(), 2 + 2 * 8 + 4 * 20);
        QCOMPARE(line.x.size(), line.y.size());
        QVERIFY(std::is_sorted(line.x.cbegin(), line.x.cend()));
        QCOMPARE(line.x.last(), 80000000.0);
    }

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
        QCOMPARE(preview.getPolyline().x.size(), 6);

        // The plot fits the waveform.
        plot->replot();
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
        QCOMPARE(curve->dataSize(), size_t(3002));
        QCOMPARE(curve->sample(3001), QPointF(1500, 0));
        QCOMPARE(curve->sample(3000), QPointF(1500, 1499 % 7));
    }
};

QTEST_MAIN(TestCustomProtocolPreview)
#include "tst_customprotocolpreview.moc"
