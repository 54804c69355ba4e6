// The I/V window: a trace per plateau kept per channel, the bars and body
// from the rings, the fit's texts per range unit, the ROI zoom, the window
// of saved points, and a staircase recording end to end.
#include "analysis/files/MultiFileReader.h"
#include "analysis/files/tests/RecordingFixture.h"
#include "analysis/files/tests/helper_fakereader.h"
#include "analysis/offline/iv/IVGraphView.h"
#include "analysis/offline/tests/helper_Views.h"
#include "common/analysis/AnalysisPlot.h"
#include "common/analysis/IvAnalysis.h"
#include "common/widgets/LabelWithImage.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <qwt_plot_curve.h>
#include <qwt_plot_intervalcurve.h>
#include <qwt_scale_div.h>

#include <cmath>

using pnq::IVGraphView;

namespace {

// Plateaus of (voltage, currents of the plateau's samples).
struct Plateau
{
    // Returned by the reader for the channel index one past the current channels.
    float voltage;
    std::vector<float> currents;
};

// A plateau of `length` identical samples; a length of 1 gives a single sample.
Plateau flat(float voltage, int length, float current)
{
    return {voltage, std::vector<float>(std::size_t(length), current)};
}

// A recording in memory at 1 kHz: channel c carries the plateau's current + 1000 c.
class StaircaseReader : public FakeReader
{
public:
    // One (voltage, current) instant per sample, in plateau order, at 1000 samples per second.
    StaircaseReader(const std::vector<Plateau> &plateaus, const QString &unit = "pA", int currents = 1)
        : FakeReader(length(plateaus), currents, 1000)
    {
        header.rangeUnit = unit;
        for (const Plateau &p : plateaus)
            for (float c : p.currents)
                instants.emplace_back(p.voltage, c);
    }
    float getSampleAt(long long sample, int channel) override
    {
        const auto &instant = instants[std::size_t(sample)];
        // The sample index is used directly as the index into instants. Channel 1 of the ramp 0..5
        // reads 1005 where channel 0 reads 5.
        return channel == header.activeChannelsNumber ? instant.first : instant.second + 1000.0f * float(channel);
    }
    // The end passed to the view, so its range covers every sample: 5 samples last 0.005 s.
    double seconds() const { return double(instants.size()) / 1000.0; }

private:
    static long long length(const std::vector<Plateau> &plateaus)
    {
        long long n = 0;
        for (const Plateau &p : plateaus)
            n += qint64(p.currents.size());
        return n;
    }
    std::vector<std::pair<float, float>> instants;
};

QString labelText(IVGraphView &view, const QString &name)
{
    auto *label = view.findChild<QLabel *>(name);
    // A missing label makes the compare fail instead of dereferencing null.
    return label ? label->text() : QStringLiteral("(none)");
}

AnalysisPlot *roiPlotOf(IVGraphView &view)
{
    // getPlot() gives the I/V plot first, so any other AnalysisPlot child is taken as the ROI
    // plot.
    for (AnalysisPlot *plot : view.findChildren<AnalysisPlot *>())
        if (plot != view.getPlot().front())
            return plot;
    return nullptr;
}

QVector<QwtIntervalSample> barsOf(IVGraphView &view)
{
    const QwtPlotItemList items = view.getPlot().front()->itemList(QwtPlotItem::Rtti_PlotIntervalCurve);
    QVector<QwtIntervalSample> bars;
    // No interval curve, or more than one, gives no bars.
    if (items.size() != 1)
        return bars;
    const auto *curve = static_cast<const QwtPlotIntervalCurve *>(items.front());
    for (size_t i = 0; i < curve->dataSize(); ++i)
        bars << curve->sample(int(i));
    return bars;
}

// The red fit line's two points.
QVector<QPointF> risingLineOf(IVGraphView &view)
{
    QVector<QPointF> points;
    for (QwtPlotItem *item : view.getPlot().front()->itemList(QwtPlotItem::Rtti_PlotCurve)) {
        auto *curve = static_cast<QwtPlotCurve *>(item);
        // Curves of any other pen colour are skipped; the points of every red curve are appended.
        if (curve->pen().color() != QColor(255, 0, 0))
            continue;
        for (size_t i = 0; i < curve->dataSize(); ++i)
            points << curve->sample(int(i));
    }
    return points;
}

std::vector<float> ramp(int length)
{
    std::vector<float> v;
    // The values 0, 1, …, length - 1, so each trace point's y shows its sample's position.
    for (int k = 0; k < length; ++k)
        v.push_back(float(k));
    return v;
}

} // namespace

// Needed so QTest::addColumn can hold a vector of plateaus.
Q_DECLARE_METATYPE(std::vector<Plateau>)

class TestIvGraphView : public QObject
{
    Q_OBJECT

private slots:
    // A plateau of 5 samples spans 0 to 100 % in quarters.
    void plateauTrace()
    {
        // The ramp's 5 samples sit at 100 k / 4 percent. The one-sample 20 mV plateau gives no
        // trace, so there is one trace and the selector reaches 1.
        StaircaseReader reader({{10, ramp(5)}, flat(20, 1, 0)});
        IVGraphView view(&reader, 0, reader.seconds());
        QVERIFY(calculate(view));
        QCOMPARE(view.getTraces().size(), 1);
        QCOMPARE(view.getTraces()[0],
                 (QVector<QPointF>{{0, 0}, {25, 1}, {50, 2}, {75, 3}, {100, 4}}));
        QCOMPARE(labelText(view, "traceCount"), QString("/1"));
        QCOMPARE(view.findChild<QSpinBox *>("traceSelector")->maximum(), 1);
    }

    // Which plateaus give traces, and how long.
    void traceLengths_data()
    {
        QTest::addColumn<std::vector<Plateau>>("plateaus");
        QTest::addColumn<QVector<int>>("lengths");
        // The one-sample plateau at 10 mV gives nothing, and the 3-sample plateau still yields a
        // trace of 3 when the data ends.
        QTest::newRow("one sample: none; the last plateau closes at the end")
            << std::vector<Plateau>{flat(10, 1, 1), flat(20, 3, 2)} << QVector<int>{3};
        // 5000 samples give 4096 and 5000 - 4096 = 904.
        QTest::newRow("longer than 4096: split")
            << std::vector<Plateau>{flat(10, 5000, 1), flat(20, 2, 2)} << QVector<int>{4096, 904, 2};
        QTest::newRow("the start plateau at 0 mV too")
            << std::vector<Plateau>{flat(0, 7, 1), flat(20, 2, 2)} << QVector<int>{7, 2};
    }
    void traceLengths()
    {
        QFETCH(std::vector<Plateau>, plateaus);
        StaircaseReader reader(plateaus);
        IVGraphView view(&reader, 0, reader.seconds());
        QVERIFY(calculate(view));
        QVector<int> lengths;
        for (const QVector<QPointF> &trace : view.getTraces())
            lengths << trace.size();
        QTEST(lengths, "lengths");
    }

    // Traces belong to a channel: a second run on it (another region) keeps
    // them, another channel rebuilds them.
    void tracesPerChannel()
    {
        // Two channels: the last trace ends at the ramp's 5 on channel 0 and at 1005 on channel 1.
        StaircaseReader reader({{10, ramp(4)}, {20, ramp(6)}}, "pA", 2);
        IVGraphView view(&reader, 0, reader.seconds());
        QVERIFY(calculate(view));
        const QVector<QVector<QPointF>> first = view.getTraces();
        QCOMPARE(first.size(), 2);
        QCOMPARE(first[1].back(), QPointF(100, 5));
        IvAnalysis *previous = view.getAnalysis();

        // The same channel again: the traces are equal, but a new analysis object replaces the old
        // one.
        QVERIFY(calculate(view));
        QCOMPARE(view.getTraces(), first);
        QVERIFY(view.getAnalysis() != previous);

        // Index 1 is written as channel 2: the body counts channels from 1.
        view.findChild<QComboBox *>("channelList")->setCurrentIndex(1);
        QVERIFY(calculate(view));
        QCOMPARE(view.getTraces().size(), 2);
        QCOMPARE(view.getTraces()[1].back(), QPointF(100, 1005));
        QCOMPARE(bodyLines(view, ",").front(), QString("Channel, 2"));
    }

    // An hour at one voltage is 10^5 plateaus and more: the first MaxTraces stay.
    void tracesAreCapped()
    {
        std::vector<Plateau> plateaus;
        for (int k = 0; k < IVGraphView::MaxTraces + 5; ++k)
            plateaus.push_back(flat(k % 2 ? 10 : 20, 2, float(k)));
        StaircaseReader reader(plateaus);
        IVGraphView view(&reader, 0, reader.seconds());
        QVERIFY(calculate(view));
        QCOMPARE(view.getTraces().size(), IVGraphView::MaxTraces);
        QCOMPARE(view.getTraces().back().front().y(), double(IVGraphView::MaxTraces - 1));
        QCOMPARE(labelText(view, "traceCount"), "/" + QString::number(IVGraphView::MaxTraces));
    }

    // Up -10, 0, 10 and down 0, -10, each plateau flat (std 0): with
    // hysteresis the rising rows come first, then the falling ones; the last
    // plateau joins the rising sweep.
    void body_data()
    {
        QTest::addColumn<bool>("hysteresis");
        QTest::addColumn<QStringList>("lines");
        const QStringList head{"Channel; 1", "Voltage [mV]; Current Mean [pA]; Current Std [pA]"};
        QTest::newRow("without hysteresis: each voltage once")
            << false << head + QStringList{"-10; 3; 2", "0; 3; 1", "10; 3; 0"};
        QTest::newRow("with it: rising, then falling")
            << true << head + QStringList{"-10; 3; 2", "0; 2; 0", "0; 4; 0", "10; 3; 0"};
    }
    void body()
    {
        QFETCH(bool, hysteresis);
        // At -10 mV the currents 1 and 5 give mean 3 and std 2. At 0 mV, 2 and 4 pooled give mean
        // 3 and std 1, or 2 and 4 apart with hysteresis.
        StaircaseReader reader({flat(-10, 4, 1), flat(0, 4, 2), flat(10, 4, 3), flat(0, 4, 4), flat(-10, 4, 5)});
        IVGraphView view(&reader, 0, reader.seconds());
        // There is no CSV text before a calculation.
        QVERIFY(view.getCsvResult().isEmpty());
        view.findChild<QPushButton *>("hysteresisButton")->setChecked(hysteresis);
        QVERIFY(calculate(view));
        QTEST(bodyLines(view, ";"), "lines");
        QCOMPARE(barsOf(view).size(), hysteresis ? 4 : 3);
        // Mean 3 ± std 2 gives the bar from 1 to 5.
        QCOMPARE(barsOf(view).front(), QwtIntervalSample(-10, 1, 5));
    }

    // A flat plateau whose sums leave a residue below zero (3.3 pA, 1024
    // times) writes a deviation of 0, not "nan".
    void flatPlateauHasNoDeviation()
    {
        StaircaseReader reader({flat(10, 1024, 3.3f), flat(20, 1, 0)});
        IVGraphView view(&reader, 0, reader.seconds());
        // The fit button is off until a result exists.
        QVERIFY(!view.findChild<QPushButton *>("fitButton")->isEnabled());
        QVERIFY(calculate(view));
        QVERIFY(view.findChild<QPushButton *>("fitButton")->isEnabled());
        // Row 2 is the first data row after the two heading lines.
        QCOMPARE(bodyLines(view, ",").at(2), QString("10, 3.3, 0"));
    }

    // Conductance and reversal potential in the range unit's prefixes; I = G V
    // passes through 0 and has no reversal potential.
    void fitTexts_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<float>("g");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("prefixed");
        QTest::newRow("pA: nS") << "pA" << 0.5f << "0.500" << "nS";
        QTest::newRow("pA: 1500 nS is 1.5 μS") << "pA" << 1500.0f << "1.500" << QString::fromUtf8("μS");
        QTest::newRow("nA: u is kept, not rescaled") << "nA" << 1500.0f << "1500.000" << "uS";
        QTest::newRow("uA: 0.00025 mS is 0.25 μS") << "uA" << 0.00025f << "0.250" << QString::fromUtf8("μS");
        QTest::newRow("another unit: as computed") << "A" << 2.0f << "2.000" << "nS";
    }
    void fitTexts()
    {
        QFETCH(QString, unit);
        QFETCH(float, g);
        std::vector<Plateau> plateaus;
        for (float v : {-20.0f, -10.0f, 0.0f, 10.0f, 20.0f})
            plateaus.push_back(flat(v, 10, g * v));
        plateaus.push_back(flat(30, 1, 0));
        StaircaseReader reader(plateaus, unit);
        IVGraphView view(&reader, 0, reader.seconds());
        QVERIFY(calculate(view));
        // Emitting the signal directly runs the fit over -20 to 20 mV.
        emit view.requestConductance(-20, 20);
        QTEST(labelText(view, "conductanceRising"), "value");
        QTEST(labelText(view, "conductanceRisingUnit"), "prefixed");
        QCOMPARE(labelText(view, "reversalRising"), QString("--"));
        // The red line runs between the fit range's ends on the fitted I = g V.
        QCOMPARE(risingLineOf(view), (QVector<QPointF>{{-20, -20 * g}, {20, 20 * g}}));
        // Hysteresis is off, so the falling sweep shows no value.
        QCOMPARE(labelText(view, "conductanceFalling"), QString("--"));
    }

    // The ROI plot's x range stays within 0 to 100 %; nothing zooms before a result.
    void roiZoom_data()
    {
        QTest::addColumn<bool>("calculated");
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        // The rectangle spans -10 to 50 in x and is clamped to 0 to 50; the second row's 60 to 130
        // becomes 60 to 100.
        QTest::newRow("-10 to 50: 0 to 50") << true << QRectF(-10, -1, 60, 2) << 0.0 << 50.0;
        QTest::newRow("60 to 130: 60 to 100") << true << QRectF(60, -1, 70, 2) << 60.0 << 100.0;
        QTest::newRow("no result yet: unchanged") << false << QRectF(20, -1, 10, 2) << 0.0 << 100.0;
    }
    void roiZoom()
    {
        QFETCH(bool, calculated);
        QFETCH(QRectF, rect);
        StaircaseReader reader({{10, ramp(5)}, flat(20, 5, 1)});
        IVGraphView view(&reader, 0, reader.seconds());
        if (calculated)
            QVERIFY(calculate(view));
        AnalysisPlot *roi = roiPlotOf(view);
        QVERIFY(roi);
        emit roi->zoomInRequest(rect);
        const QwtInterval x = roi->axisScaleDiv(QwtPlot::xBottom).interval();
        QTEST(x.minValue(), "from");
        QTEST(x.maxValue(), "to");
    }

    // Saved points are drawn; the window never calculates and keeps the saved
    // channel and unit.
    void savedResults()
    {
        // Channel 2 counts from 0, so it is shown and written as 3.
        IVGraphView view({{10, 2.5}, {-10, 1.5}}, 2, "[nA]", 50);
        QVERIFY(view.findChild<QPushButton *>("calcButton")->isHidden());
        auto *fit = view.findChild<QPushButton *>("fitButton");
        QVERIFY(fit->isEnabled());
        QCOMPARE(fit->text(), QString("[nS]"));
        auto *channels = view.findChild<QComboBox *>("channelList");
        QCOMPARE(channels->currentText(), QString("3"));
        QVERIFY(!channels->isEnabled());
        QCOMPARE(view.getPlot().front()->axisTitle(QwtPlot::yLeft).text(), QString("[nA]"));
        // The set orders the points by voltage. Each bar has zero height because only the means
        // were saved.
        QCOMPARE(barsOf(view), (QVector<QwtIntervalSample>{{-10, 1.5, 1.5}, {10, 2.5, 2.5}}));
        QCOMPARE(view.getTag(), QString("IV"));
        QCOMPARE(bodyLines(view, ",").front(), QString("Channel, 3"));
        // Its fit has no samples: nothing drawn, nothing to crash on.
        fit->click();
        QVERIFY(risingLineOf(view).isEmpty());
    }

    // Resting on the help icon shows the region-of-interest picture beside it.
    void helpPicture()
    {
        // An empty point set on channel 0 is enough to build the help widgets.
        IVGraphView view({}, 0, "[pA]", 0);
        auto *icon = view.findChild<LabelWithImage *>("helpIcon");
        QVERIFY(icon && !icon->pixmap(Qt::ReturnByValue).isNull());
        QLabel *picture = nullptr;
        for (QLabel *label : view.findChildren<QLabel *>())
            if (label->windowFlags().testFlag(Qt::ToolTip))
                picture = label;
        QVERIFY(picture && !picture->pixmap(Qt::ReturnByValue).isNull());
        QVERIFY(picture->isHidden());
        emit icon->onMouseOver(true);
        QVERIFY(picture->isVisible());
        emit icon->onMouseOver(false);
        QVERIFY(picture->isHidden());
    }

    // A staircase recording from -60 to +60 mV, I = 0.2 V + 4 pA settling
    // into each plateau: one bar per step, the fit's conductance and
    // reversal potential, and a picture of the window.
    void staircaseRecording()
    {
        const int plateau = 200;
        // Plateau index i / 200 steps the voltage by 20 from -60, giving seven levels up to +60
        // mV.
        const auto voltage = [](qint64 i) { return float(-60 + 20 * int(i / plateau)); };
        QTemporaryDir dir;
        fixture::Spec spec = fixture::specIn(dir.path() + "/");
        spec.channels = 1;
        spec.rateHz = 10000;
        spec.samples = 7 * plateau;
        spec.voltage = voltage;
        spec.current = [&](qint64 i, int) {
            // The settling decays with a constant of 15 samples, well inside each 200-sample
            // plateau.
            const double settle = std::exp(-double(i % plateau) / 15.0);
            return float(0.2 * voltage(i) + 4 + 30 * settle + 0.5 * std::sin(double(i)));
        };
        const fixture::Recording recording = fixture::write(spec);
        QVERIFY(recording.ok);
        MultiFileReader reader(recording.header);
        QCOMPARE(reader.getStatus(), 0);

        // 1400 samples at 10 kHz give an end of 0.14 s.
        IVGraphView view(&reader, 0, double(spec.samples) / spec.rateHz);
        QVERIFY(calculate(view));
        QCOMPARE(view.getTraces().size(), 7);
        QCOMPARE(barsOf(view).size(), 7);
        emit view.requestConductance(-60, 60);
        // The settling and the ripple shift every mean alike; the slope stays.
        const double g = labelText(view, "conductanceRising").toDouble();
        QVERIFY2(std::abs(g - 0.2) < 0.002, qPrintable(labelText(view, "conductanceRising")));
        QCOMPARE(labelText(view, "conductanceRisingUnit"), QString("nS"));
        // Two heading lines and one row per voltage.
        QCOMPARE(bodyLines(view, ",").size(), 2 + 7);
        // Selects a trace before the picture is taken.
        view.findChild<QSpinBox *>("traceSelector")->setValue(4);
        QVERIFY(screenshot(view, "offline-iv-window"));
    }
};

QTEST_MAIN(TestIvGraphView)
#include "tst_ivgraphview.moc"
