// The spectrum view on a streaming device stand-in: transform sizes and
// integration, the plotted points, the CSV body, changes that reach a running
// analysis, restarts, refused starts, zooms, log scales and a screenshot.
#include "acquisition/analyses/FFTView.h"
#include "common/analysis/AnalysisPlot.h"

#include "helper_ViewRig.h"

#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_scale_engine.h>
#include <qwt_text_label.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLayout>
#include <QSpinBox>
#include <QtTest>

#include <cmath>
#include <random>

namespace {

using Rig = ViewRig<FFTView>;

AnalysisPlot *plot(const Rig &rig)
{
    return rig.view->findChild<AnalysisPlot *>();
}

QwtPlotCurve *curve(const Rig &rig)
{
    // value(0) gives null when the plot holds no curve, instead of failing on an empty list.
    return static_cast<QwtPlotCurve *>(plot(rig)->itemList(QwtPlotItem::Rtti_PlotCurve).value(0));
}

QStringList cornerTexts(const Rig &rig)
{
    QStringList texts;
    for (const QwtTextLabel *l : plot(rig)->findChildren<QwtTextLabel *>())
        texts << l->text().text();
    return texts;
}

// Only the unit matters to these tests; the maximum of 200 is the same for every range built here.
CurrentRange_t range(const QString &unit)
{
    CurrentRange_t r;
    r.max = 200;
    r.unit = unit;
    return r;
}

// Started at the given rate on the given bins entry; the refresh timer off.
void start(Rig &rig, double rate, int binsIndex = 0)
{
    rig.view->onSamplingRateChanged(rate, rate);
    // Set before start(), since each start builds its analysis from the entry current at that
    // moment.
    rig.child<QComboBox>("binsBox")->setCurrentIndex(binsIndex);
    rig.start();
    // With the timer stopped, the plot changes only when a test calls updateView().
    rig.timer().stop();
}

bool spectrumAt0(Rig &rig, double value)
{
    // The zero-frequency value must match within a relative 1e-12, which allows for rounding in
    // the sums.
    return waitUntil([&] { return rig.held() && std::abs(rig.held()->copyResult()[0] - value) <= 1e-12 * value; });
}

} // namespace

class TestFFTView : public QObject
{
    Q_OBJECT
private slots:
    void construction()
    {
        Rig rig(3);
        QCOMPARE(rig.view->getTag(), QString("FFT"));
        QCOMPARE(rig.child<QSpinBox>("channelSpin")->maximum(), 3);
        QVERIFY(rig.child<QSpinBox>("channelSpin")->wrapping());
        auto *bins = rig.child<QComboBox>("binsBox");
        QStringList entries;
        for (int i = 0; i < bins->count(); ++i)
            entries << bins->itemText(i);
        // Each entry is a bin count; the transform size is twice it (see analysisOfAStart).
        QCOMPARE(entries, (QStringList{"512", "1024", "2048", "4096", "8192", "16384", "32768"}));
        QCOMPARE(bins->currentIndex(), 0);
        auto *integration = rig.child<QSpinBox>("integrationSpin");
        QCOMPARE(integration->minimum(), 1);
        QCOMPARE(integration->maximum(), 20);
        QCOMPARE(integration->value(), 1);
        QCOMPARE(rig.child<QCheckBox>("logYBox")->text(), QString("Log scale Y"));
        QCOMPARE(rig.child<QCheckBox>("logXBox")->text(), QString("Log scale X"));
        QCOMPARE(rig.child<QCheckBox>("squaredBox")->text(), QString("Squared value"));
        QVERIFY(cornerTexts(rig).contains("Ch 1"));
        QVERIFY(cornerTexts(rig).contains("Hz"));
        // The y unit is an amplitude density; "Squared value" turns it into a power unit (see
        // csvBodyAndSquaredValue).
        QVERIFY(cornerTexts(rig).contains("pA/√Hz"));
        QCOMPARE(plot(rig)->itemList(QwtPlotItem::Rtti_PlotGrid).size(), 1);
        QCOMPARE(plot(rig)->minimumWidth(), 150);

        // Four buttons; the lab-book one is never placed, so it never shows.
        QStringList order;
        for (int i = 0; i < rig.child<QLayout>("controlRow")->count(); ++i)
            if (auto *b = qobject_cast<QPushButton *>(rig.child<QLayout>("controlRow")->itemAt(i)->widget()))
                order << b->toolTip();
        QCOMPARE(order, (QStringList{"Start analysis", "Export analysis results", "Stop analysis",
                                     "Reset analysis results"}));
        rig.view->setLabbookActive(true);
        // setLabbookActive(true) cannot reveal a button the view never placed, so the lookup stays
        // null.
        QVERIFY(!rig.button("Copy analysis results to labbook"));
    }

    void integrationBlocks_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<double>("rate");
        QTest::addColumn<unsigned int>("n");
        QTest::addColumn<unsigned int>("blocks");
        // 200000 / 1024 = 195.3 gives 195 blocks for one second.
        QTest::newRow("1 s at 200 kHz, 1024") << 1 << 200000.0 << 1024u << 195u;
        // 1000 / 65536 is far below one block, yet one block is kept.
        QTest::newRow("1 s at 1 kHz, 65536") << 1 << 1000.0 << 65536u << 1u;
        // 3000 / 1024 = 2.93 gives 3, so the count is rounded to the nearest whole number, not
        // truncated.
        QTest::newRow("3 s at 1 kHz, 1024") << 3 << 1000.0 << 1024u << 3u;
        // 20 × 200000 / 1024 = 3906.25 gives 3906.
        QTest::newRow("20 s at 200 kHz, 1024") << 20 << 200000.0 << 1024u << 3906u;
    }
    void integrationBlocks()
    {
        QFETCH(int, seconds);
        QFETCH(double, rate);
        QFETCH(unsigned int, n);
        // QTEST compares the returned count with the "blocks" column of the current row.
        QTEST(FFTView::integrationBlocks(seconds, rate, n), "blocks");
    }

    // Each start builds its analysis from the entry, the integration and the
    // rate of that moment; the batch is one block.
    void analysisOfAStart_data()
    {
        QTest::addColumn<int>("binsIndex");
        QTest::addColumn<double>("rate");
        QTest::addColumn<unsigned int>("n");
        QTest::addColumn<unsigned int>("blocks");
        QTest::newRow("512 bins at 200 kHz") << 0 << 200000.0 << 1024u << 195u;
        QTest::newRow("32768 bins at 1 kHz") << 6 << 1000.0 << 65536u << 1u;
        // Entry 3 is 4096 bins, a size of 8192, and 50000 / 8192 = 6.1 gives 6 blocks per second
        // of integration.
        QTest::newRow("4096 bins at 50 kHz") << 3 << 50000.0 << 8192u << 6u;
    }
    void analysisOfAStart()
    {
        QFETCH(int, binsIndex);
        QFETCH(double, rate);
        QFETCH(unsigned int, n);
        QFETCH(unsigned int, blocks);
        Rig rig;
        start(rig, rate, binsIndex);
        FFT *fft = rig.held();
        QVERIFY(fft);
        QCOMPARE(fft->getBinsNum(), n);
        QCOMPARE(fft->getIntegration(), blocks);
        // A real transform of n points yields n/2 + 1 values, 0 Hz through the Nyquist frequency.
        QCOMPARE(fft->getResult()->size(), std::size_t(n / 2 + 1));
        rig.stop();
        // A start after a stop builds a new analysis rather than reusing the old one.
        rig.start();
        QVERIFY(rig.held() != fft);
        rig.stop();
    }

    // 512 bins at 200 kHz: 512 points from 195.3125 Hz to 100 kHz, 0 Hz left out.
    void plottedPoints()
    {
        Rig rig;
        rig.view->setRange(range("pA"));
        start(rig, 200000);
        rig.view->updateView();
        QwtPlotCurve *c = curve(rig);
        QCOMPARE(c->dataSize(), std::size_t(512));
        for (std::size_t k = 0; k < 512; ++k)
            QCOMPARE(c->sample(k).x(), 195.3125 * double(k + 1));
        // 512 × 195.3125 = 100000, the Nyquist frequency at 200 kHz.
        QCOMPARE(c->sample(511).x(), 100000.0);
        QVERIFY(cornerTexts(rig).contains("[pA/√Hz]"));
        rig.stop();
    }

    // The body at 1 kHz with a constant 1: 2.048 at 0 Hz, so 1.43108 after the
    // root, then zeros. "Squared value" changes the plot and its unit only.
    void csvBodyAndSquaredValue()
    {
        Rig rig;
        rig.view->setRange(range("nA"));
        rig.device.setValues([](qint64, int) { return 1.0f; });
        QCOMPARE(rig.view->getCsvResult(), QString());
        start(rig, 1000);
        rig.device.send(1024);
        // 1024 ones at 1 kHz: 2 × 1024² / (1000 × 1024) = 2.048 at 0 Hz.
        QVERIFY(spectrumAt0(rig, 2.048));
        rig.view->updateView();
        // The curve starts at the first non-zero frequency, where a constant input has nothing, so
        // its first point is 0.
        QCOMPARE(curve(rig)->sample(0).y(), 0.0);
        rig.child<QCheckBox>("squaredBox")->click();
        rig.view->updateView();
        // Only the unit in the title changes with "Squared value"; the CSV below still uses the
        // root unit.
        QVERIFY(cornerTexts(rig).contains("[nA²/Hz]"));
        rig.stop();

        rig.view->setCsvSeparator(",");
        // The exported 0 Hz value is the root, √2.048 = 1.43108, and the header keeps nA/√Hz even
        // though the plot shows squared values.
        QString expected = "Channel,Bins,Frequency\n1,512,1000\nFrequency,Module[nA/√Hz]\n0,1.43108\n";
        for (int k = 1; k <= 512; ++k)
            expected += QLocale::c().toString(k * 1000.0 / 1024, 'g', 6) + ",0\n";
        QCOMPARE(rig.view->getCsvResult(), expected);
        QVERIFY(expected.contains("\n0.976563,0\n1.95313,0\n") && expected.endsWith("\n499.023,0\n500,0\n"));
    }

    // Under the system locale (the CTest run "tst_fftview_de" sets
    // LC_ALL=de_DE.UTF-8): decimal commas with the semicolon, no group
    // separator even at 100000 Hz.
    void systemLocaleExport()
    {
        const bool comma = QLocale::system().decimalPoint() == ',';
        // Only the run that sets a German LC_ALL requires a decimal comma; under other locales the
        // test takes the dot.
        if (qgetenv("LC_ALL").startsWith("de_DE"))
            QVERIFY(comma);
        Rig rig;
        rig.view->setRange(range("pA"));
        start(rig, 200000);
        rig.stop();
        rig.view->setCsvSeparator(";");
        const QStringList lines = rig.view->getCsvResult().split('\n');
        // Three header lines, 513 rows from 0 Hz to 100 kHz and the empty string after the last
        // newline.
        QCOMPARE(lines.size(), 3 + 513 + 1);
        QCOMPARE(lines[1], QString("1;512;200000"));
        QCOMPARE(lines[3], QString("0;0"));
        // 195.3125 Hz written with six significant digits in the system's decimal mark.
        QCOMPARE(lines[4], QString(comma ? "195,313;0" : "195.313;0"));
        QCOMPARE(lines[515], QString("100000;0"));
        // Each row holds exactly one separator and never the other locale's decimal mark, so no
        // group separator can appear either.
        for (int i = 3; i < 516; ++i)
            QVERIFY2(lines[i].count(';') == 1 && !lines[i].contains(comma ? '.' : ','), qPrintable(lines[i]));
    }

    // A channel change reaches the running analysis; the title follows.
    void channelChangeWhileRunning()
    {
        Rig rig(2);
        // Channel 0 is constantly 1 and channel 1 constantly 3, so the zero-frequency value shows
        // which channel the analysis reads.
        rig.device.setValues([](qint64, int c) { return c == 0 ? 1.0f : 3.0f; });
        start(rig, 1000);
        FFT *fft = rig.held();
        rig.device.send(1024);
        QVERIFY(spectrumAt0(rig, 2.048));
        // Spin value 2 is the second channel: the title reads "Ch 2" and the analysis index
        // becomes 1 without a new analysis.
        rig.child<QSpinBox>("channelSpin")->setValue(2);
        QVERIFY(cornerTexts(rig).contains("Ch 2"));
        QCOMPARE(rig.held(), fft);
        QCOMPARE(fft->getChannelIndex(), 1);
        rig.device.send(1024);
        // The same formula with a value of 3: 2 × 3072² / (1000 × 1024) = 18.432.
        QVERIFY(spectrumAt0(rig, 2.0 * 3072 * 3072 / (1000.0 * 1024)));
        rig.stop();
    }

    // An integration change reaches the running analysis (queued, in blocks).
    void integrationChangeWhileRunning()
    {
        Rig rig;
        start(rig, 1000);
        FFT *fft = rig.held();
        rig.child<QSpinBox>("integrationSpin")->setValue(5);
        // The change is queued to the analysis, so the test waits for it; 5 s at 1 kHz with a size
        // of 1024 rounds to 5 blocks.
        QTRY_COMPARE(fft->getIntegration(), 5u);
        QCOMPARE(rig.held(), fft);
        rig.stop();
    }

    // A bins change restarts at once, a range change 300 ms later, each with a
    // new analysis.
    void restarts()
    {
        Rig rig;
        start(rig, 1000);
        FFT *first = rig.held();
        // Entry 1 is 1024 bins, a size of 2048, and it restarts at once with a new analysis.
        rig.child<QComboBox>("binsBox")->setCurrentIndex(1);
        QVERIFY(rig.view->isRunning());
        QVERIFY(rig.held() != first);
        QCOMPARE(rig.held()->getBinsNum(), 2048u);
        FFT *second = rig.held();
        rig.view->setRange(range("nA"));
        // Right after the range change the old analysis is still held; the QTRY below waits out
        // the delay.
        QCOMPARE(rig.held(), second);
        QTRY_VERIFY(rig.held() != second);
        QVERIFY(rig.view->isRunning());
        QCOMPARE(rig.view->getRange().unit, QString("nA"));
        rig.stop();
    }

    void refusedWithoutCurrentChannel()
    {
        Rig rig(0);
        // Refused with a critical log; the start leaves no analysis and enables Start again.
        QTest::ignoreMessage(QtCriticalMsg, "FFT not started: the device has no current channel");
        rig.start();
        QVERIFY(!rig.view->isRunning());
        QVERIFY(!rig.held());
        QVERIFY(rig.button("Start analysis")->isEnabled());
        QVERIFY(!rig.button("Stop analysis")->isEnabled());
    }

    void zoomsAndLogScales()
    {
        Rig rig;
        AnalysisPlot *p = plot(rig);
        // Rectangles with a width of 0.000001 or a height of 0 are ignored, leaving the zoom stack
        // empty.
        emit p->zoomInRequest(QRectF(10, 1, 0.000001, 2));
        emit p->zoomInRequest(QRectF(10, 1, 20, 0));
        QVERIFY(p->isEmptyZoomStack());
        emit p->zoomInRequest(QRectF(10, 1, 20, 2));
        QCOMPARE(p->axisScaleDiv(QwtPlot::xBottom).interval(), QwtInterval(10, 30));
        QCOMPARE(p->axisScaleDiv(QwtPlot::yLeft).interval(), QwtInterval(1, 3));
        emit p->zoomInRequest(QRectF(12, 1.5, 5, 1));
        // Zooming out pops one level, back to the 10..30 by 1..3 view.
        emit p->zoomOutRequest();
        QCOMPARE(p->axisScaleDiv(QwtPlot::xBottom).interval(), QwtInterval(10, 30));
        QCOMPARE(p->axisScaleDiv(QwtPlot::yLeft).interval(), QwtInterval(1, 3));
        emit p->zoomOutRequest();
        QVERIFY(p->isEmptyZoomStack());
        // A zoom-out on an empty stack autoscales only y; the frequency axis stays fixed.
        emit p->zoomOutRequest();
        QVERIFY(p->axisAutoScale(QwtPlot::yLeft));
        QVERIFY(!p->axisAutoScale(QwtPlot::xBottom));

        const auto isLog = [p](int axis) {
            return dynamic_cast<const QwtLogScaleEngine *>(p->axisScaleEngine(axis)) != nullptr;
        };
        rig.child<QCheckBox>("logXBox")->click();
        QVERIFY(isLog(QwtPlot::xBottom));
        QVERIFY(!isLog(QwtPlot::yLeft));
        // The log x axis is not autoscaled, while the log y axis is, below.
        QVERIFY(!p->axisAutoScale(QwtPlot::xBottom));
        rig.child<QCheckBox>("logYBox")->click();
        QVERIFY(isLog(QwtPlot::yLeft));
        QVERIFY(p->axisAutoScale(QwtPlot::yLeft));
        rig.child<QCheckBox>("logXBox")->click();
        QVERIFY(!isLog(QwtPlot::xBottom));
        // Turning log X off restores a scale engine with base 10 on the x axis.
        QCOMPARE(p->axisScaleEngine(QwtPlot::xBottom)->base(), 10.0);
    }

    void screenshot()
    {
        Rig rig;
        rig.view->setRange(range("pA"));
        // White noise, a slower random walk pulled back to 0 and a 10 kHz line.
        std::mt19937 random(3);
        std::normal_distribution<float> noise(0.0f, 1.0f);
        std::vector<float> signal(262144);
        float slow = 0;
        for (std::size_t i = 0; i < signal.size(); ++i) {
            // A leaky random walk: it keeps 0.995 of its last value each instant, which pulls it
            // back toward 0.
            slow = 0.995f * slow + 0.3f * noise(random);
            // 10 kHz sampled at 200 kHz is 20 instants per period, with an amplitude of 2.
            signal[i] = noise(random) + slow + 2.0f * float(std::sin(2 * M_PI * 10000.0 * double(i) / 200000.0));
        }
        rig.device.setValues([signal](qint64 n, int) { return signal[std::size_t(n) % signal.size()]; });
        rig.view->resize(700, 420);
        rig.view->show();
        rig.child<QCheckBox>("logXBox")->click();
        rig.child<QCheckBox>("logYBox")->click();
        // Entry 3 gives 4096 bins, a size of 8192; both log scales were set before the start.
        start(rig, 200000, 3);
        // 200000 / 8192 = 24.4 rounds to 24 blocks per second.
        QCOMPARE(rig.held()->getIntegration(), 24u);
        // A full 24-block integration plus 128 more instants, so at least one integrated spectrum
        // is finished.
        rig.device.send(24 * 8192 + 128);
        // The 0 Hz value can stay near 0 for noise, so the wait checks the first non-zero
        // frequency.
        QVERIFY(waitUntil([&] { return rig.held()->copyResult()[1] > 0; }));
        rig.view->updateView();
        QVERIFY(saveScreenshot(rig.view.get(), "analysis-fft.png"));
        rig.stop();
    }
};

QTEST_MAIN(TestFFTView)
#include "tst_fftview.moc"
