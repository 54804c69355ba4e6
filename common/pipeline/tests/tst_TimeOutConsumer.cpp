#include "common/testsupport/Consumers.h"
#include "common/testsupport/MessageLog.h"

#include <QtTest>

#include <QThreadPool>

class TestTimeOutConsumer : public QObject
{
    Q_OBJECT
private slots:
    void timeoutFloor_data()
    {
        QTest::addColumn<uint>("asked");
        QTest::addColumn<qint64>("timeout");
        QTest::newRow("0") << 0u << qint64(10);
        QTest::newRow("10") << 10u << qint64(10);
        QTest::newRow("11") << 11u << qint64(11);
    }
    void timeoutFloor()
    {
        QFETCH(uint, asked);
        QFETCH(qint64, timeout);
        RecordingTimeOut consumer(asked);
        QCOMPARE(consumer.getTimeout(), timeout);
    }

    // A time-out of 500 ms with a block every 100 ms hands over five blocks
    // at a time, at the block that arrives when 500 ms have passed.
    void batchesByTime()
    {
        std::atomic<qint64> now{1000};
        RecordingTimeOut consumer(500);
        consumer.setClock([&] { return now.load(); });
        consumer.start();
        PacketSource source;
        for (int b = 1; b <= 12; ++b) {
            now += 100;
            source.feed(consumer, 128);
            if (b == 4)
                QCOMPARE(consumer.deliveries.count(), 0);
            if (b == 5)
                QTRY_COMPARE(consumer.deliveries.count(), 1);
        }
        QTRY_COMPARE(consumer.deliveries.count(), 2);
        QTest::qWait(20);
        QCOMPARE(consumer.deliveries.count(), 2);
        QCOMPARE(consumer.deliveries.at(0), range(0, 640));
        QCOMPARE(consumer.deliveries.at(1), range(640, 640));
    }

    // The clock is monotonic: a wall clock set back does not stall hand-overs.
    void clockIsMonotonic()
    {
        const qint64 a = SeamClock::steadyMs();
        QThread::msleep(15);
        QVERIFY(SeamClock::steadyMs() - a >= 15);
    }

    void nothingArrivesNothingDelivered()
    {
        std::atomic<qint64> now{0};
        RecordingTimeOut consumer(10);
        consumer.setClock([&] { return now.load(); });
        consumer.start();
        now += 1000;
        QTest::qWait(30);
        QCOMPARE(consumer.deliveries.count(), 0);
        PacketSource source;
        source.feed(consumer, 0);
        QTest::qWait(10);
        QCOMPARE(consumer.deliveries.count(), 0);
    }

    // While the worker is busy the latest batch waits for it (a newer one
    // replaces a waiting one) and is delivered when the worker returns.
    void busyWorkerGetsTheLatestBatch()
    {
        WorkerGate gate;
        std::atomic<qint64> now{0};
        RecordingTimeOut consumer(10, &gate);
        consumer.setClock([&] { return now.load(); });
        consumer.start();
        PacketSource source;

        gate.close();
        now += 10;
        source.feed(consumer, 100); // A: the worker takes it and is held
        QVERIFY(gate.entered.tryAcquire(1, 5000));
        now += 10;
        source.feed(consumer, 100); // B waits
        now += 10;
        source.feed(consumer, 100); // C replaces B
        gate.openWide();
        QTRY_COMPARE(consumer.deliveries.count(), 2);
        QCOMPARE(consumer.deliveries.at(0), range(0, 100));
        QCOMPARE(consumer.deliveries.at(1), range(200, 100));

        now += 10;
        source.feed(consumer, 50);
        QTRY_COMPARE(consumer.deliveries.count(), 3);
        QCOMPARE(consumer.deliveries.at(2), range(300, 50));
    }

    void stopAndDeletion()
    {
        MessageLog log;
        WorkerGate gate;
        std::atomic<qint64> now{0};
        {
            RecordingTimeOut consumer(10, &gate);
            consumer.setClock([&] { return now.load(); });
            consumer.start();
            PacketSource source;
            gate.close();
            now += 10;
            source.feed(consumer, 10);
            QVERIFY(gate.entered.tryAcquire(1, 5000));
            now += 10;
            source.feed(consumer, 10); // waiting when the stop comes
            consumer.stop();
            source.feed(consumer, 10);
            gate.openWide();
            consumer.waitForWorker();
            QCOMPARE(consumer.deliveries.count(), 1);
            QCOMPARE(log.texts(QtInfoMsg), QStringList{"Timeout consumer thread terminated"});
        }
        QCOMPARE(log.texts(QtInfoMsg), (QStringList{"Timeout consumer thread terminated", "Consumer deleted"}));
    }

    // Start right after stop, many times, on a pool of two threads.
    void startStopRace()
    {
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(2);
        {
            std::atomic<qint64> now{0};
            RecordingTimeOut consumer(10);
            consumer.setClock([&] { return now.load(); });
            PacketSource source;
            for (int i = 0; i < 300; ++i) {
                consumer.start();
                now += 10;
                source.feed(consumer, 10);
                QVERIFY(waitUntil([&] { return consumer.deliveries.count() == i + 1; }));
                consumer.stop();
            }
        }
        pool->setMaxThreadCount(threads);
    }
};

QTEST_GUILESS_MAIN(TestTimeOutConsumer)
#include "tst_TimeOutConsumer.moc"
