#include "helper_Consumers.h"
#include "helper_MessageLog.h"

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
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        PoolBlocker blocker;
        pipelinesync::releasing(&blocker);
        pool->start(&blocker);
        {
            RecordingBuffered consumer(1000);
            for (int i = 0; i < 50; ++i) {
                consumer.start();
                consumer.stop();
            }
            consumer.start();
        }
        blocker.gate.release();
        QVERIFY(pool->waitForDone(5000));
        pipelinesync::acquired(&blocker);
        pool->setMaxThreadCount(threads);
    }
};

QTEST_GUILESS_MAIN(TestBufferedConsumer)
#include "tst_BufferedConsumer.moc"
