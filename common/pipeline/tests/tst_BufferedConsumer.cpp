#include "common/testsupport/Consumers.h"
#include "common/testsupport/MessageLog.h"

#include <QtTest>

#include <QThreadPool>

#include <thread>

// Holds the pool's only thread until its gate opens. Its hand-off through the
// pool is annotated like the pipeline's own, so the thread sanitizer sees it.
class PoolBlocker : public QRunnable
{
public:
    PoolBlocker() { setAutoDelete(false); }
    void run() override
    {
        pipelinesync::acquired(this);
        gate.acquire();
        pipelinesync::releasing(this);
    }
    QSemaphore gate;
};

// The global pool limited to one thread, held by a blocker until release().
class BlockedPool
{
public:
    BlockedPool() : pool(QThreadPool::globalInstance()), threads(pool->maxThreadCount())
    {
        pool->setMaxThreadCount(1);
        pipelinesync::releasing(&blocker);
        pool->start(&blocker);
    }
    ~BlockedPool() { pool->setMaxThreadCount(threads); }
    // Lets the blocker end; true once the pool is idle.
    bool release()
    {
        blocker.gate.release();
        const bool done = pool->waitForDone(5000);
        pipelinesync::acquired(&blocker);
        return done;
    }

private:
    QThreadPool *pool;
    const int threads;
    PoolBlocker blocker;
};

class TestBufferedConsumer : public QObject
{
    Q_OBJECT
private slots:
    void batchSizeFloor_data()
    {
        QTest::addColumn<uint>("asked");
        QTest::addColumn<uint>("size");
        QTest::newRow("0") << 0u << 1000u;
        QTest::newRow("500") << 500u << 1000u;
        QTest::newRow("1000") << 1000u << 1000u;
        QTest::newRow("1001") << 1001u << 1001u;
    }
    void batchSizeFloor()
    {
        QFETCH(uint, asked);
        QFETCH(uint, size);
        RecordingBuffered consumer(asked);
        QCOMPARE(consumer.getBatchSize(), size);
    }

    // 8 blocks of 128 into batches of 1000: one batch after the eighth block,
    // 24 packets kept for the next.
    void batchesByCount()
    {
        RecordingBuffered consumer(1000);
        consumer.start();
        PacketSource source;
        for (int b = 0; b < 7; ++b)
            source.feed(consumer, 128);
        QCOMPARE(consumer.pending(), 896u);
        QTest::qWait(20);
        QCOMPARE(consumer.deliveries.count(), 0);
        source.feed(consumer, 128);
        QCOMPARE(consumer.pending(), 24u);
        QTRY_COMPARE(consumer.deliveries.count(), 1);
        QCOMPARE(consumer.deliveries.at(0), range(0, 1000));
        // Single packets count the same way.
        for (int i = 0; i < 976; ++i) {
            std::vector<DataPacket> one = source.next(1);
            consumer.receive(one.data());
        }
        QTRY_COMPARE(consumer.deliveries.count(), 2);
        QCOMPARE(consumer.deliveries.at(1), range(1000, 1000));
        QCOMPARE(consumer.pending(), 0u);
    }

    void ignoredInput()
    {
        RecordingBuffered consumer(1000);
        PacketSource source;
        source.feed(consumer, 128); // not started yet
        QCOMPARE(consumer.pending(), 0u);
        consumer.start();
        source.feed(consumer, 0);
        QCOMPARE(consumer.pending(), 0u);
        consumer.stop();
        source.feed(consumer, 1000);
        QCOMPARE(consumer.pending(), 0u);
        QTest::qWait(20);
        QCOMPARE(consumer.deliveries.count(), 0);
        // Disabled: nothing is taken even when offered.
        consumer.start();
        consumer.enabled = false;
        source.feed(consumer, 1500);
        QCOMPARE(consumer.pending(), 0u);
        QCOMPARE(consumer.flush(), quint64(0));
    }

    // flush() hands the partial batch over, cut to its packets; with nothing
    // pending it hands nothing. It returns what waitForDelivery() waits for.
    void flushHandsThePartialBatchOver()
    {
        RecordingBuffered consumer(1000);
        QCOMPARE(consumer.flush(), quint64(0)); // never started
        consumer.start();
        PacketSource source;
        source.feed(consumer, 1500);
        QCOMPARE(consumer.flush(), quint64(2));
        QVERIFY(consumer.waitForDelivery(2));
        QCOMPARE(consumer.deliveries.count(), 2);
        QCOMPARE(consumer.deliveries.at(1), range(1000, 500));
        QCOMPARE(consumer.pending(), 0u);
        QCOMPARE(consumer.flush(), quint64(2));
        // Full batches again after it.
        source.feed(consumer, 1000);
        QVERIFY(consumer.waitForDelivery(3));
        QCOMPARE(consumer.deliveries.at(2), range(1500, 1000));
    }

    // Batches bounded in time as well: a batch whose first packet has waited
    // the age goes over as it is, at the next block or, when none comes, by
    // the worker itself; the next batch counts from its own first packet,
    // and a batch that fills first goes by count as ever.
    void batchesByAge()
    {
        // The worker reads a clock of its own, moved on only where the worker
        // is meant to act: a worker seeing the feeder's clock could hand the
        // batch over between the clock's step and the feed that should do it.
        std::atomic<qint64> now{1000};
        std::atomic<qint64> workerNow{1000};
        const std::thread::id feeder = std::this_thread::get_id();
        RecordingBuffered consumer(1000);
        consumer.setBatchClock([&] {
            return std::this_thread::get_id() == feeder ? now.load() : workerNow.load();
        });
        consumer.setMaxBatchAge(100);
        consumer.start();
        PacketSource source;
        source.feed(consumer, 128);
        now += 99;
        source.feed(consumer, 128);
        QCOMPARE(consumer.pending(), 256u);
        now += 1;
        source.feed(consumer, 128);
        QCOMPARE(consumer.pending(), 0u);
        QTRY_COMPARE(consumer.deliveries.count(), 1);
        QCOMPARE(consumer.deliveries.at(0), range(0, 384));

        source.feed(consumer, 10);
        QTest::qWait(20);
        QCOMPARE(consumer.deliveries.count(), 1);
        now += 100;
        workerNow = now.load();
        QTRY_COMPARE(consumer.deliveries.count(), 2);
        QCOMPARE(consumer.deliveries.at(1), range(384, 10));
        QCOMPARE(consumer.pending(), 0u);

        source.feed(consumer, 1200);
        QCOMPARE(consumer.pending(), 200u);
        QTRY_COMPARE(consumer.deliveries.count(), 3);
        QCOMPARE(consumer.deliveries.at(2), range(394, 1000));
        // The stop protocol's hand-over and count are those of any batch.
        QCOMPARE(consumer.flush(), quint64(4));
        QVERIFY(consumer.waitForDelivery(4));
        QCOMPARE(consumer.deliveries.at(3), range(1394, 200));
    }

    // Flushes between the feeder's blocks: every packet is delivered once, in
    // order, whatever the cuts.
    void flushWhileFeeding()
    {
        RecordingBuffered consumer(1000);
        consumer.start();
        const int blocks = 3000;
        std::atomic<bool> fed{false};
        std::thread feeder([&] {
            PacketSource source;
            for (int b = 0; b < blocks; ++b)
                source.feed(consumer, 128);
            fed = true;
        });
        int flushes = 0;
        while (!fed.load()) {
            consumer.flush();
            ++flushes;
            QThread::usleep(100);
        }
        feeder.join();
        QVERIFY(consumer.waitForDelivery(consumer.flush()));
        std::vector<qint64> all;
        for (int i = 0; i < consumer.deliveries.count(); ++i) {
            const std::vector<qint64> batch = consumer.deliveries.at(i);
            all.insert(all.end(), batch.begin(), batch.end());
        }
        QCOMPARE(all, range(0, qint64(blocks) * 128));
        QVERIFY(flushes > 1);
    }

    // At stop() the batches still queued are dropped, or delivered first when
    // the consumer asks for it; a wait for their delivery ends at the stop.
    // A flush after the stop is left for deliverQueued(), which delivers it
    // on the calling thread.
    void queuedBatchesAtStop_data()
    {
        QTest::addColumn<bool>("deliver");
        QTest::newRow("dropped") << false;
        QTest::newRow("delivered") << true;
    }
    void queuedBatchesAtStop()
    {
        QFETCH(bool, deliver);
        WorkerGate gate;
        gate.close();
        RecordingBuffered consumer(1000, &gate);
        consumer.setDeliverQueuedAtStop(deliver);
        consumer.start();
        PacketSource source;
        source.feed(consumer, 3500);
        QVERIFY(gate.entered.tryAcquire(1, 5000));
        std::thread stopper([&] {
            QThread::msleep(50);
            consumer.stop();
        });
        QVERIFY(!consumer.waitForDelivery(3));
        stopper.join();
        gate.openWide();
        consumer.waitForWorker();
        QCOMPARE(consumer.deliveries.count(), deliver ? 3 : 1);
        QCOMPARE(consumer.deliveries.at(consumer.deliveries.count() - 1),
                 range(deliver ? 2000 : 0, 1000));

        QCOMPARE(consumer.flush(), quint64(4));
        QCOMPARE(consumer.deliverQueued(), 1);
        QCOMPARE(consumer.deliveries.at(consumer.deliveries.count() - 1), range(3000, 500));
        QVERIFY(consumer.lastThread.load() == std::this_thread::get_id());
        QCOMPARE(consumer.deliverQueued(), 0);
    }

    // While the consumer runs, its worker delivers: deliverQueued() leaves
    // the queue alone.
    void deliverQueuedOnlyOnceStopped()
    {
        WorkerGate gate;
        gate.close();
        RecordingBuffered consumer(1000, &gate);
        consumer.start();
        PacketSource source;
        source.feed(consumer, 2000);
        QVERIFY(gate.entered.tryAcquire(1, 5000));
        QCOMPARE(consumer.deliverQueued(), 0);
        gate.openWide();
        QVERIFY(consumer.waitForDelivery(2));
        QCOMPARE(consumer.deliveries.at(1), range(1000, 1000));
    }

    // Batches handed over while the worker is busy wait for it: each is
    // delivered once, in order.
    void busyWorkerLosesNoBatch()
    {
        MessageLog log;
        WorkerGate gate;
        gate.close();
        RecordingBuffered consumer(1000, &gate);
        consumer.start();
        PacketSource source;
        for (int b = 0; b < 40; ++b) // 5 batches and 120 packets
            source.feed(consumer, 128);
        QVERIFY(gate.entered.tryAcquire(1, 5000));
        QCOMPARE(consumer.deliveries.count(), 0);
        gate.openWide();
        QTRY_COMPARE(consumer.deliveries.count(), 5);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(consumer.deliveries.at(i), range(1000 * i, 1000));
        QCOMPARE(consumer.pending(), 120u);
        QCOMPARE(log.texts(QtDebugMsg), QStringList{"Undefined: Buffered consumer backlog 4"});
    }

    // A consumer that must not hold the stream back: at the bound the newest
    // waiting batch makes way for each new one, counted in the log; the
    // others keep their order and nothing waits.
    void replaceNewestAtTheBound()
    {
        MessageLog log;
        WorkerGate gate;
        gate.close();
        const unsigned int size = 65536; // a bound of 4 waiting batches
        RecordingBuffered consumer(size, &gate);
        consumer.setReplaceNewestWhenFull(true);
        consumer.start();
        PacketSource source;
        source.feed(consumer, int(size));
        QVERIFY(gate.entered.tryAcquire(1, 5000));
        for (int b = 1; b <= 7; ++b) {
            source.feed(consumer, int(size));
            QVERIFY(!consumer.isBacklogFull());
        }
        gate.openWide();
        QTRY_COMPARE(consumer.deliveries.count(), 5);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(consumer.deliveries.at(i), range(qint64(size) * i, size));
        QCOMPARE(consumer.deliveries.at(4), range(qint64(size) * 7, size));
        QCOMPARE(log.texts(QtDebugMsg), (QStringList{"Undefined: Buffered consumer backlog 4",
                                                     "Undefined: Buffered consumer batches replaced 1",
                                                     "Undefined: Buffered consumer batches replaced 2"}));
    }

    // After stop() the worker ends: nothing is delivered again, batches still
    // queued are dropped with a note, the partial batch is never delivered.
    void stopEndsTheWorker()
    {
        MessageLog log;
        WorkerGate gate;
        RecordingBuffered consumer(1000, &gate);
        consumer.setName("Writer");
        consumer.start();
        PacketSource source;
        source.feed(consumer, 1000);
        QTRY_COMPARE(consumer.deliveries.count(), 1);

        gate.close();
        source.feed(consumer, 3500);
        QVERIFY(gate.entered.tryAcquire(1, 5000));
        consumer.stop();
        gate.openWide();
        consumer.waitForWorker();
        QCOMPARE(consumer.deliveries.count(), 2);
        QCOMPARE(consumer.deliveries.at(1), range(1000, 1000));
        QCOMPARE(log.texts(QtDebugMsg), QStringList{"Writer: Buffered consumer batches dropped at stop 2"});
        QCOMPARE(log.texts(QtInfoMsg), QStringList{"Writer: Buffered consumer thread terminated"});

        // A restart begins with an empty batch.
        consumer.start();
        QCOMPARE(consumer.pending(), 0u);
        source.number = 0;
        source.feed(consumer, 1000);
        QTRY_COMPARE(consumer.deliveries.count(), 3);
        QCOMPARE(consumer.deliveries.at(2), range(0, 1000));
    }

    void deletionLogsItsName()
    {
        MessageLog log;
        {
            RecordingBuffered consumer(1000);
            consumer.setName("Writer");
            consumer.start();
            PacketSource().feed(consumer, 1000);
            QTRY_COMPARE(consumer.deliveries.count(), 1);
        }
        QCOMPARE(log.texts(QtInfoMsg),
                 (QStringList{"Writer: Buffered consumer thread terminated", "Writer: Buffered consumer deleted"}));
    }

    // Deleting a consumer whose worker is inside a slow receiveBuffer()
    // waits for that worker, however long it takes.
    void deletionWaitsForTheWorker()
    {
        WorkerGate gate;
        gate.close();
        auto *consumer = new RecordingBuffered(1000, &gate);
        consumer->start();
        PacketSource source;
        source.feed(*consumer, 1000);
        QVERIFY(gate.entered.tryAcquire(1, 5000));

        std::atomic<bool> deleted{false};
        std::thread deleter([&] {
            delete consumer;
            deleted = true;
        });
        QTest::qWait(300);
        QVERIFY(!deleted.load());
        gate.openWide();
        deleter.join();
        QVERIFY(deleted.load());
    }

    // Start right after stop, many times, on a pool of two threads: every
    // start gets a worker that delivers.
    void startStopRace()
    {
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(2);
        {
            RecordingBuffered consumer(1000);
            PacketSource source;
            for (int i = 0; i < 300; ++i) {
                consumer.start();
                source.feed(consumer, 1000);
                QVERIFY(waitUntil([&] { return consumer.deliveries.count() == i + 1; }));
                consumer.stop();
                if (i % 2)
                    consumer.waitForWorker();
            }
            // Start and stop with no packets at all.
            for (int i = 0; i < 300; ++i) {
                consumer.start();
                consumer.stop();
            }
        }
        pool->setMaxThreadCount(threads);
    }

    // A worker that never got a pool thread is taken back, not waited for.
    void workerThatNeverRan()
    {
        BlockedPool blocked;
        {
            RecordingBuffered consumer(1000);
            for (int i = 0; i < 50; ++i) {
                consumer.start();
                consumer.stop();
            }
            consumer.start();
        }
        QVERIFY(blocked.release());
    }

    // Batches of a worker that never ran are delivered by deliverQueued().
    void deliverQueuedWhenTheWorkerNeverRan()
    {
        BlockedPool blocked;
        {
            RecordingBuffered consumer(1000);
            consumer.start();
            PacketSource source;
            source.feed(consumer, 2500);
            consumer.stop();
            consumer.flush();
            QCOMPARE(consumer.deliverQueued(), 3);
            QCOMPARE(consumer.deliveries.at(0), range(0, 1000));
            QCOMPARE(consumer.deliveries.at(2), range(2000, 500));
        }
        QVERIFY(blocked.release());
    }
};

QTEST_GUILESS_MAIN(TestBufferedConsumer)
#include "tst_BufferedConsumer.moc"
