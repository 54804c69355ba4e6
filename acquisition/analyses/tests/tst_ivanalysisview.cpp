// The "I/V graph" page: its analysis across starts and resets, zooms, the
// region-of-interest plot, the fit's labels, lines and lab-book entries, the
// range-change reset and the CSV body.
#include "acquisition/analyses/IvAnalysisView.h"

#include "acquisition/recording/LabBookEvent.h"
#include "common/analysis/AnalysisPlot.h"
#include "common/testsupport/Wrappers.h"
#include "common/widgets/DoubleSlider.h"
#include "common/widgets/ScriptedSeam.h"

#include "helper_Devices.h"

#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include <qwt_plot_curve.h>
#include <qwt_plot_intervalcurve.h>

namespace {

// This is the value source for every Rig here. The index is ignored, so each packet is the same.
DataPacket quiet(qint64)
{
    return DataPacket(2, 1);
}

// Plateaus of `length` instants, (voltage, current) of each: the current
// alternates +- spread around it (a standard deviation of spread).
void feed(IvAnalysis *analysis, const std::vector<std::pair<float, float>> &plateaus, int length = 10,
          float spread = 1.0f)
{
    // Negative channel indices carry the voltage and channel 0 the current, while other channels
    // are 0. For (-20, 5) with length 10, the voltage is -20 throughout and the currents run 4, 6,
    // 4, 6…, a mean of 5 and a deviation of 1.
    Batch batch = batchOf(int(plateaus.size()) * length, 2, [&](int i, int c) {
        const auto &p = plateaus[std::size_t(i / length)];
        return c < 0 ? p.first : c == 0 ? p.second + (i % 2 ? spread : -spread) : 0.0f;
    });
    // The batch goes straight into the analysis and bypasses the device, so the counts depend only
    // on `plateaus`.
    analysis->analyzeBuffer(&batch.pointers);
}

QString label(IvAnalysisView &view, const QString &name)
{
    auto *l = view.findChild<QLabel *>(name);
    // A missing label turns into a readable mismatch in QCOMPARE rather than a null dereference.
    return l ? l->text() : QString("<missing %1>").arg(name);
}

QStringList results(IvAnalysisView &view, const QString &direction)
{
    QStringList out;
    // Gives six strings, each value followed by its unit, e.g. "conductanceRising" then
    // "conductanceRisingUnit".
    for (const char *key : {"conductance", "offset", "reversal"})
        out << label(view, key + direction) << label(view, key + direction + "Unit");
    return out;
}

} // namespace

// Test access to the controller's buttons.
class IvView : public IvAnalysisView
{
public:
    using IvAnalysisView::IvAnalysisView;
    // This exposes the controller's protected buttons so tests can click them.
    QPushButton *start() const { return startButton; }
    QPushButton *stop() const { return stopButton; }
    QPushButton *labBook() const { return labBookButton; }
};

class TestIvAnalysisView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        registerConfigMetaTypes();
        // A fixed English default pins the decimal point in the labels and CSV. errorBarsAndCsv
        // changes it only around its export and then restores it.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void construction()
    {
        Rig rig(2, quiet);
        IvView view(rig.manager.get(), &rig.device);
        QCOMPARE(view.getTag(), QString("IV"));
        QCOMPARE(view.channelSelector()->minimum(), 1);
        QCOMPARE(view.channelSelector()->maximum(), 2);
        QVERIFY(view.channelSelector()->wrapping());
        QVERIFY(view.hysteresisButtonWidget()->isCheckable());
        QVERIFY(!view.hysteresisButtonWidget()->isChecked());
        QCOMPARE(view.hysteresisButtonWidget()->toolTip(), QString("Compute histogram with hysteresis"));
        QCOMPARE(view.fitButtonWidget()->toolTip(), QString("I/V linear fit"));
        QVERIFY(!view.labBook()->parent()); // not placed on this page
        // Before any fit every value shows "--", while the units already match the pA range.
        QCOMPARE(results(view, "Rising"), (QStringList{"--", "nS", "--", "pA", "--", "mV"}));
        QCOMPARE(label(view, "reversalFalling"), QString("--"));
        QCOMPARE(view.roiPlotWidget()->axisScaleDiv(QwtPlot::xBottom).interval(), QwtInterval(0, 100));
        // No analysis exists before the first start, and the CSV body is empty.
        QVERIFY(!view.getAnalysis());
        QCOMPARE(view.getCsvResult(), QString());
    }

    // Without a current channel the start is refused.
    void noCurrentChannel()
    {
        // A device with no channels is refused: the view does not run, and Start stays enabled for
        // a later try.
        Rig rig(0, quiet);
        IvView view(rig.manager.get(), &rig.device);
        view.start()->click();
        QVERIFY(!view.isRunning());
        QVERIFY(view.start()->isEnabled());
        QVERIFY(!view.getAnalysis());
    }

    // The analysis outlives stop and start; a channel change while stopped
    // drops it, and an export before the next start has an empty body.
    void analysisAcrossRuns()
    {
        Rig rig(2, quiet);
        IvView view(rig.manager.get(), &rig.device);
        view.start()->click();
        IvAnalysis *first = view.getAnalysis();
        QVERIFY(first);
        QCOMPARE(first->getChannelIndex(), 0);
        view.stop()->click();
        // Data fed while stopped stay in the analysis that the next start resumes.
        feed(first, {{-20, 5}, {20, 9}});
        view.start()->click();
        QCOMPARE(view.getAnalysis(), first);
        QVERIFY(!first->ring(IvResult::Rising, -20).empty());
        view.stop()->click();
        // A channel change while stopped drops the analysis. The export body empties and the ROI
        // title follows the new channel.
        view.channelSelector()->setValue(2);
        QVERIFY(!view.getAnalysis());
        QCOMPARE(view.getCsvResult(), QString());
        QCOMPARE(view.roiPlotWidget()->windowTitle(), QString("Ch 2"));
        view.start()->click();
        // The new analysis uses the zero-based index of channel 2.
        QCOMPARE(view.getAnalysis()->getChannelIndex(), 1);
        QVERIFY(view.getAnalysis()->ringStatistics(IvResult::Rising).empty());
        view.stop()->click();
    }

    // Zoom rectangles; the ROI plot keeps to 0..100 %.
    void zooms_data()
    {
        QTest::addColumn<bool>("roi");
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<QwtInterval>("x");
        QTest::addColumn<bool>("zoomed");
        // The ROI plot clamps the rectangle to 0..100: -10..50 becomes 0..50 and 80..130 becomes
        // 80..100. The I/V plot keeps -60..20 as given.
        QTest::newRow("ROI -10..50") << true << QRectF(-10, -5, 60, 10) << QwtInterval(0, 50) << true;
        QTest::newRow("ROI 80..130") << true << QRectF(80, -5, 50, 10) << QwtInterval(80, 100) << true;
        QTest::newRow("I/V -60..20") << false << QRectF(-60, -5, 80, 10) << QwtInterval(-60, 20) << true;
        QTest::newRow("flat rectangle") << true << QRectF(10, 3, 20, 0) << QwtInterval(0, 100) << false;
        QTest::newRow("narrow rectangle") << true << QRectF(10, 3, 1e-6, 5) << QwtInterval(0, 100) << false;
    }
    void zooms()
    {
        QFETCH(bool, roi);
        QFETCH(QRectF, rect);
        QFETCH(QwtInterval, x);
        QFETCH(bool, zoomed);
        Rig rig(2, quiet);
        IvView view(rig.manager.get(), &rig.device);
        AnalysisPlot *plot = roi ? view.roiPlotWidget() : view.ivPlotWidget();
        // Fixed axes give the zoom out a known rectangle to return to.
        plot->setAxisScale(QwtPlot::xBottom, 0, 100);
        plot->setAxisScale(QwtPlot::yLeft, -200, 200);
        plot->replot();
        emit plot->zoomInRequest(rect); // before any start: axes only
        QCOMPARE(plot->axisScaleDiv(QwtPlot::xBottom).interval(), x);
        QCOMPARE(plot->isEmptyZoomStack(), !zoomed);
        if (!zoomed)
            return;
        // The left axis takes the rectangle's own y span: -5 with a height of 10 gives -5..5.
        QCOMPARE(plot->axisScaleDiv(QwtPlot::yLeft).interval(), QwtInterval(-5, 5));
        // Without a start the zoom only moved the axes, and no error bars were drawn.
        QVERIFY(view.errorBarCurve()->dataSize() == 0);
        emit plot->zoomOutRequest();
        QCOMPARE(plot->axisScaleDiv(QwtPlot::xBottom).interval(), QwtInterval(0, 100));
        QCOMPARE(plot->axisScaleDiv(QwtPlot::yLeft).interval(), QwtInterval(-200, 200));
        QVERIFY(plot->isEmptyZoomStack());
        // As in the histogram view, zooming out on an empty stack hands both axes back to
        // autoscale.
        emit plot->zoomOutRequest();
        QVERIFY(plot->axisAutoScale(QwtPlot::xBottom));
        QVERIFY(plot->axisAutoScale(QwtPlot::yLeft));
    }

    // The ROI plot: position in percent of the plateau; the plot tab's zoom
    // of the same channel.
    void roiPlot()
    {
        Rig rig(2, quiet);
        IvView view(rig.manager.get(), &rig.device);
        // One value gives no points. With n values, x = i * 100 / (n - 1), so for five values
        // index 1 is 25 and index 4 is 100.
        view.onUpdateRoiPlot({7.0});
        QCOMPARE(view.roiCurveItem()->dataSize(), size_t(0));
        view.onUpdateRoiPlot({1.0, 2.0, 3.0, 4.0, 5.0});
        QCOMPARE(view.roiCurveItem()->dataSize(), size_t(5));
        QCOMPARE(view.roiCurveItem()->sample(1), QPointF(25, 2));
        QCOMPARE(view.roiCurveItem()->sample(4), QPointF(100, 5));
        // A y-axis change for another channel is ignored. Only the shown channel 1 sets the ROI
        // plot's left axis.
        view.onCurrentYAxisChanged(2, -3, 3); // another channel
        QVERIFY(view.roiPlotWidget()->axisScaleDiv(QwtPlot::yLeft).interval() != QwtInterval(-3, 3));
        view.onCurrentYAxisChanged(1, -3, 3);
        QCOMPARE(view.roiPlotWidget()->axisScaleDiv(QwtPlot::yLeft).interval(), QwtInterval(-3, 3));
    }

    // The ROI slider sets the analysis's region of interest.
    void roiSelection()
    {
        Rig rig(2, quiet);
        IvView view(rig.manager.get(), &rig.device);
        view.start()->click();
        view.stop()->click();
        // A region of 50..100 % keeps the second half of each plateau, so 5 of the 10 instants at
        // -20 mV are kept.
        emit view.updateSelection(50, 100);
        feed(view.getAnalysis(), {{-20, 5}, {20, 9}});
        QCOMPARE(view.getAnalysis()->ring(IvResult::Rising, -20).size(), std::size_t(5));
        DoubleSlider *slider = view.roiSelector();
        // The re-emitted 0 and 100 restore the full region, so all 10 instants at 20 mV count.
        slider->setRange(0, 100); // the slider re-emits its values (0 and 100)
        QCOMPARE(slider->getFirstValue(), 0.0);
        feed(view.getAnalysis(), {{-20, 5}, {20, 9}});
        QCOMPARE(view.getAnalysis()->ring(IvResult::Rising, 20).size(), std::size_t(10));
    }

    // Fit results per range unit: prefix letters, rescaling, "--" for an
    // invalid reversal potential, the lines, and one lab-book entry per direction.
    void fit_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<bool>("hysteresis");
        QTest::addColumn<double>("low");
        QTest::addColumn<QStringList>("rising");
        QTest::addColumn<QStringList>("falling");
        QTest::addColumn<QStringList>("lines");
        // Rising: I = 2 V + 10 (reversal -5 mV); falling: I = 0.5 V (through 0,
        // so no reversal potential).
        QTest::newRow("pA") << "pA" << false << -100.0 << QStringList{"2.000", "nS", "10.000", "pA", "-5.000", "mV"}
                            << QStringList{"--", "nS", "--", "pA", "--", "mV"}
                            << QStringList{"t, r, I/V graph, Channel: 1, Conductance: 2 [nS], Current Offset: 10 [pA], "
                                           "Reverse Potential: -5 [mV]"};
        // With hysteresis the 20 mV plateau is filed as falling, so the rising fit ends at 0 mV.
        // The falling points (20,10), (10,5), (-10,-5) and (-20,-10) lie on 0.5 V.
        QTest::newRow("nA, hysteresis")
            << "nA" << true << -100.0 << QStringList{"2.000", "uS", "10.000", "nA", "-5.000", "mV"}
            << QStringList{"0.500", "uS", "0.000", " A", "--", "mV"}
            << QStringList{"t, r, I/V graph, Channel: 1, Conductance: 2 [uS], Current Offset: 10 [nA], "
                           "Reverse Potential: -5 [mV]",
                           "t, r, I/V graph, Channel: 1, Conductance: 0.5 [uS], Current Offset: 0 [ A], "
                           "Reverse Potential: - [V]"};
        QTest::newRow("uA") << "uA" << false << -100.0 << QStringList{"2.000", "mS", "10.000", "uA", "-5.000", "mV"}
                            << QStringList{"--", "nS", "--", "pA", "--", "mV"}
                            << QStringList{"t, r, I/V graph, Channel: 1, Conductance: 2 [mS], Current Offset: 10 [uA], "
                                           "Reverse Potential: -5 [mV]"};
        // With a lower bound of 500 no voltage falls between it and 100, so the fit gives nan and
        // no reversal.
        QTest::newRow("no voltage in bounds")
            << "pA" << false << 500.0 << QStringList{"nan", "nS", "nan", "pA", "--", "mV"}
            << QStringList{"--", "nS", "--", "pA", "--", "mV"}
            << QStringList{"t, r, I/V graph, Channel: 1, Conductance: nan [nS], Current Offset: nan [pA], "
                           "Reverse Potential: - [V]"};
    }
    void fit()
    {
        QFETCH(QString, unit);
        QFETCH(bool, hysteresis);
        QFETCH(double, low);
        QFETCH(QStringList, rising);
        QFETCH(QStringList, falling);
        QFETCH(QStringList, lines);
        Rig rig(2, quiet);
        IvView view(rig.manager.get(), &rig.device);
        view.setRange(CurrentRange_t{200.0f, unit, 0});
        // Hysteresis is set before the start so that the analysis is created with it.
        if (hysteresis)
            view.hysteresisButtonWidget()->click();
        // The start creates the analysis, and the stop keeps live packets out of the hand-fed
        // data.
        view.start()->click();
        view.stop()->click();
        // Up the rising line; with hysteresis down the falling one from 20 mV
        // (whose plateau the step down files as falling).
        if (hysteresis)
            feed(view.getAnalysis(), {{-40, -70}, {-20, -30}, {0, 10}, {20, 10}, {10, 5}, {-10, -5}, {-20, -10}, {-60, 0}});
        else
            feed(view.getAnalysis(), {{-40, -70}, {-20, -30}, {0, 10}, {20, 50}, {60, 0}});
        QStringList entries;
        // The times are fixed so the lines compare exactly. The receiver owns each event and
        // deletes it after building its text.
        connect(&view, &AnalysisController::labBookEvent, this, [&](LabBookEvent *event) {
            event->absoluteTime = "t";
            event->relativeTime = "r";
            entries << event->buildString();
            delete event;
        });
        emit view.requestConductance(low, 100);
        QCOMPARE(results(view, "Rising"), rising);
        QCOMPARE(results(view, "Falling"), falling);
        QCOMPARE(entries, lines);
        // The line's ends are the first and last fitted voltages on the fit: at -40 it is 2 * -40
        // + 10 = -70, and at 20 it is 2 * 20 + 10 = 50. With hysteresis the rising fit ends at 0,
        // where the current is 10.
        if (low < 0) {
            QCOMPARE(view.fitLineCurve(0)->dataSize(), size_t(2));
            QCOMPARE(view.fitLineCurve(0)->sample(0), QPointF(-40, -70));
            QCOMPARE(view.fitLineCurve(0)->sample(1), hysteresis ? QPointF(0, 10) : QPointF(20, 50));
        } else {
            QCOMPARE(view.fitLineCurve(0)->dataSize(), size_t(0));
        }
        // The falling line exists only with hysteresis.
        QCOMPARE(view.fitLineCurve(1)->dataSize(), size_t(hysteresis ? 2 : 0));
    }

    // The fit button fits between the conductance slider's values.
    void fitButton()
    {
        Rig rig(2, quiet);
        IvView view(rig.manager.get(), &rig.device);
        view.start()->click();
        view.stop()->click();
        feed(view.getAnalysis(), {{-40, -70}, {-20, -30}, {0, 10}, {20, 50}, {40, 0}});
        DoubleSlider *bounds = view.conductanceSelector();
        // The slider's values after setRange are read, not assumed, and the fed voltages inside
        // them are counted.
        bounds->setRange(-30, 30);
        std::size_t inside = 0;
        for (double v : {-40.0, -20.0, 0.0, 20.0})
            inside += bounds->getFirstValue() <= v && v <= bounds->getSecondValue();
        QVERIFY(inside > 0);
        view.fitButtonWidget()->click();
        // The fit uses exactly the plateaus that lie between the slider's two values.
        QCOMPARE(view.getAnalysis()->fit(IvResult::Rising).points.size(), inside);
    }

    // A range change resets 300 ms later (the timer driven here), running on.
    void rangeChangeResetsLater()
    {
        Rig rig(2, quiet);
        ScriptedSeam seam;
        IvView view(rig.manager.get(), &rig.device);
        view.start()->click();
        IvAnalysis *before = view.getAnalysis();
        view.stop()->click();
        feed(before, {{-20, 5}, {20, 9}});
        view.start()->click();
        // A range change while running keeps the same analysis and only arms the single-shot
        // timer.
        view.setRange(CurrentRange_t{20.0f, "nA", 1});
        QCOMPARE(view.getAnalysis(), before);
        QVERIFY(view.rangeResetTimer().isActive());
        QVERIFY(view.rangeResetTimer().isSingleShot());
        QCOMPARE(view.rangeResetTimer().interval(), 300);
        // The timer is stopped and its timeout is emitted through the meta-object, so the test
        // need not wait 300 ms.
        auto &timer = const_cast<QTimer &>(view.rangeResetTimer());
        timer.stop();
        QVERIFY(QMetaObject::invokeMethod(&timer, "timeout"));
        QVERIFY(view.isRunning());
        // After the timeout the view is still running, but with an empty new analysis. The ROI
        // axis follows the new ±20 maximum.
        QVERIFY(view.getAnalysis()->ringStatistics(IvResult::Rising).empty());
        QCOMPARE(view.roiPlotWidget()->axisScaleDiv(QwtPlot::yLeft).interval(), QwtInterval(-20, 20));
        view.stop()->click();
    }

    // Error bars of both directions; the CSV body, rising rows then falling.
    void errorBarsAndCsv_data()
    {
        QTest::addColumn<bool>("hysteresis");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("bars");
        QTest::addColumn<QString>("body");
        // Every row's deviation is 1, because feed's default spread alternates ±1.
        const QString head = "Channel; 1\nVoltage [mV]; Current Mean [pA]; Current Std [pA]\n";
        QTest::newRow("one block") << false << "en_US" << 4
                                   << head + "-80; -2.5; 1\n-40; 1000.5; 1\n20; 7; 1\n40; 3; 1\n";
        QTest::newRow("two blocks") << true << "en_US" << 4
                                    << head + "-80; -2.5; 1\n20; 7; 1\n-40; 1000.5; 1\n40; 3; 1\n";
        QTest::newRow("German") << false << "de_DE" << 4
                                << head + "-80; -2,5; 1\n-40; 1000,5; 1\n20; 7; 1\n40; 3; 1\n";
    }
    void errorBarsAndCsv()
    {
        QFETCH(bool, hysteresis);
        QFETCH(QString, locale);
        QFETCH(int, bars);
        QFETCH(QString, body);
        Rig rig(2, quiet);
        IvView view(rig.manager.get(), &rig.device);
        view.setRange(CurrentRange_t{200.0f, "pA", 0});
        if (hysteresis)
            view.hysteresisButtonWidget()->click();
        view.start()->click();
        view.stop()->click();
        // Up 20 -> 40, down 40 -> -40 -> -80, up to 0: with hysteresis 20 and
        // -80 rise, 40 and -40 fall. The 0 mV entry made at the start stays
        // empty and the last plateau is still open: neither gives a row.
        feed(view.getAnalysis(), {{20, 7}, {40, 3}, {-40, 1000.5f}, {-80, -2.5f}, {0, 0}});
        // updateView builds the error bars from the analysis.
        view.updateView();
        QCOMPARE(int(view.errorBarCurve()->dataSize()), bars);
        QCOMPARE(view.errorBarCurve()->sample(0).value, -80.0);
        // Each bar spans mean ± deviation: -2.5 ± 1 gives -3.5..-1.5.
        QCOMPARE(view.errorBarCurve()->sample(0).interval, QwtInterval(-3.5, -1.5));
        // The default locale changes only around the export, so the decimal comma shows in the
        // German body alone.
        QLocale::setDefault(QLocale(locale));
        view.setCsvSeparator(";");
        const QString csv = view.getCsvResult();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(csv, body);
    }

    void hysteresisResults()
    {
        Rig rig(2, quiet);
        IvView view(rig.manager.get(), &rig.device);
        // The view is shown because isVisible is false for any widget whose window is not shown.
        view.show();
        QVERIFY(view.findChild<QLabel *>("conductanceFalling")->isVisible());
        // Going by these checks, the falling labels are already visible before the first click.
        // Unchecking hides only the falling ones.
        view.hysteresisButtonWidget()->click(); // checked: visible
        QVERIFY(view.findChild<QLabel *>("conductanceFalling")->isVisible());
        view.hysteresisButtonWidget()->click();
        QVERIFY(!view.findChild<QLabel *>("conductanceFalling")->isVisible());
        QVERIFY(!view.findChild<QLabel *>("reversalFallingUnit")->isVisible());
        QVERIFY(view.findChild<QLabel *>("reversalRisingUnit")->isVisible());
    }

    // The page as a user sees it: a sweep up and down with hysteresis.
    void screenshot()
    {
        Rig rig(2, quiet);
        IvView view(rig.manager.get(), &rig.device);
        view.setRange(CurrentRange_t{200.0f, "pA", 0});
        // The reset a range change brings comes before the run: on a busy
        // machine it would otherwise come while the window is being shown
        // and take the sweep away.
        QTRY_VERIFY(!view.rangeResetTimer().isActive());
        view.hysteresisButtonWidget()->click();
        view.start()->click();
        view.stop()->click();
        // Up to +60 mV on one line; from the top (filed with the step down
        // after it) down to -80 mV on another.
        std::vector<std::pair<float, float>> sweep;
        // Rising plateaus from -80 to 60 mV lie on I = 0.9 V + 12.
        for (int v = -80; v <= 60; v += 20)
            sweep.emplace_back(float(v), 0.9f * float(v) + 12.0f);
        // Falling plateaus from 80 down to -80 mV lie on I = 0.6 V - 15.
        for (int v = 80; v >= -80; v -= 20)
            sweep.emplace_back(float(v), 0.6f * float(v) - 15.0f);
        // This final plateau stays open and closes the -80 mV one before it.
        sweep.emplace_back(-100.0f, 0.0f);
        // Plateaus of 40 instants with ±4 scatter give visible error bars.
        feed(view.getAnalysis(), sweep, 40, 4.0f);
        std::vector<double> plateau;
        // A decaying plateau shape, 60 + 80·e^(-k/12) plus a small ripple, fills the ROI plot.
        for (int k = 0; k < 200; ++k)
            plateau.push_back(60.0 + 80.0 * std::exp(-k / 12.0) + 2.0 * std::sin(k * 0.7));
        view.onUpdateRoiPlot(plateau);
        view.resize(760, 680);
        view.show();
        // The view waits for the window to be exposed, so the grab shows a laid-out page.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.updateView();
        // The fit runs over -80..80 mV, which covers both sweeps.
        emit view.requestConductance(-80, 80);
        // Pending events are handled so the fit's labels and lines are drawn before the grab.
        QCoreApplication::processEvents();
        QDir().mkpath(TEST_ARTIFACTS_DIR);
        const QString file = TEST_ARTIFACTS_DIR "/analysis-iv.png";
        QFile::remove(file);
        QVERIFY(view.grab().save(file));
        // The falling fit line is drawn with its two end points.
        QCOMPARE(view.fitLineCurve(1)->dataSize(), size_t(2));
    }
};

QTEST_MAIN(TestIvAnalysisView)
#include "tst_ivanalysisview.moc"
