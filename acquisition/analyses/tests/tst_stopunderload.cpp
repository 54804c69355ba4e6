// The analyses that act on the device, started and stopped again and again
// while their worker keeps asking the GUI thread for slow actions: a stop
// never hangs on a worker waiting in a request, no pool thread is left
// behind, and another consumer of the stream loses nothing meanwhile.
#include "acquisition/analyses/MembraneRuptureMonitorView.h"
#include "acquisition/analyses/RCEstimationView.h"
#include "acquisition/analyses/VoltageAutomaticControllerView.h"
#include "acquisition/recording/LabBookEvent.h"

#include "common/testsupport/Consumers.h"
#include "common/widgets/ScriptedSeam.h"

#include "helper_Trials.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QThreadPool>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

constexpr int Cycles = 50;
constexpr int SlowMs = 50;
constexpr qint64 PacketsPerCycle = 5000;

// A view under test: the controller and the relay its worker waits on.
struct Subject
{
    std::unique_ptr<AnalysisController> view;
    GuiRequestRelay *relay;
};

} // namespace

class TestStopUnderLoad : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        registerConfigMetaTypes();
        docktest::isolateSettings("tst_stopunderload");
        // As the acquisition program sets it: every loop gets its thread.
        QThreadPool::globalInstance()->setMaxThreadCount(100);
    }

    void stopUnderLoad_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("RC estimation, alternate") << "rc";
        QTest::newRow("holding-voltage controller") << "controller";
        QTest::newRow("membrane monitor") << "monitor";
    }
    void stopUnderLoad()
    {
        QFETCH(QString, kind);
        ScriptedSeam seam;
        // Numbered packets: channel 0 runs through 0..65535, mostly beyond
        // every threshold (saturated for the monitor, above 100 pA).
        DockRig rig("tessa_4ch");
        rig.trials->applyMs = SlowMs;
        auto *other = new RecordingBuffered(1000);
        other->setName("Other");
        other->start();
        rig.manager->addConsumer(other);

        Subject s;
        if (kind == "rc") {
            auto *view = new RCEstimationView(rig.manager.get(), &rig.device, rig.trials.get());
            s = {std::unique_ptr<AnalysisController>(view), &view->requestRelay()};
        } else if (kind == "controller") {
            auto *view = new VoltageAutomaticControllerView(rig.manager.get(), &rig.device, rig.trials.get());
            view->highRuleBox()->setChecked(true);
            view->highDurationBox()->setValue(0); // a command every second sample
            s = {std::unique_ptr<AnalysisController>(view), &view->requestRelay()};
        } else {
            auto *view = new MembraneRuptureMonitorView(rig.manager.get(), &rig.device, nullptr);
            // A slow lab book.
            connect(view, &AnalysisController::labBookEvent, this, [](LabBookEvent *e) {
                QThread::msleep(SlowMs);
                delete e;
            });
            s = {std::unique_ptr<AnalysisController>(view), &view->requestRelay()};
        }
        QThreadPool *pool = QThreadPool::globalInstance();
        const int baseline = pool->activeThreadCount();

        qint64 sent = 0;
        for (int cycle = 0; cycle < Cycles; ++cycle) {
            const int served = s.relay->served();
            s.view->onStart();
            QVERIFY(s.view->isRunning());
            rig.send(PacketsPerCycle);
            sent += PacketsPerCycle;
            // One request carried out; the next ones are on their way.
            QTRY_VERIFY_WITH_TIMEOUT(s.relay->served() > served, 20000);
            s.view->onStop();
            QVERIFY(!s.view->isRunning());
            QVERIFY(pool->activeThreadCount() <= baseline + 1);
        }
        QTRY_COMPARE(pool->activeThreadCount(), baseline);

        // Every packet reached the other consumer, in order.
        QTRY_COMPARE_WITH_TIMEOUT(other->deliveries.packets(), sent, 20000);
        qint64 next = 0;
        for (int b = 0; b < other->deliveries.count(); ++b)
            for (qint64 n : other->deliveries.at(b))
                QCOMPARE(n, next++);
        s.view.reset();
    }

    // Deleting a view whose worker waits in a request: the request is
    // dropped and the deletion does not wait for the GUI thread.
    void deleteWhileWaiting()
    {
        ScriptedSeam seam;
        DockRig rig("tessa_4ch");
        auto view = std::make_unique<VoltageAutomaticControllerView>(rig.manager.get(), &rig.device, rig.trials.get());
        view->highRuleBox()->setChecked(true);
        view->highDurationBox()->setValue(0);
        view->onStart();
        rig.send(2048);
        // No event is processed: the worker's first command stays queued.
        QThread::msleep(100);
        view.reset();
        QCoreApplication::processEvents();
        QVERIFY(rig.trials->log().isEmpty());
    }
};

QTEST_MAIN(TestStopUnderLoad)
#include "tst_stopunderload.moc"
