// The analysis tab: its six views in order, and the traffic it relays in
// (rate, range, lab-book state, offsets, channel switches, plot ranges) and
// out (lab-book entries, RC estimation runs, offsets requests). Leaves a
// screenshot of the RC estimation page at work.
#include "acquisition/analyses/AnalysisTab.h"

#include "acquisition/analyses/IvAnalysisView.h"
#include "acquisition/analyses/NoiseReporterView.h"
#include "acquisition/analyses/RCEstimationView.h"
#include "acquisition/controls/inputs/TrialSignAbsWidget.h"
#include "acquisition/recording/LabBookEvent.h"
#include "common/analysis/AnalysisPlot.h"
#include "common/testsupport/Wrappers.h"
#include "common/widgets/ScriptedSeam.h"

#include "helper_Trials.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QtTest>

#include <qwt_plot.h>
#include <qwt_scale_div.h>

namespace {

// Tab captions in the order the tab widget must hold them; an index into this list is also the
// page index the tests pass to view().
const QStringList Titles{"RC estimation", "Histogram", "Event detection", "FFT", "I/V graph", "Noise"};

// Returns the page at index i as an AnalysisController; the cast gives null for a page of any
// other type, which construction() checks for each page.
AnalysisController *view(AnalysisTab &tab, int i)
{
    return qobject_cast<AnalysisController *>(tab.tabWidget()->widget(i));
}

// Finds the first push button under the view whose tooltip equals tip, searching all descendants;
// null means the view placed no such button, which labBookButtons() reads as "absent".
QPushButton *buttonTipped(QWidget *view, const QString &tip)
{
    for (QPushButton *b : view->findChildren<QPushButton *>())
        if (b->toolTip() == tip)
            return b;
    return nullptr;
}

} // namespace

class TestAnalysisTab : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        registerConfigMetaTypes();
        docktest::isolateSettings("tst_analysistab");
        // An English locale fixes the decimal point, so formatted texts such as the RC table's
        // "0.000  F" compare the same on any machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void construction()
    {
        ScriptedSeam seam;
        DockRig rig("tessa_4ch");
        AnalysisTab tab(rig.manager.get(), &rig.device, rig.trials.get());
        QCOMPARE(tab.windowTitle(), QString("Analysis"));
        QTabWidget *tabs = tab.tabWidget();
        QVERIFY(tabs);
        QCOMPARE(tabs->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(tabs->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
        QStringList titles;
        // Every page starts from the same 1000 Hz sampling rate before any rateChanged reaches the
        // tab.
        for (int i = 0; i < tabs->count(); ++i) {
            titles << tabs->tabText(i);
            QVERIFY(view(tab, i));
            QCOMPARE(view(tab, i)->getSamplingRate(), 1000.0);
        }
        QCOMPARE(titles, Titles);
        // Only these three pages are checked by their concrete type; the others are checked only
        // as controllers.
        QVERIFY(qobject_cast<RCEstimationView *>(view(tab, 0)));
        QVERIFY(qobject_cast<IvAnalysisView *>(view(tab, 4)));
        QVERIFY(qobject_cast<NoiseReporterView *>(view(tab, 5)));
    }

    // The rate reaches RC estimation, event detection, FFT and noise; the
    // range all six, the RC estimation's CMax after its range.
    void rateAndRange()
    {
        ScriptedSeam seam;
        DockRig rig("tessa_4ch");
        AnalysisTab tab(rig.manager.get(), &rig.device, rig.trials.get());
        // The second argument is the one the rate-taking views keep: four of them report 20000,
        // while the histogram and I/V pages stay at their initial 1000.
        emit tab.rateChanged(5000, 20000);
        const QVector<double> rates{20000, 1000, 20000, 20000, 1000, 20000};
        for (int i = 0; i < 6; ++i)
            QVERIFY2(view(tab, i)->getSamplingRate() == rates[i], qPrintable(Titles[i]));

        // The configuration stays in pA: the RC view's CMax copies its range
        // after the view kept the one sent.
        emit tab.onRangeChanged(rangeOf(2, "nA"));
        for (int i = 1; i < 6; ++i)
            QVERIFY2(view(tab, i)->getRange().unit == "nA", qPrintable(Titles[i]));
        // The RC page shows the configuration's unit (still pA) rather than the nA that was sent,
        // while pages 1 to 5 take the sent unit.
        QCOMPARE(view(tab, 0)->getRange().unit, rig.dock.config->getRange().unit);
        QCOMPARE(view(tab, 0)->getRange().unit, QString("pA"));
    }

    // Every view's entry leaves as the tab's, the same object.
    void labBookEntries()
    {
        ScriptedSeam seam;
        DockRig rig("tessa_4ch");
        AnalysisTab tab(rig.manager.get(), &rig.device, rig.trials.get());
        QList<LabBookEvent *> out;
        // Collects what the tab re-emits, so the count and the pointer can be checked after each
        // view emits.
        connect(&tab, &AnalysisTab::labBookEvent, this, [&](LabBookEvent *e) { out << e; });
        for (int i = 0; i < 6; ++i) {
            // The entry lives on the stack for one pass; only its address is compared, so the
            // relay must pass the same pointer through.
            LabBookEvent entry(LBK_WRITTEN_NOTE);
            emit view(tab, i)->labBookEvent(&entry);
            QCOMPARE(out.size(), i + 1);
            QCOMPARE(out.last(), &entry);
        }
    }

    void labBookButtons()
    {
        ScriptedSeam seam;
        DockRig rig("tessa_4ch");
        AnalysisTab tab(rig.manager.get(), &rig.device, rig.trials.get());
        emit tab.labbookActiveChange(true);
        // The FFT and I/V pages place no lab-book button of the controller's.
        for (int i = 0; i < 6; ++i) {
            QPushButton *button = buttonTipped(view(tab, i), "Copy analysis results to labbook");
            // A button must exist exactly on the four pages other than FFT and I/V, and when it
            // exists it must not be hidden while the lab book is active.
            QVERIFY2(bool(button) == (Titles[i] != "FFT" && Titles[i] != "I/V graph"), qPrintable(Titles[i]));
            QVERIFY2(!button || !button->isHidden(), qPrintable(Titles[i]));
        }
        // Once the lab book is inactive, every button that exists must be hidden again.
        emit tab.labbookActiveChange(false);
        for (int i = 0; i < 6; ++i) {
            QPushButton *button = buttonTipped(view(tab, i), "Copy analysis results to labbook");
            QVERIFY2(!button || button->isHidden(), qPrintable(Titles[i]));
        }
    }

    // The RC estimation's runs, switched-off channels, the noise view's
    // offsets and the I/V view's plot range.
    void otherRelays()
    {
        ScriptedSeam seam;
        DockRig rig("tessa_4ch");
        AnalysisTab tab(rig.manager.get(), &rig.device, rig.trials.get());
        auto *rc = qobject_cast<RCEstimationView *>(view(tab, 0));
        QSignalSpy started(&tab, &AnalysisTab::rcEstimationStart);
        QSignalSpy stopped(&tab, &AnalysisTab::rcEstimationStop);
        // Switching off channel 1 before the run makes its table row read "X", while row 0, with
        // nothing analysed, reads as zero farads.
        emit tab.chOff(1, true);
        buttonTipped(rc, "Start analysis")->click();
        QCOMPARE(started.count(), 1);
        // The table is refreshed by hand here, since the test does not wait for any refresh timer.
        rc->updateView();
        QCOMPARE(rc->tableModel()->item(1, 1)->text(), QString("X"));
        QCOMPARE(rc->tableModel()->item(0, 1)->text(), QString("0.000  F"));
        buttonTipped(rc, "Stop analysis")->click();
        QCOMPARE(stopped.count(), 1);

        auto *noise = qobject_cast<NoiseReporterView *>(view(tab, 5));
        // The noise page's save-offsets button follows the tab's offset-correction switch both
        // ways.
        emit tab.enableOffsetCorrection(true);
        QVERIFY(noise->saveOffsetsButton()->isEnabled());
        emit tab.enableOffsetCorrection(false);
        QVERIFY(!noise->saveOffsetsButton()->isEnabled());
        QSignalSpy apply(&tab, &AnalysisTab::applyOffsetsCorrection);
        // A request raised by the noise page must leave the tab once, carrying the same true
        // argument.
        emit noise->applyOffsetsCorrection(true);
        QCOMPARE(apply.count(), 1);
        QCOMPARE(apply.first().first().toBool(), true);

        auto *iv = qobject_cast<IvAnalysisView *>(view(tab, 4));
        // The I/V page's ROI plot takes the sent bounds as its left axis, so its interval becomes
        // -3 to 3.
        emit tab.currentYAxisChanged(1, -3, 3);
        QCOMPARE(iv->roiPlotWidget()->axisScaleDiv(QwtPlot::yLeft).interval(), QwtInterval(-3, 3));
    }

    // The RC estimation page at work, as the user sees it.
    void screenshot()
    {
        ScriptedSeam seam;
        DockRig rig("tessa_4ch");
        AnalysisTab tab(rig.manager.get(), &rig.device, rig.trials.get());
        // A fixed size and the lab-book button make the saved picture the same from run to run.
        tab.resize(900, 420);
        emit tab.labbookActiveChange(true);
        emit tab.rateChanged(10000, 10000);
        auto *rc = qobject_cast<RCEstimationView *>(view(tab, 0));
        rc->control(RCEstimationView::TriPeriod)->setValue(20);
        rc->control(RCEstimationView::TriAmplitude)->setValue(100);
        rc->control(RCEstimationView::SealAmplitude)->setValue(100);
        buttonTipped(rc, "Start analysis")->click();
        // A triangle and a seal test as the amplifier would play them.
        Batch tri;
        // Six periods of 200 instants: the second value falls from 50 to -49 over the first 100
        // instants and then rises from -50 to 49, and each channel's current flips sign with the
        // slope.
        for (int p = 0; p < 6; ++p)
            for (int k = 0; k < 200; ++k) {
                const float sign = k < 100 ? -1.0f : 1.0f;
                tri.add({sign * 42.5f, sign * 81.2f, sign * 23.3f, sign * 120.0f}, k < 100 ? 50.0f - k : -50.0f + (k - 100));
            }
        rc->getEstimation()->analyzeBuffer(&tri.pointers);
        Batch seal;
        // Seal-test plateaus as (level, length): 500 instants at 0, 2000 at 100, 2000 at -100,
        // then 500 at 0. Each channel's current is the level divided by its own factor, and the
        // fourth channel carries none.
        const std::pair<float, int> plateaus[] = {{0.0f, 500}, {100.0f, 2000}, {-100.0f, 2000}, {0.0f, 500}};
        for (const auto &p : plateaus)
            for (int k = 0; k < p.second; ++k)
                seal.add({p.first / 8.3f, p.first / 1.2f, p.first / 26.0f, 0.0f}, p.first);
        rc->getEstimation()->analyzeBuffer(&seal.pointers);
        // Channel 3 is switched off only after both buffers are analysed, so the picture shows
        // three results and one "X" row.
        emit tab.chOff(3, true);
        rc->updateView();

        const QString path = TEST_ARTIFACTS_DIR "/analysis-tab.png";
        // Removing any earlier picture first means a failed save cannot leave a stale file that
        // looks current.
        QFile::remove(path);
        QVERIFY(QDir().mkpath(TEST_ARTIFACTS_DIR));
        QVERIFY(tab.grab().save(path));
        // The run is stopped last, after the picture has been taken.
        buttonTipped(rc, "Stop analysis")->click();
    }
};

QTEST_MAIN(TestAnalysisTab)
#include "tst_analysistab.moc"
