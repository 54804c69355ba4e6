// The analyses that act on the amplifier, on the sample Mira as the program
// meets it: detected from the folder's description, its protocols applied
// through the real settings dock, its stream decoded by the real device link
// into the real packet manager, on the manual clock, the RC view in the real
// analysis tab. The RC estimation switches the protocols itself and reports
// the model cell; a seal lost while the membrane monitor watches saturates the
// channel, which is switched off.
#include "acquisition/analyses/AnalysisTab.h"
#include "acquisition/analyses/MembraneMonitorButton.h"
#include "acquisition/analyses/MembraneRuptureMonitorView.h"
#include "acquisition/analyses/RCEstimationView.h"
#include "acquisition/controls/inputs/ValueWidget.h"
#include "acquisition/controls/protocols/TrialManager.h"
#include "acquisition/controls/widgets/ShortKeys.h"
#include "acquisition/device/simulator/tests/helper_SampleMira.h"
#include "acquisition/display/PlotTab.h"
#include "acquisition/display/RealTimePlotModel.h"
#include "acquisition/recording/LabBookEvent.h"
#include "common/widgets/ScriptedSeam.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

namespace {

// The cell: 10 MOhm access, 5 GOhm membrane, 20 pF, no seal leak. (With the
// sample's 500 MOhm the membrane loads the triangle's capacitive current by
// Rm / (Ra + Rm) and the reading is 5 % low, right at the tolerance.)
constexpr double RaPlusRm = 5.01; // GOhm
constexpr double Cm = 20;         // pF
// A whole number of samples in each quarter of the fixed triangle's 81.92 ms
// (1024 at 50 kHz).
const QString RateChoice = QStringLiteral("50 kHz");

} // namespace

class TestAnalysesOnSimulatedMira : public QObject
{
    Q_OBJECT

    ScriptedSeam seam;
    SampleMira mira;
    ManualClock &clock = mira.clock;
    std::unique_ptr<Device> &device = mira.device;
    std::unique_ptr<ConfigDialog> &dock = mira.dock;
    std::unique_ptr<DeviceManager> manager;
    double rate = 0;
    QWidget mainWindow;

    // Runs the clock on in steps of 10 ms, letting the device thread read and
    // the GUI thread serve, until `done` or `ms` have passed.
    bool runFor(int ms, const std::function<bool()> &done)
    {
        for (int t = 0; t < ms; t += 10) {
            clock.advanceMs(10);
            QThread::msleep(2);
            QCoreApplication::processEvents();
            if (done())
                return true;
        }
        return done();
    }
    void applyProtocol(int protocol, double vhold)
    {
        QCOMPARE(mira.applyProtocol(protocol, {{"vhold", vhold}}), QString());
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("Corvida Tests");
        QCoreApplication::setApplicationName("tst_analysesonsimulatedmira");
        QSettings().clear();
        registerConfigMetaTypes();
        QThreadPool::globalInstance()->setMaxThreadCount(100);
        // The folder's Mira: a whole cell, here with a tighter membrane and
        // without the seal's leak.
        QString why;
        QVERIFY2(mira.start("rm=5000 seal=inf noise=0.2", &why), qPrintable(why));
        QVERIFY(mira.description.contains(" ra=10 rm=500 cm=20 "));
        connect(dock.get(), &ConfigDialog::samplingRateChanged, this, [this](double r, bool) { rate = r; });
        for (QAbstractButton *b : dock->findChildren<QAbstractButton *>())
            if (b->text() == RateChoice)
                b->click();
        QCOMPARE(rate, 50000.0);
        device->onRangeChanged();
        device->onModeChanged();
        device->onConfigChanged();
        device->onSamplingRateChanged(rate, rate);

        // Connected as the program connects it: the device feeds its manager.
        manager = std::make_unique<DeviceManager>(device.get());
        QVERIFY(manager->start());
        applyProtocol(0, 0);
        runFor(200, [] { return false; });
    }

    void cleanupTestCase() { manager.reset(); }

    // Both quantities: the triangle and the seal test alternate batch by
    // batch, switched by the analysis through the GUI thread.
    void rcEstimation()
    {
        AnalysisTab tab(manager.get(), device.get(), dock->getTrialManager());
        emit tab.rateChanged(rate, rate);
        auto &view = *qobject_cast<RCEstimationView *>(tab.tabWidget()->widget(0));
        QVERIFY(view.capacitanceBox()->isChecked() && view.resistanceBox()->isChecked());
        QPushButton *start = nullptr;
        QPushButton *stop = nullptr;
        for (QPushButton *b : view.findChildren<QPushButton *>()) {
            if (b->toolTip() == "Start analysis")
                start = b;
            if (b->toolTip() == "Stop analysis")
                stop = b;
        }
        QVERIFY(start && stop);
        start->click();
        QVERIFY(view.isRunning());
        QCOMPARE(view.getEstimation()->getType(), RCEstimation::Alternate);

        // Four batches of 2.5 s: two of each protocol. The clock stops a
        // little after each batch's end until the worker has asked for the
        // next protocol, however slow the build: every batch starts with the
        // protocol switched within its first quarter.
        const auto measured = [&] {
            const RCTable t = view.getEstimation()->resultCopy();
            return t.size() == 1 && t[0].first > 0 && t[0].second > 0;
        };
        GuiRequestRelay &relay = view.requestRelay();
        int served = 0;
        int sinceServed = 0;
        for (int t = 0; t < 15000 && !(measured() && relay.served() >= 4); t += 10) {
            if (relay.served() > served) {
                served = relay.served();
                sinceServed = 0;
            }
            if (sinceServed >= 2600) {
                QTRY_VERIFY_WITH_TIMEOUT(relay.served() > served, 60000);
                continue;
            }
            runFor(10, [] { return false; });
            sinceServed += 10;
        }
        QVERIFY2(measured() && relay.served() >= 4, qPrintable(QString("served %1").arg(relay.served())));
        const RCTable t = view.getEstimation()->resultCopy();
        qInfo("Estimated: %g pF, %g GOhm", t[0].first, t[0].second);
        QVERIFY2(std::fabs(t[0].first - Cm) <= 0.05 * Cm, qPrintable(QString("%1 pF").arg(t[0].first)));
        QVERIFY2(std::fabs(t[0].second - RaPlusRm) <= 0.05 * RaPlusRm, qPrintable(QString("%1 GOhm").arg(t[0].second)));
        view.updateView();
        QVERIFY(view.tableModel()->item(0, 1)->text().endsWith(" pF"));
        QVERIFY(view.tableModel()->item(0, 2)->text().endsWith(" G" + QString(QChar(0x03A9))));

        stop->click();
        QCOMPARE(dock->getProtocolSelector()->value(), 0.0);
    }

    // Held at +60 mV, the cell draws about 12 pA; the seal gives way and
    // the current goes beyond the range (the calibrated full scale, above
    // 32765/32768 of 200 pA on this side), for longer than 300 ms.
    void sealLossSwitchesTheChannelOff()
    {
        applyProtocol(0, 60);
        ShortKeys::getInstance().setMainWindow(&mainWindow);
        RealTimePlotModel plotModel(1, {});
        PlotTab plotTab(&plotModel, device->getConfig()->getGuiConfig(), plotModel.getCutFrequencies());
        connect(&plotTab, &PlotTab::chOnDelegate, dock.get(), &ConfigDialog::onButtonDelegateRequest);
        // The Mira has no on/off control of its own: the button is the switch.

        MembraneRuptureMonitorView view(manager.get(), device.get(), &plotTab);
        view.onSamplingRateChanged(rate, rate);
        QStringList lines;
        connect(&view, &AnalysisController::labBookEvent, this, [&](LabBookEvent *e) {
            lines << e->buildString();
            delete e;
        });
        view.onStart();
        QVERIFY(!runFor(1000, [&] { return !lines.isEmpty(); }));
        QVERIFY(view.getButtons()[0]->isChecked());

        mira.amplifier()->injectSealLoss(0, 1e6);
        // A second of it, then the worker's time, whatever the build.
        runFor(1000, [] { return false; });
        QTRY_VERIFY_WITH_TIMEOUT(!lines.isEmpty(), 30000);
        QVERIFY(!view.getButtons()[0]->isChecked());
        QVERIFY2(lines[0].endsWith(", Membrane Monitor, Channel switched off: 1"), qPrintable(lines[0]));
        view.onStop();
        ShortKeys::getInstance().clear();
        ShortKeys::getInstance().setMainWindow(nullptr);
    }
};

QTEST_MAIN(TestAnalysesOnSimulatedMira)
#include "tst_analysesonsimulatedmira.moc"
