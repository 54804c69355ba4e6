// The current-step window: a staircase recording through the runner to the
// labels, plots, fit data and body; the raw trace read off the interface
// thread and thinned above a million samples; a saved result shown as it was.
#include "analysis/offline/stepview/CurrentStepView.h"

#include "analysis/files/MultiFileReader.h"
#include "analysis/files/tests/RecordingFixture.h"
#include "analysis/files/tests/helper_fakereader.h"
#include "analysis/offline/steps/CurrentStepDetectionAnalysis.h"
#include "analysis/offline/steps/TraceThinning.h"
#include "common/analysis/AnalysisPlot.h"
#include "common/testsupport/Wrappers.h"
#include "analysis/offline/tests/helper_Views.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QThread>
#include <qwt_plot_curve.h>

#include <algorithm>
#include <atomic>
#include <cmath>

using pnq::CurrentStepView;

namespace {

// 0, 10, 20 and 5 pA for 100, 200, 300 and 100 ms at 1 kHz.
float staircase(qint64 i)
{
    // Steps up by 10 at sample 100 and at 300, then down by 15 at 600.
    return i < 100 ? 0.0f : i < 300 ? 10.0f : i < 600 ? 20.0f : 5.0f;
}

AnalysisPlot *rawPlotOf(CurrentStepView &view)
{
    // Found by its title, since the plot is not a named child.
    for (AnalysisPlot *plot : view.findChildren<AnalysisPlot *>())
        if (plot->title().text() == "Raw data with identified steps")
            return plot;
    return nullptr;
}

// The raw curve (0) or the step line (1) of the raw plot.
QwtPlotCurve *rawCurveOf(CurrentStepView &view, int index)
{
    AnalysisPlot *plot = rawPlotOf(view);
    if (!plot)
        return nullptr;
    const QwtPlotItemList curves = plot->itemList(QwtPlotItem::Rtti_PlotCurve);
    // The raw curve is attached before the step line, so index 0 is the trace and index 1 the
    // line. A missing index gives null.
    return index < curves.size() ? static_cast<QwtPlotCurve *>(curves[index]) : nullptr;
}

QVector<QPointF> pointsOf(const QwtPlotCurve *curve)
{
    QVector<QPointF> points;
    // Copies the curve's points so they can be compared as a whole.
    for (size_t i = 0; i < curve->dataSize(); ++i)
        points.append(curve->sample(int(i)));
    return points;
}

QString labelText(CurrentStepView &view, const char *name)
{
    const QLabel *label = view.findChild<QLabel *>(name);
    // A missing label reads "(none)", which no expected text matches.
    return label ? label->text() : QStringLiteral("(none)");
}

// The raw trace is read on the pool at construction.
bool traceRead(CurrentStepView &view)
{
    // Waits up to a minute for any run, trace read or calculation, to end; false on timeout.
    return QTest::qWaitFor([&] { return !view.isRunning(); }, 60000);
}

// The count of the bin point nearest x.
double countAt(const std::vector<std::pair<double, double>> &points, double x)
{
    // Bin centres are computed in floating point, so they match within 1e-4; -1 means no bin
    // there, which no count equals.
    for (const auto &p : points)
        if (std::fabs(p.first - x) < 1e-4)
            return p.second;
    return -1;
}

// Notes whether the interface thread ever read it.
class WatchedReader : public FakeReader
{
public:
    using FakeReader::FakeReader;
    float getSampleAt(long long sample, int channel) override
    {
        // Atomic because the reads come from pool threads while the test thread checks the flag.
        if (QThread::currentThread() == qApp->thread())
            readOnInterface.store(true);
        return FakeReader::getSampleAt(sample, channel);
    }
    std::atomic<bool> readOnInterface{false};
};

} // namespace

class TestCurrentStepView : public QObject
{
    Q_OBJECT

private slots:
    void staircaseRecording()
    {
        QTemporaryDir dir;
        fixture::Spec spec = fixture::specIn(dir.path());
        spec.channels = 2;
        spec.rateHz = 1000;
        spec.samples = 700;
        // Channel 0 is the staircase; channel 1 cycles -7.5, -6.5, -5.5, with no steps of its own.
        spec.current = [](qint64 i, int c) { return c == 0 ? staircase(i) : -7.5f + float(i % 3); };
        const fixture::Recording recording = fixture::write(spec);
        QVERIFY(recording.ok);
        MultiFileReader reader(recording.header);
        QCOMPARE(reader.getStatus(), 0);

        // 0 to 0.7 s at 1 kHz covers all 700 samples.
        CurrentStepView view(&reader, 0, 0.7);
        QVERIFY(traceRead(view));
        QCOMPARE(view.getTag(), QString("CurrentStepDetection"));
        // Before a calculation there is only the trace, so export and the data menu are off.
        QVERIFY(!view.findChild<QPushButton *>("exportButton")->isEnabled());
        QVERIFY(!view.findChild<QMenuBar *>("menuBar")->isEnabled());
        QCOMPARE(labelText(view, "amplitudeLabel"), QString("---"));
        QCOMPARE(labelText(view, "thresholdUnit"), QString("[pA]"));
        // Every sample of the range, in seconds from its start.
        const QVector<QPointF> raw = pointsOf(rawCurveOf(view, 0));
        QCOMPARE(raw.size(), 700);
        // Sample 150 is 0.15 s after the range's start and lies on the 10 pA level.
        QCOMPARE(raw[150], QPointF(0.15, 10));
        // Zooming before a result does nothing.
        auto *amplitudePlot = static_cast<AnalysisPlot *>(view.getPlot().at(0));
        emit amplitudePlot->zoomInRequest(QRectF(0, 0, 10, 1));
        QVERIFY(amplitudePlot->isEmptyZoomStack());

        auto *thresholdSpin = view.findChild<QDoubleSpinBox *>("thresholdSpin");
        // Range 200: default 200/200, limits 200/2000 and 200/10.
        QCOMPARE(thresholdSpin->value(), 1.0); // range / 200
        QCOMPARE(thresholdSpin->minimum(), 0.1);
        QCOMPARE(thresholdSpin->maximum(), 20.0);
        // A minimum duration of 5 ms, well below the shortest level of 100 ms.
        view.findChild<QDoubleSpinBox *>("durationSpin")->setValue(5);
        QVERIFY(calculate(view));

        // Two upward steps, 0 to 10 and 10 to 20; the drop to 5 is not counted.
        QCOMPARE(labelText(view, "insertedLabel"), QString("2"));
        // The mean of the three step sizes 10, 10 and 15 is 35/3.
        QCOMPARE(labelText(view, "amplitudeLabel"), QString("11.6667"));
        // The levels between steps last 200 and 300 ms, averaging 250.
        QCOMPARE(labelText(view, "averageDurationLabel"), QString("250"));
        QCOMPARE(labelText(view, "averageDurationUnit"), QString("[ms]"));
        // Each step is placed one sample after its edge: samples 101, 301 and 601 at 1 kHz.
        const QVector<QPointF> line{{0.101, 0}, {0.101, 10}, {0.301, 10}, {0.301, 20}, {0.601, 20}, {0.601, 5}};
        QCOMPARE(pointsOf(rawCurveOf(view, 1)), line);
        QVERIFY(view.findChild<QMenuBar *>("menuBar")->isEnabled());
        QVERIFY(screenshot(view, "offline-current-steps-window"));
        emit amplitudePlot->zoomInRequest(QRectF(0, 0, 10, 1));
        // The x axis follows the rectangle, so its end is 10.
        QCOMPARE(amplitudePlot->axisInterval(QwtPlot::xBottom).maxValue(), 10.0);
        emit amplitudePlot->zoomOutRequest();
        QVERIFY(amplitudePlot->isEmptyZoomStack());

        const QStringList lines = bodyLines(view, ";");
        QCOMPARE(lines.mid(0, 7), (QStringList{"Channel;0", "Range;200 [pA]",
                                                "Min Step Current;1 [pA];Min Step Time;5[ms]",
                                                "Average Current step size;11.6667 [pA]",
                                                "Average Step to Step size;250 [ms]",
                                                "Current Baseline [pA];Step Start Time [ms];Step Duration [ms];"
                                                "Amplitude hist X [pA];Amplitude hit Y [events];"
                                                "Duration hist X [ms];Duration hit Y [events]",
                                                "0;1;100;-440;0;0;0"}));
        // Six lines before the table, then one row per amplitude bin.
        QCOMPARE(lines.size(), 6 + 8801); // the amplitude bins are the longest list

        // The fits take the checked histogram's bins at their values, the
        // centres of what they count.
        std::vector<std::pair<double, double>> data = view.getData();
        QCOMPARE(data.size(), std::size_t(8801));
        // Two steps of +10 and one of -15 fall in the amplitude bins.
        QCOMPARE(countAt(data, 10.0), 2.0);
        QCOMPARE(countAt(data, -15.0), 1.0);
        QAction *durationEntry = nullptr;
        for (QAction *entry : view.findChildren<QAction *>())
            if (entry->text() == "Current Steps Duration Histogram")
                durationEntry = entry;
        QVERIFY(durationEntry);
        durationEntry->setChecked(true);
        data = view.getData();
        // The two levels between steps, 200 and 300 ms, each counted once.
        QCOMPARE(countAt(data, 200.0), 1.0);
        QCOMPARE(countAt(data, 300.0), 1.0);
        QwtPlot *durationPlot = view.getPlot().at(1);
        // With the duration entry checked, the fit goes to the duration plot. The histogram curves
        // are not of the plot-curve type, so the amplitude plot counts none.
        view.addFitCurve({{190, 0}, {200, 1}, {210, 0}});
        QCOMPARE(durationPlot->itemList(QwtPlotItem::Rtti_PlotCurve).size(), 1);
        QCOMPARE(amplitudePlot->itemList(QwtPlotItem::Rtti_PlotCurve).size(), 0);

        // Another channel: its trace is read, the result stays.
        view.findChild<QComboBox *>("channelList")->setCurrentIndex(1);
        // The channel change starts a read at once.
        QVERIFY(view.isRunning());
        QVERIFY(traceRead(view));
        const QVector<QPointF> second = pointsOf(rawCurveOf(view, 0));
        QCOMPARE(second.size(), 700);
        // Sample 4 of channel 1: 4 % 3 is 1, so -7.5 + 1.
        QCOMPARE(second[4], QPointF(0.004, -6.5));
        // Reading another trace leaves the earlier result and export in place.
        QCOMPARE(labelText(view, "insertedLabel"), QString("2"));
        QVERIFY(view.findChild<QPushButton *>("exportButton")->isEnabled());
    }

    // Up to a million samples every one is drawn, above it the lowest and
    // highest of each bucket; the interface thread reads none of them.
    void rawTrace_data()
    {
        QTest::addColumn<qint64>("samples");
        // Exactly the limit, so nothing is thinned.
        QTest::newRow("a million: every sample") << pnq::TraceThinning::MaxPoints;
        // Three times the limit and a little more, so a part-full last bucket is included.
        QTest::newRow("three million: thinned") << qint64(3000007);
    }
    void rawTrace()
    {
        QFETCH(qint64, samples);
        const double rate = 10000;
        // At 10 kHz a million samples span 100 s, so the end in seconds covers every sample.
        WatchedReader reader(samples, 1, rate);
        CurrentStepView view(&reader, 0, double(samples) / rate);
        QVERIFY(view.isRunning());
        QVERIFY(traceRead(view));
        // No sample was read on the interface thread, at construction or later.
        QVERIFY(!reader.readOnInterface.load());
        QCOMPARE(reader.reads.load(), samples * 2); // the current and the voltage, once each

        const QVector<QPointF> points = pointsOf(rawCurveOf(view, 0));
        QVERIFY(qint64(points.size()) <= pnq::TraceThinning::MaxPoints);
        if (samples <= pnq::TraceThinning::MaxPoints)
            QCOMPARE(qint64(points.size()), samples);
        else
            QVERIFY(points.size() > 100000);
        qint64 previous = -1;
        for (const QPointF &p : points) {
            const qint64 i = std::llround(p.x() * rate);
            // Indices rise strictly, so no sample appears twice and each one is real.
            QVERIFY(i > previous && i < samples);
            QCOMPARE(float(p.y()), FakeReader::value(i, 0));
            previous = i;
        }
        // The trace's extremes, -50 and 50, survive the thinning.
        const auto [low, high] = std::minmax_element(points.begin(), points.end(),
                                                     [](const QPointF &a, const QPointF &b) { return a.y() < b.y(); });
        QCOMPARE(low->y(), -50.0);
        QCOMPARE(high->y(), 50.0);
    }

    // A saved result: its steps, histograms and averages; nothing to calculate.
    void savedResult()
    {
        // Channel 0 of 1, threshold 1, 5 ms minimum, start 0, 1 kHz, range 50, in the order the
        // window passes them.
        auto analysis = std::make_unique<pnq::CurrentStepDetectionAnalysis>(0, 1, 1.0, 5.0, 0.0, 1000.0, 50.0);
        // One step of +10 at sample 100.
        Batch batch = batchOf(200, 1, [](int i, int) { return i < 100 ? 0.0f : 10.0f; });
        analysis->analyzeBuffer(&batch.pointers);
        analysis->checkLastStep();
        analysis->computeAverages();

        // Channel 1 is shown as "2" in the disabled channel list.
        CurrentStepView view(analysis->takeResult(), 1, "[nA]", 1.0, 5.0);
        QVERIFY(!view.isRunning());
        QVERIFY(view.findChild<QPushButton *>("calcButton")->isHidden());
        QVERIFY(view.findChild<QPushButton *>("exportButton")->isEnabled());
        auto *channels = view.findChild<QComboBox *>("channelList");
        QCOMPARE(channels->currentText(), QString("2"));
        QVERIFY(!channels->isEnabled());
        QVERIFY(!view.findChild<QDoubleSpinBox *>("thresholdSpin")->isEnabled());
        QCOMPARE(labelText(view, "insertedLabel"), QString("1"));
        QCOMPARE(labelText(view, "amplitudeLabel"), QString("10"));
        QCOMPARE(labelText(view, "amplitudeUnit"), QString("[nA]"));
        // A single step leaves no duration between steps, so the average stays "---".
        QCOMPARE(labelText(view, "averageDurationLabel"), QString("---"));
        QCOMPARE(pointsOf(rawCurveOf(view, 1)), (QVector<QPointF>{{0.101, 0}, {0.101, 10}}));
        // With no reader, no trace was read.
        QCOMPARE(rawCurveOf(view, 0)->dataSize(), size_t(0));
        QCOMPARE(bodyLines(view, ",").mid(0, 5),
                 (QStringList{"Channel,1", "Range,50 [nA]", "Min Step Current,1 [nA],Min Step Time,5[ms]",
                              "Average Current step size,10 [nA]", "Average Step to Step size,--- [ms]"}));
        QCOMPARE(countAt(view.getData(), 10.0), 1.0);

        // Without a result: nothing shown, nothing to save.
        CurrentStepView empty(nullptr, 0, "[pA]", 1.0, 5.0);
        QCOMPARE(labelText(empty, "insertedLabel"), QString("---"));
        QVERIFY(empty.getCsvResult().isEmpty());
        QVERIFY(empty.getData().empty());
        QVERIFY(!empty.findChild<QPushButton *>("exportButton")->isEnabled());
    }
};

// Needs a full application, since it builds widgets and waits on the event loop.
QTEST_MAIN(TestCurrentStepView)
#include "tst_currentstepview.moc"
