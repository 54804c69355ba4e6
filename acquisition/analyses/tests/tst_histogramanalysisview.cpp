// The live histogram view on a streaming device stand-in: runs, zooms, the
// CSV body, the lab-book peak and a screenshot.
#include "acquisition/analyses/HistogramAnalysisView.h"
#include "acquisition/recording/LabBookEventHistogram.h"
#include "common/analysis/AnalysisPlot.h"
#include "common/testsupport/Consumers.h"
#include "common/widgets/ScriptedSeam.h"
#include "common/testsupport/TestHome.h"

#include "helper_StreamDevice.h"

#include <qwt_plot_marker.h>
#include <qwt_scale_engine.h>
#include <qwt_text_label.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <random>

namespace {

// A view of its own device and manager; the view goes first.
struct Rig
{
    // Members are built in declaration order, so the device exists before the manager takes its
    // address. The manager is started before the view is made, so the view is always built against
    // a running manager.
    explicit Rig(int channels = 2) : device(channels), manager(&device)
    {
        manager.start();
        view = std::make_unique<HistogramAnalysisView>(&manager, &device);
    }
    ~Rig()
    {
        // The view is destroyed first, while the manager is still running. Members would otherwise
        // be destroyed only after the body, which is after stop().
        view.reset();
        manager.stop();
    }

    // Finds a child by object name and gives nullptr when none matches, so the caller's
    // dereference is where a renamed widget shows up.
    template <class T>
    T *child(const char *name) const
    {
        return view->findChild<T *>(name);
    }
    // Buttons are told apart only by tool tip. The first match in findChildren order wins, and
    // nullptr comes back when none matches.
    QPushButton *button(const QString &toolTip) const
    {
        for (QPushButton *b : view->findChildren<QPushButton *>())
            if (b->toolTip() == toolTip)
                return b;
        return nullptr;
    }
    void start() { button("Start analysis")->click(); }
    void stop() { button("Stop analysis")->click(); }
    AnalysisPlot *plot() const { return view->findChild<AnalysisPlot *>(); }
    // Counts of the shown channel's histogram, once every batch of `packets` is in.
    const Histogram *histogramAfter(int channel, qint64 packets)
    {
        // waitUntil polls the lambda, which re-reads the histogram each time because a restart or
        // reset can replace it. The check is an exact equality, so a total that overshoots
        // `packets` never counts as arrived.
        const Histogram *h = nullptr;
        const bool arrived = waitUntil([&] {
            h = current(channel);
            qint64 n = 0;
            if (h)
                for (qint64 c : h->getCounts())
                    n += c;
            return n == packets;
        });
        return arrived ? h : nullptr;
    }
    const Histogram *current(int channel) const
    {
        // Gives nullptr until the first start creates an analysis.
        return held() ? held()->getResult()->at(std::size_t(channel)) : nullptr;
    }
    // The analysis the view holds (a protected member, reached through a
    // member pointer named by a subclass).
    HistogramAnalysis *held() const
    {
        // The local subclass brings the protected member into public scope. &Peek::analysis still
        // has the type of a pointer to a member of HistogramAnalysisView, so `->*` can apply it to
        // the base object without a cast.
        struct Peek : HistogramAnalysisView
        {
            using HistogramAnalysisView::analysis;
        };
        return view.get()->*(&Peek::analysis);
    }

    StreamDevice device;
    DeviceManager manager;
    std::unique_ptr<HistogramAnalysisView> view;
};

// Sums every bin. `h` must not be null.
qint64 total(const Histogram *h)
{
    qint64 n = 0;
    for (qint64 c : h->getCounts())
        n += c;
    return n;
}

} // namespace

class TestHistogramAnalysisView : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before all test functions. A failed temporary home stops the whole run, so no test
    // writes settings to the real home.
    void initTestCase()
    {
        QVERIFY(useTemporaryHome(home, "tst_histogramanalysisview"));
    }

    void construction()
    {
        Rig rig(3);
        HistogramAnalysisView &view = *rig.view;
        QCOMPARE(view.getTag(), QString("Histogram"));
        QCOMPARE(view.getRange().max, 200.0f);
        QCOMPARE(view.getRange().unit, QString("pA"));
        // The default range spans -max..max with zero height: x = -200, width = 2 * 200 = 400.
        QCOMPARE(view.visibleRange(), QRectF(-200, 0, 400, 0));
        auto *channel = rig.child<QSpinBox>("channelSpin");
        QCOMPARE(channel->minimum(), 1);
        QCOMPARE(channel->maximum(), 3);
        QVERIFY(channel->wrapping());
        auto *bin = rig.child<QDoubleSpinBox>("binSpin");
        QCOMPARE(bin->minimum(), 0.001);
        QCOMPARE(bin->maximum(), 99.99);
        QCOMPARE(bin->singleStep(), 0.1);
        QCOMPARE(bin->value(), 0.5);
        QCOMPARE(bin->decimals(), 3);
        QCOMPARE(rig.child<QLabel>("unitLabel")->text(), QString("[pA]"));
        QCOMPARE(rig.child<QLabel>("channelLabel")->text(), QString("Channel"));
        QCOMPARE(rig.child<QLabel>("binLabel")->text(), QString("Bin size"));
        QVERIFY(rig.child<QRadioButton>("conventionalButton")->isChecked());
        QCOMPARE(rig.child<QCheckBox>("logScaleBox")->text(), QString("Logaritmic Scale"));
        QCOMPARE(rig.plot()->minimumWidth(), 150);
        QCOMPARE(rig.plot()->windowTitle(), QString("Ch 1"));
        // The controller's buttons in the top row, in their order.
        QStringList order;
        // The first item of the view's layout is itself a layout. Only its push-button items are
        // collected, so spacers and other widgets do not disturb the order.
        for (int i = 0; i < view.layout()->itemAt(0)->layout()->count(); ++i)
            if (auto *b = qobject_cast<QPushButton *>(view.layout()->itemAt(0)->layout()->itemAt(i)->widget()))
                order << b->toolTip();
        QCOMPARE(order, (QStringList{"Start analysis", "Export analysis results", "Stop analysis",
                                     "Reset analysis results", "Copy analysis results to labbook"}));
        // The lab-book button is checked as not hidden only after the lab book is made active.
        view.setLabbookActive(true);
        QVERIFY(!rig.button("Copy analysis results to labbook")->isHidden());
    }

    // Defaults: 881 bins from -220 to 220 pA, the bottom axis -200 to 200.
    void startWithTheDefaults()
    {
        Rig rig;
        rig.start();
        QVERIFY(rig.held());
        const Histogram *h = rig.current(0);
        // Traced from the 0.5 bin size: (220 - (-220)) / 0.5 + 1 = 881 bins, and -220 / 0.5 gives
        // the lowest index, -440.
        QCOMPARE(h->getBinsCount(), qint64(881));
        QCOMPARE(h->getMinIdx(), qint64(-440));
        QCOMPARE(rig.held()->getRangeMaximum(), 200.0f);
        const QwtInterval x = rig.plot()->axisScaleDiv(QwtPlot::xBottom).interval();
        QCOMPARE(x.minValue(), -200.0);
        QCOMPARE(x.maxValue(), 200.0);
        QCOMPARE(rig.plot()->axisTitle(QwtPlot::xBottom).text(), QString("[pA]"));
        rig.stop();
    }

    // Stop and start continue the counts; a reset while running restarts them
    // at once, with the bin size of that moment.
    void countsAcrossRunsAndResets()
    {
        Rig rig;
        // Channel 0 sees 0..9 and channel 1 sees 1..10, so both channels fill.
        rig.device.setValues([](qint64 n, int c) { return float(n % 10) + c; });
        rig.start();
        rig.device.send(2048);
        QVERIFY(rig.histogramAfter(0, 2000));
        rig.stop();
        rig.start();
        rig.device.send(1024);
        // The second run's 1000 counts land on top of the first run's 2000, and this is checked on
        // channel 1.
        QVERIFY(rig.histogramAfter(1, 3000));

        // The spin box changes while the analysis runs. The bin size is read only when an analysis
        // is created.
        rig.child<QDoubleSpinBox>("binSpin")->setValue(0.25);
        QCOMPARE(rig.held()->getBinSize(), 0.5f); // only a new analysis takes it
        // A reset while running builds a new analysis at once with 0.25, leaves the view running,
        // and empties the counts.
        rig.button("Reset analysis results")->click();
        QVERIFY(rig.view->isRunning());
        QCOMPARE(total(rig.current(0)), qint64(0));
        QCOMPARE(rig.held()->getBinSize(), 0.25f);
        rig.device.send(1024);
        QVERIFY(rig.histogramAfter(0, 1000));
        rig.stop();

        // Stopped, a reset only drops the analysis: the next start counts anew.
        HistogramAnalysis *before = rig.held();
        // Here the held pointer stays the same, and only the following start swaps it.
        rig.view->reset();
        QCOMPARE(rig.held(), before);
        rig.start();
        QVERIFY(rig.held() != before);
        QCOMPARE(total(rig.current(0)), qint64(0));
        rig.stop();
    }

    void channelWrapsAround()
    {
        Rig rig(3);
        auto *spin = rig.child<QSpinBox>("channelSpin");
        spin->setValue(3);
        // Wrapping takes the value from the maximum, 3, back to 1.
        spin->stepUp();
        QCOMPARE(spin->value(), 1);
        // The labels are collected once and read again after the change, so the title is checked
        // as being updated on the same label widgets.
        const auto labels = rig.plot()->findChildren<QwtTextLabel *>();
        QStringList texts;
        for (const QwtTextLabel *l : labels)
            texts << l->text().text();
        QVERIFY2(texts.contains("Ch 1"), qPrintable(texts.join('|')));
        spin->setValue(2);
        texts.clear();
        for (const QwtTextLabel *l : labels)
            texts << l->text().text();
        QVERIFY2(texts.contains("Ch 2"), qPrintable(texts.join('|')));
    }

    void zooms()
    {
        Rig rig;
        rig.start();
        HistogramAnalysisView &view = *rig.view;
        // A width of 1e-6 and, on the next line, a zero height are both refused, and neither
        // pushes onto the zoom stack.
        view.onZoomInRequest(QRectF(-10, 0, 0.000001, 5));
        QVERIFY(rig.plot()->isEmptyZoomStack());
        view.onZoomInRequest(QRectF(-10, 0, 30, 0));
        QVERIFY(rig.plot()->isEmptyZoomStack());

        view.onZoomInRequest(QRectF(-10, 0, 30, 5));
        QCOMPARE(view.visibleRange(), QRectF(-10, 0, 30, 5));
        QCOMPARE(rig.plot()->axisScaleDiv(QwtPlot::xBottom).interval().minValue(), -10.0);
        // The right edge is x + width = -10 + 30 = 20.
        QCOMPARE(rig.plot()->axisScaleDiv(QwtPlot::xBottom).interval().maxValue(), 20.0);
        QVERIFY(rig.plot()->axisAutoScale(QwtPlot::yLeft));
        view.onZoomInRequest(QRectF(0, 0, 5, 5));
        // Zooming out pops one level back to the -10..20 rectangle. The second zoom out returns to
        // the full -200..200 range and leaves the stack empty.
        view.onZoomOutRequest();
        QCOMPARE(view.visibleRange().x(), -10.0);
        QCOMPARE(view.visibleRange().width(), 30.0);
        view.onZoomOutRequest();
        QCOMPARE(view.visibleRange().x(), -200.0);
        QCOMPARE(view.visibleRange().width(), 400.0);
        QVERIFY(rig.plot()->isEmptyZoomStack());
        // Zooming out on an empty stack turns autoscaling on for both axes.
        view.onZoomOutRequest();
        QVERIFY(rig.plot()->axisAutoScale(QwtPlot::xBottom));
        QVERIFY(rig.plot()->axisAutoScale(QwtPlot::yLeft));
        rig.stop();
    }

    // The body, byte for byte: a channel's non-empty bins, lowest first.
    void csvBody()
    {
        Rig rig;
        // Before any start the body holds only the header, with ';' as the default separator.
        QCOMPARE(rig.view->getCsvResult(), QString("Channel;1\nBin Size;0.5; [pA]\nBIN;COUNT\n"));
        // Channel 1 is always 7. On channel 0, packets 0..1499 give -1, packets 1500..1998 give
        // 0.5 (499 of them) and later ones give 1.25.
        rig.device.setValues([](qint64 n, int c) {
            if (c == 1)
                return 7.0f;
            return n < 1500 ? -1.0f : (n < 1999 ? 0.5f : 1.25f);
        });
        rig.start();
        rig.device.send(2048);
        QVERIFY(rig.histogramAfter(0, 2000));
        rig.stop();
        rig.view->setCsvSeparator(",");
        QCOMPARE(rig.view->getCsvResult(),
                 QString("Channel,1\nBin Size,0.5, [pA]\nBIN,COUNT\n-1,1500\n0.5,499\n1.5,1\n"));
        rig.child<QSpinBox>("channelSpin")->setValue(2);
        // The tab replaces every separator, including the two in the bin-size line.
        rig.view->setCsvSeparator("\t");
        QCOMPARE(rig.view->getCsvResult(), QString("Channel\t2\nBin Size\t0.5\t [pA]\nBIN\tCOUNT\n7\t2000\n"));
    }

    // The export goes through the system locale (the CTest run
    // "tst_histogramanalysisview_de" sets LC_ALL=de_DE.UTF-8): a decimal
    // comma with the semicolon, never a group separator.
    void systemLocaleExport()
    {
        // This guards against a de_DE run whose locale did not take effect and would then pass
        // through the dot branch.
        if (qgetenv("LC_ALL").startsWith("de_DE"))
            QCOMPARE(QLocale::system().decimalPoint(), QChar(','));
        const bool comma = QLocale::system().decimalPoint() == ',';
        Rig rig;
        // 1234 packets give 1.5 and the remaining 766 of the 2000 counted give -0.25, which lands
        // in the -0.5 bin.
        rig.device.setValues([](qint64 n, int) { return n < 1234 ? 1.5f : -0.25f; });
        rig.start();
        rig.device.send(2048);
        QVERIFY(rig.histogramAfter(0, 2000));
        rig.stop();
        // The export directory comes from the "analysisPath" setting.
        QSettings().setValue("analysisPath", home.path() + "/export/");
        ScriptedSeam seam;
        // The next dialog is answered as Accepted after choosing the semicolon and the file name
        // "locale". The exporter adds ".csv".
        seam.answerDialog(QDialog::Accepted, [](QDialog *d) {
            d->findChild<QRadioButton *>("rbSemicolon")->click();
            d->findChild<QLineEdit *>("fileName")->setText("locale");
        });
        rig.button("Export analysis results")->click();
        // An entry in `unexpected` would mean some other dialog was opened.
        QVERIFY(seam.unexpected.isEmpty());
        QFile file(home.path() + "/export/locale.csv");
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The exported file has an "Analysis;Histogram" line that getCsvResult leaves out. Only
        // the decimal mark differs between the two branches.
        const QString expected = comma ? "Analysis;Histogram\nChannel;1\nBin Size;0,5; [pA]\nBIN;COUNT\n-0,5;766\n1,5;1234\n"
                                       : "Analysis;Histogram\nChannel;1\nBin Size;0.5; [pA]\nBIN;COUNT\n-0.5;766\n1.5;1234\n";
        QCOMPARE(QString::fromUtf8(file.readAll()), expected);
    }

    // The peak goes to the lab book rescaled: 1500 pA is 1.5 nA.
    void labBookPeak()
    {
        Rig rig;
        CurrentRange_t range;
        // The range is widened to 2000 pA so that 1500 pA falls inside it.
        range.max = 2000;
        range.unit = "pA";
        rig.view->setRange(range);
        // A third of the packets sit at 1500, while the others spread over 0..99, giving each of
        // those values only about 20. The peak bin is therefore 1500.
        rig.device.setValues([](qint64 n, int) { return n % 3 == 0 ? 1500.0f : float(n % 100); });
        rig.start();
        rig.device.send(3072);
        QVERIFY(rig.histogramAfter(0, 3000));
        rig.view->updateView();
        LabBookEvent *sent = nullptr;
        // The connection is made after updateView, so only the lab-book click below can set
        // `sent`.
        connect(rig.view.get(), &AnalysisController::labBookEvent, this, [&](LabBookEvent *e) { sent = e; });
        rig.child<QSpinBox>("channelSpin")->setValue(2);
        rig.child<QSpinBox>("channelSpin")->setValue(1);
        rig.button("Copy analysis results to labbook")->click();
        // The receiver owns the emitted event, so it is freed here. If nothing was emitted, `sent`
        // stays null and dynamic_cast yields null, which fails the next check.
        std::unique_ptr<LabBookEvent> owned(sent);
        auto *entry = dynamic_cast<LabBookEventHistogram *>(sent);
        QVERIFY(entry);
        QCOMPARE(entry->channel, 1);
        QCOMPARE(entry->peak, 1.5);
        QCOMPARE(entry->peakUnit, QString("nA"));
        rig.stop();
    }

    // A range change drops the analysis and shows the new unit; the next
    // start spans the new range.
    void rangeChange()
    {
        Rig rig;
        rig.start();
        CurrentRange_t range;
        range.max = 20;
        range.unit = "nA";
        // The range changes while the analysis is running.
        rig.view->setRange(range);
        QCOMPARE(rig.child<QLabel>("unitLabel")->text(), QString("[nA]"));
        // 44 bins of 0.5 reach 22 nA, just as 440 bins reached 220 for the 200 pA default.
        QCOMPARE(rig.current(0)->getMaxIdx(), qint64(44));
        QCOMPARE(rig.view->visibleRange().x(), -20.0);
        QCOMPARE(rig.view->visibleRange().width(), 40.0);
        QCOMPARE(rig.plot()->axisTitle(QwtPlot::xBottom).text(), QString("[nA]"));
        rig.stop();
    }

    // The box acts from the first start on, and at every start.
    void logScale()
    {
        Rig rig;
        auto *box = rig.child<QCheckBox>("logScaleBox");
        // The engine type decides whether the left axis is logarithmic.
        const auto isLog = [&] {
            return dynamic_cast<const QwtLogScaleEngine *>(rig.plot()->axisScaleEngine(QwtPlot::yLeft)) != nullptr;
        };
        box->click();
        QVERIFY(box->isChecked());
        // Before the first start the checked box has not yet changed the engine.
        QVERIFY(!isLog());
        rig.start();
        QVERIFY(isLog());
        box->click();
        // Turning it off while running restores the linear engine with autoscaling.
        QVERIFY(!isLog());
        QVERIFY(rig.plot()->axisAutoScale(QwtPlot::yLeft));
        box->click();
        QVERIFY(isLog());
        rig.stop();
    }

    void screenshot()
    {
        // The old image is removed first, so the file found afterwards can only come from this
        // run.
        const QString path = TEST_ARTIFACTS_DIR "/analysis-histogram.png";
        QFile::remove(path);
        Rig rig;
        // A fixed seed keeps the image the same from run to run.
        std::mt19937 random(11);
        std::normal_distribution<float> gauss(5.0f, 35.0f);
        // The generator and the distribution are captured by reference. The lock lets only one
        // caller at a time draw from them.
        std::mutex m;
        rig.device.setValues([&](qint64, int) {
            std::lock_guard<std::mutex> guard(m);
            return gauss(random);
        });
        rig.view->resize(800, 480);
        rig.view->setLabbookActive(true);
        rig.view->show();
        rig.start();
        rig.device.send(100000);
        QVERIFY(rig.histogramAfter(0, 100000));
        // The plot is redrawn from the finished histogram before it is grabbed.
        rig.view->updateView();
        QVERIFY(QDir().mkpath(TEST_ARTIFACTS_DIR));
        QVERIFY(rig.view->grab().save(path));
        rig.stop();
    }

private:
    QTemporaryDir home;
};

QTEST_MAIN(TestHistogramAnalysisView)
#include "tst_histogramanalysisview.moc"
