// The stop of a recording with a real packet manager: every packet the writer
// took before the stop is in the files, nothing after; the stop never waits
// for packets that may not come, and survives the manager stopping first.
// The fake device numbers its packets (see FakeProducer), and never drops.
#include "common/pipeline/ProducerConsumerManager.h"

#include "helper_Writers.h"

#include <QtTest>

#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

constexpr double Rate = 10000; // batches of 1,000 packets
constexpr int Block = 128;

using Writer = ProbedWriter<BinaryDataWriter>;

// One device, its manager and a writer recording all four currents and the
// voltage into a fresh folder.
struct Rig
{
    explicit Rig(const QString &folder, qint64 packets)
    {
        producer.packetsToSend = packets;
        writer = new Writer(4, 1, Rate);
        // Batches by count only, whatever the machine's pace: the tests count them.
        writer->setBatchClock([] { return qint64(0); });
        writer->setFileDir(folder + "/");
        writer->setFileName("Data");
    }
    ~Rig()
    {
        manager.stop();
        manager.removeConsumer(writer);
        delete writer;
    }
    bool start()
    {
        if (!writer->startSaving(QString(), {}))
            return false;
        writer->start();
        manager.addConsumer(writer);
        return manager.start();
    }
    std::vector<qint64> recorded() const { return numbersIn(dataFiles(writer->getSavePath() + "Data", ".dat")); }

    PatientProducer producer;
    DeviceManager manager{&producer};
    Writer *writer;
};

} // namespace

class TestStopProtocol : public QObject
{
    Q_OBJECT

private slots:
    // Three pool threads: the device, the manager and the writer's worker.
    void init()
    {
        threads = QThreadPool::globalInstance()->maxThreadCount();
        QThreadPool::globalInstance()->setMaxThreadCount(3);
    }
    void cleanup() { QThreadPool::globalInstance()->setMaxThreadCount(threads); }

    // A stop in the middle of the stream, many times: the files hold the
    // stream from its first packet up to the last one the writer took, with
    // nothing taken and left out. Only a block offered while the stop
    // disabled the writer may have been refused.
    void stopWhileStreaming()
    {
        for (int round = 0; round < 12; ++round) {
            QTemporaryDir dir;
            Rig rig(dir.path(), 4000 * Block);
            QVERIFY(rig.start());
            const qint64 until = 5000 + 9000 * round;
            QVERIFY(waitUntil([&] { return rig.writer->offered.load() >= until; }));
            rig.writer->stopSaving();
            QCOMPARE(rig.writer->pending(), 0u);
            QVERIFY(!rig.writer->enabled.load());

            const std::vector<qint64> numbers = rig.recorded();
            QCOMPARE(numbers, range(0, qint64(numbers.size())));
            QCOMPARE(quint64(numbers.size()), rig.writer->getWrittenSamples());
            QVERIFY(qint64(numbers.size()) >= until - Block);
            QVERIFY(rig.writer->offered.load() - qint64(numbers.size()) <= Block);
        }
    }

    // The device sends no more: the stop writes what is pending and returns.
    void stopWithoutNewPackets()
    {
        QTemporaryDir dir;
        const qint64 sent = 250 * Block; // 32 batches
        Rig rig(dir.path(), sent);
        QVERIFY(rig.start());
        QVERIFY(waitUntil([&] { return rig.writer->offered.load() == sent; }));
        rig.writer->stopSaving();
        QCOMPARE(rig.recorded(), range(0, sent));
    }

    // Once the writer stopped itself the stop waits for nothing: the batches
    // it completed are written, the pending packets dropped.
    void stopAfterTheAutomaticStop()
    {
        QTemporaryDir dir;
        const qint64 sent = 200 * Block; // 25 batches and 600 packets
        Rig rig(dir.path(), sent);
        rig.writer->setStopRequest(true); // no minutes: after the first batch
        WriterSignals signals_(rig.writer);
        QVERIFY(rig.start());
        QVERIFY(waitUntil([&] {
            return rig.writer->offered.load() == sent && rig.writer->getWrittenSamples() == 25000;
        }));
        rig.writer->stopSaving();
        QCOMPARE(rig.recorded(), range(0, 25000));
        QTRY_COMPARE(signals_.autoStops, 1);
    }

    // The manager stops first (the device is gone) while batches wait for a
    // held worker: the worker writes them before it ends and the stop writes
    // the rest; nothing is lost, nothing hangs.
    void managerStopsFirst_data()
    {
        QTest::addColumn<bool>("workerHeld");
        QTest::newRow("worker held at the manager's stop") << true;
        QTest::newRow("worker idle at the manager's stop") << false;
    }
    void managerStopsFirst()
    {
        QFETCH(bool, workerHeld);
        QTemporaryDir dir;
        const qint64 sent = 352 * Block; // 45 batches and 56 packets
        WorkerGate gate;
        Rig rig(dir.path(), sent);
        rig.writer->gate = &gate;
        if (workerHeld)
            gate.close();
        QVERIFY(rig.start());
        QVERIFY(waitUntil([&] { return rig.writer->offered.load() == sent; }));
        if (workerHeld)
            QVERIFY(gate.entered.tryAcquire(1, 5000));
        else
            QVERIFY(waitUntil([&] { return rig.writer->getWrittenSamples() == 45000; }));
        rig.manager.stop();

        std::thread opener([&] {
            QThread::msleep(50);
            gate.openWide();
        });
        rig.writer->stopSaving();
        opener.join();
        QCOMPARE(rig.recorded(), range(0, sent));
    }

    // A stop given a wait waits in its steps, the stopping thread free
    // between them, until the last packet taken is written; the writer
    // counts down what is left. Also when the manager stops meanwhile (its
    // worker then writes the queue before it ends).
    void stopWaitsInSteps_data()
    {
        QTest::addColumn<bool>("managerStops");
        QTest::newRow("manager running") << false;
        QTest::newRow("manager stops during the wait") << true;
    }
    void stopWaitsInSteps()
    {
        QFETCH(bool, managerStops);
        QTemporaryDir dir;
        const qint64 sent = 352 * Block; // 45 batches and 56 packets
        WorkerGate gate;
        gate.close();
        Rig rig(dir.path(), sent);
        rig.writer->gate = &gate;
        QVERIFY(rig.start());
        QVERIFY(waitUntil([&] { return rig.writer->offered.load() == sent; }));
        QVERIFY(gate.entered.tryAcquire(1, 5000));

        // Each step lets the held worker write one batch.
        std::vector<quint64> left;
        rig.writer->stopSaving([&] {
            left.push_back(rig.writer->instantsToWrite());
            if (managerStops && left.size() == 2)
                rig.manager.stop();
            gate.open.release();
            QThread::msleep(1);
        });
        QVERIFY(left.size() >= 46);
        QCOMPARE(left.front(), quint64(sent));
        QVERIFY(std::is_sorted(left.rbegin(), left.rend()));
        QCOMPARE(rig.writer->instantsToWrite(), quint64(0));
        QCOMPARE(rig.recorded(), range(0, sent));
        gate.openWide();
    }

    // A writer that stopped itself while its worker is inside a slow batch:
    // the stop, given a wait, takes the writer's lock in its steps too (the
    // stopping thread stays free while the batch is written).
    void stopTakesTheLockInSteps()
    {
        QTemporaryDir dir;
        WorkerGate gate;
        Rig rig(dir.path(), 2000 * Block);
        rig.writer->gate = &gate;
        rig.writer->setStopRequest(true); // no minutes: after the first batch
        OpenAtExit openAtExit{gate};
        WriterSignals signals_(rig.writer);
        // The gate is closed from the start: a fast worker would otherwise
        // write the whole stream before the test sees the automatic stop.
        gate.close();
        QVERIFY(rig.start());
        QVERIFY(gate.entered.tryAcquire(1, 5000)); // the first batch
        gate.open.release();                       // written: the writer stops itself
        QTRY_COMPARE(signals_.autoStops, 1);
        QVERIFY(gate.entered.tryAcquire(1, 5000)); // a later batch holds the lock

        // Were the lock taken in one, nothing would open the gate: a watchdog
        // does, late, and the test fails instead of hanging.
        std::atomic<bool> stopped{false};
        std::thread watchdog([&] {
            for (int i = 0; i < 500 && !stopped.load(); ++i)
                QThread::msleep(10);
            gate.openWide();
        });
        int steps = 0;
        rig.writer->stopSaving([&] {
            if (++steps == 3)
                gate.open.release();
            QThread::msleep(1);
        });
        stopped = true;
        watchdog.join();
        QVERIFY(steps >= 3);
        QVERIFY(!rig.writer->isSaving());
    }

    // A worker slower than the stream: the manager holds the stream back and
    // the user is told once; the queue is still written.
    void backlogReportedOnce()
    {
        QTemporaryDir dir;
        WorkerGate gate;
        gate.close();
        // More than the 263 batches the writer may queue at 10 kHz.
        const qint64 sent = 3000 * Block;
        Rig rig(dir.path(), sent);
        rig.writer->gate = &gate;
        OpenAtExit openAtExit{gate};
        WriterSignals signals_(rig.writer);
        QVERIFY(rig.start());
        // Filling the queue takes seconds in an instrumented build.
        QTRY_COMPARE_WITH_TIMEOUT(signals_.errors, QStringList{"Recording cannot keep up with the data stream."},
                                  60000);
        QTest::qWait(50);
        QCOMPARE(signals_.errors.size(), 1);
        gate.openWide();
        QVERIFY(waitUntil([&] { return rig.writer->offered.load() == sent; }));
        rig.writer->stopSaving();
        QCOMPARE(rig.recorded(), range(0, sent));
        QCoreApplication::processEvents();
        QCOMPARE(signals_.errors.size(), 1);
    }

private:
    int threads = 0;
};

QTEST_GUILESS_MAIN(TestStopProtocol)
#include "tst_StopProtocol.moc"
