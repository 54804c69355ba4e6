// The analysis framework on a live packet manager: wrappers, the adapter
// consumer, the controller's runs, buttons, restarts and teardown.
#include "acquisition/analyses/AnalysisControllerAdapter.h"
#include "acquisition/analyses/AnalyzerAdapter.h"
#include "acquisition/analyses/DataWrapperAdapter.h"

#include "helper_TestView.h"

#include <QHBoxLayout>
#include <QtTest>

#include <memory>
#include <thread>

namespace {

// Every message logged while it exists, from any thread.
class LogCatcher
{
public:
    LogCatcher() { previous = qInstallMessageHandler(&LogCatcher::handle); }
    ~LogCatcher() { qInstallMessageHandler(previous); }
    static QStringList texts()
    {
        std::lock_guard<std::mutex> guard(mutex());
        return lines();
    }

private:
    static void handle(QtMsgType, const QMessageLogContext &, const QString &text)
    {
        std::lock_guard<std::mutex> guard(mutex());
        lines() << text;
    }
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static QStringList &lines()
    {
        static QStringList l;
        return l;
    }
    QtMessageHandler previous;
};

// A device stand-in streaming numbered packets, and its manager.
struct Stream
{
    FakeProducer producer;
    std::unique_ptr<DeviceManager> manager = std::make_unique<DeviceManager>(&producer);

    explicit Stream(unsigned int ring = 1u << 16) : producer(ring) { manager->start(); }
    ~Stream() { manager.reset(); }
    void send(qint64 packets) { producer.packetsToSend += packets; }
};

} // namespace

class TestAnalysisController : public QObject
{
    Q_OBJECT
private slots:
    void wrapperShowsThePacket()
    {
        DataPacket packet(3, 0);
        packet.setValue(0, 1.5f);
        packet.setValue(2, -7.0f);
        packet.setVc(12.5f);
        const DataWrapperAdapter wrapper(packet);
        packet.setValue(0, 99.0f); // the wrapper keeps its own copy
        QCOMPARE(wrapper.getValue(0), 1.5f);
        QCOMPARE(wrapper.getValue(2), -7.0f);
        QVERIFY(wrapper.hasVc()); // even without a voltage channel
        QCOMPARE(wrapper.getVc(), 12.5f);
        QCOMPARE(wrapper.getChannelsCount(), 3);
        QCOMPARE(wrapper.getCurrentChannelsCount(), 3);
        QCOMPARE(wrapper.getVoltageChannelsCount(), 0);
    }

    // Batches are never smaller than 1000 packets.
    void batchSizes_data()
    {
        QTest::addColumn<uint>("asked");
        QTest::addColumn<int>("size");
        QTest::newRow("1") << 1u << 1000;
        QTest::newRow("500") << 500u << 1000;
        QTest::newRow("1000") << 1000u << 1000;
        QTest::newRow("4096") << 4096u << 4096;
    }
    void batchSizes()
    {
        QFETCH(uint, asked);
        QFETCH(int, size);
        Stream stream;
        TestView<ProbeAnalysis> view(stream.manager.get());
        view.bufferSize = asked;
        view.startBtn()->click();
        QVERIFY(view.isRunning());
        stream.send(3 * size + 300);
        QVERIFY(waitUntil([&] { return view.held()->snapshot().batchSizes.size() == 3; }));
        QCOMPARE(view.held()->snapshot().batchSizes, std::vector<std::size_t>(3, std::size_t(size)));
        QCOMPARE(static_cast<AnalyzerAdapter *>(view.currentConsumer())->getBatchSize(), uint(size));
        view.stopBtn()->click();
    }

    // The default batch feed: analyze() once per packet, in stream order, on
    // the consumer that the analysis names (no name: log lines start bare).
    void analyzeOncePerPacketInOrder()
    {
        LogCatcher log;
        Stream stream;
        {
            TestView<CountingAnalysis> view(stream.manager.get());
            view.startBtn()->click();
            stream.send(5 * 1024);
            QVERIFY(waitUntil([&] { return view.held()->numbers().size() == 5000; }));
            view.stopBtn()->click();
            QCOMPARE(view.held()->numbers(), range(0, 5000));
        }
        QVERIFY(LogCatcher::texts().contains(": Buffered consumer thread terminated"));
        {
            TestView<ProbeAnalysis> named(stream.manager.get());
            named.startBtn()->click();
            stream.send(1024);
            QVERIFY(waitUntil([&] { return named.held()->numbers().size() == 1000; }));
            named.stopBtn()->click();
        }
        QVERIFY(LogCatcher::texts().contains("Probe: Buffered consumer thread terminated"));
    }

    // The adapter borrows its analysis; deleting the adapter waits for its
    // worker to leave the batch it is in, and leaves the analysis intact.
    void deletingTheAdapterKeepsTheAnalysis()
    {
        WorkerGate gate;
        gate.close();
        bool deleted = false;
        ProbeAnalysis analysis(&deleted, &gate);
        auto *adapter = new AnalyzerAdapter(1000, &analysis);
        adapter->start();
        PacketSource source;
        source.feed(*adapter, 1000);
        QVERIFY(gate.entered.tryAcquire(1, 5000));
        std::thread opener([&] {
            QThread::msleep(50);
            gate.openWide();
        });
        delete adapter;
        opener.join();
        QVERIFY(!deleted);
        QCOMPARE(analysis.snapshot().numbers, range(0, 1000));
    }

    void buttonStates()
    {
        Stream stream;
        TestView<ProbeAnalysis> view(stream.manager.get());
        const auto states = [&] {
            return QVector<bool>{view.startBtn()->isEnabled(), view.stopBtn()->isEnabled(),
                                 view.resetBtn()->isEnabled(), view.exportBtn()->isEnabled(),
                                 view.labBookBtn()->isEnabled()};
        };
        QCOMPARE(states(), (QVector<bool>{true, false, false, false, false}));
        QVERIFY(view.labBookBtn()->isHidden());
        QCOMPARE(view.startBtn()->toolTip(), QString("Start analysis"));
        QCOMPARE(view.labBookBtn()->toolTip(), QString("Copy analysis results to labbook"));
        QCOMPARE(view.startBtn()->size(), QSize(32, 32));
        QVERIFY(!view.startBtn()->icon().isNull());

        view.startBtn()->click();
        QCOMPARE(states(), (QVector<bool>{false, true, true, true, true}));
        QCOMPARE(stream.manager->consumersCount(), 1);
        view.stopBtn()->click();
        QCOMPARE(states(), (QVector<bool>{true, false, true, true, true}));
        QCOMPARE(stream.manager->consumersCount(), 0);

        // A refused start: stopped again, nothing listed with the manager.
        view.make = [] { return nullptr; };
        view.startBtn()->click();
        QVERIFY(!view.isRunning());
        QCOMPARE(states(), (QVector<bool>{true, false, true, false, true}));
        QCOMPARE(stream.manager->consumersCount(), 0);
        QVERIFY(view.held() == nullptr);
        QVERIFY(view.currentConsumer() != nullptr); // the last run's, kept for deletion
    }

    // A second start builds a new consumer (the old one deleted); a held
    // analysis keeps counting across runs; finishConsuming() comes once per
    // stop, after the last batch.
    void runsAccumulateInTheHeldAnalysis()
    {
        Stream stream;
        TestView<ProbeAnalysis> view(stream.manager.get());
        view.startBtn()->click();
        ProbeAnalysis *first = view.held();
        ContentConsumer<DataPacket> *consumer = view.currentConsumer();
        stream.send(2048);
        QVERIFY(waitUntil([&] { return first->snapshot().numbers.size() == 2000; }));
        view.stopBtn()->click();
        QCOMPARE(first->snapshot().finishes, 1);

        first->rearm();
        view.startBtn()->click();
        QVERIFY(view.currentConsumer() != consumer);
        QCOMPARE(view.held(), first);
        stream.send(1024 * 2);
        QVERIFY(waitUntil([&] { return first->snapshot().numbers.size() == 4000; }));
        view.stopBtn()->click();
        const ProbeResult r = first->snapshot();
        QCOMPARE(r.finishes, 2);
        QCOMPARE(r.batchesAfterFinish, 0);

        // A new analysis replaces the held one, which goes once its consumer is done.
        bool deleted = false;
        view.make = [&] { return new ProbeAnalysis(&deleted); };
        view.startBtn()->click();
        QVERIFY(view.held() != first);
        view.stopBtn()->click();
        bool replacedDeleted = false;
        ProbeAnalysis *second = view.held();
        view.make = [&] { return new ProbeAnalysis(&replacedDeleted); };
        view.startBtn()->click();
        QVERIFY(deleted);
        QVERIFY(view.held() != second);
        view.stopBtn()->click();
    }

    // A rate change while running stops, stores the rate, pauses 100 ms and
    // starts once; while stopped it only stores the rate.
    void rateChange()
    {
        Stream stream;
        TestView<ProbeAnalysis> view(stream.manager.get());
        EventSeam seam(&view.events);
        view.onSamplingRateChanged(5000, 10000);
        QCOMPARE(view.getSamplingRate(), 10000.0);
        QVERIFY(view.events.isEmpty());

        view.startBtn()->click();
        view.events.clear();
        view.onSamplingRateChanged(1000, 2000);
        QCOMPARE(view.events, (QStringList{"stop", "sleep 100", "start 2000"}));
        QVERIFY(view.isRunning());
        QCOMPARE(view.getSamplingRate(), 2000.0);
        view.stopBtn()->click();
    }

    // A range change resets: only a redraw while stopped, a restart while running.
    void rangeChange()
    {
        Stream stream;
        TestView<ProbeAnalysis> view(stream.manager.get());
        CurrentRange_t range;
        range.max = 20;
        range.unit = "nA";
        range.index = 2;
        view.setRange(range);
        QCOMPARE(view.getRange().unit, QString("nA"));
        QCOMPARE(view.getRange().index, 2);
        QCOMPARE(view.updates, 1);
        QVERIFY(view.events.isEmpty());

        view.startBtn()->click();
        view.events.clear();
        view.setRange(range);
        QCOMPARE(view.events, (QStringList{"stop", "start 1000"}));
        QVERIFY(view.isRunning());
        view.stopBtn()->click();
    }

    // The lab-book button shows only once a view has placed it.
    void labBookButtonVisibility()
    {
        Stream stream;
        QWidget window;
        auto *view = new TestView<ProbeAnalysis>(stream.manager.get());
        view->setLabbookActive(true);
        QVERIFY(view->labBookBtn()->isHidden());
        QVERIFY(view->labBookBtn()->parentWidget() == nullptr);

        auto *row = new QHBoxLayout(&window);
        row->addWidget(view);
        row->addWidget(view->labBookBtn());
        window.show();
        QVERIFY(!view->labBookBtn()->isVisible());
        view->setLabbookActive(true);
        QVERIFY(view->labBookBtn()->isVisible());
        view->setLabbookActive(false);
        QVERIFY(!view->labBookBtn()->isVisible());
    }

    // An analysis whose worker is held never holds the stream back: another
    // consumer (a recording, the display) still gets every packet, in order,
    // and the ring drops nothing; the analysis loses batches instead.
    void heldAnalysisHoldsNothingBack()
    {
        const qint64 packets = 300 * 1024; // past the adapter's bound of 262 batches
        Stream stream(1u << 19);           // room for all of it, should the manager stall
        auto *other = new RecordingBuffered(1000);
        other->start();
        stream.manager->addConsumer(other); // the manager's from now on
        WorkerGate gate;
        gate.close();
        TestView<ProbeAnalysis> view(stream.manager.get());
        view.make = [&] { return new ProbeAnalysis(nullptr, &gate); };
        OpenAtExit openAtExit{gate}; // a failed check below does not leave the view's worker held
        view.startBtn()->click();
        stream.send(packets);
        QVERIFY(gate.entered.tryAcquire(1, 5000));
        QVERIFY(waitUntil([&] { return other->deliveries.packets() == packets / 1000 * 1000; }, 20000));
        QVERIFY(!view.currentConsumer()->isBacklogFull());
        std::vector<qint64> all;
        for (int i = 0; i < other->deliveries.count(); ++i) {
            const std::vector<qint64> batch = other->deliveries.at(i);
            all.insert(all.end(), batch.begin(), batch.end());
        }
        QCOMPARE(all, range(0, packets / 1000 * 1000));
        QCOMPARE(stream.producer.getBuffer().droppedCount(), quint64(0));
        gate.openWide();
        view.stopBtn()->click();
        const ProbeResult seen = view.held()->snapshot();
        QVERIFY(seen.batchSizes.size() < std::size_t(packets / 1000));
    }

    // Start, stop and reset in quick succession against a slow analysis while
    // the stream flows: nothing freezes, nothing is touched after deletion.
    void startStopResetAgainstASlowAnalysis()
    {
        Stream stream;
        stream.send(qint64(1) << 40);
        auto view = std::make_unique<TestView<ProbeAnalysis>>(stream.manager.get());
        EventSeam seam(&view->events);
        int made = 0;
        view->make = [&] {
            if (view->held() && made % 3 != 0)
                return view->held();
            ++made;
            auto *a = new ProbeAnalysis();
            a->delayMs = 3;
            return a;
        };
        for (int round = 0; round < 40; ++round) {
            view->startBtn()->click();
            if (round % 2 == 0)
                view->resetBtn()->click();
            if (round % 5 == 0)
                view->onSamplingRateChanged(1000, 1000 + round);
            if (round % 7 == 0)
                QThread::msleep(5);
            ++made;
            view->stopBtn()->click();
            view->held()->rearm();
        }
        view->startBtn()->click();
        QVERIFY(waitUntil([&] { return !view->held()->snapshot().batchSizes.empty(); }));
        view.reset(); // destroyed while running: its consumer goes with the manager
        QVERIFY(stream.producer.sent.load() > 0);
    }

    // At a disconnect the manager stops, stops every consumer and tells its
    // listeners under its list lock; the views are torn down from there, so
    // their destruction must not take that lock.
    void teardownUnderTheManagersLock()
    {
        struct Teardown : ManagerListener
        {
            std::unique_ptr<TestView<ProbeAnalysis>> view;
            void onManagerDisconnect() override { view.reset(); }
        } teardown;
        Stream stream;
        stream.manager->addListener(&teardown);
        bool deleted = false;
        teardown.view = std::make_unique<TestView<ProbeAnalysis>>(stream.manager.get());
        teardown.view->make = [&] { return new ProbeAnalysis(&deleted); };
        teardown.view->startBtn()->click();
        stream.send(1 << 20);
        QVERIFY(waitUntil([&] { return stream.producer.sent.load() > 10000; }));
        stream.manager->stop();
        QVERIFY(!teardown.view);
        QVERIFY(deleted);
    }
};

QTEST_MAIN(TestAnalysisController)
#include "tst_analysiscontroller.moc"
