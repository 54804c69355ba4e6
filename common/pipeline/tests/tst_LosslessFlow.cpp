#include "common/pipeline/ProducerConsumerManager.h"

#include "common/testsupport/Consumers.h"
#include "common/testsupport/FakeProducer.h"
#include "common/testsupport/MessageLog.h"

#include <QtTest>

#include <QElapsedTimer>
#include <QThreadPool>

#include <thread>

namespace {

constexpr unsigned int Capacity = 4096;

// A source read from disk: numbered packets in blocks of `block` (the last
// one shorter), then the end. Endless when `total` is negative.
class FileLikeProducer : public Producer<DataPacket>
{
public:
    FileLikeProducer(qint64 total, int block) : Producer<DataPacket>(Capacity, Flow::Lossless), total(total), block(block)
    {
    }
    ~FileLikeProducer() override { stop(); }

    bool openConnection(bool) override { return true; }
    bool closeConnection() override
    {
        ++closes;
        return true;
    }
    bool addData(BufferManager<DataPacket> &ring) override
    {
        std::vector<DataPacket> staging;
        while (running.load() && (total < 0 || put.load() < total)) {
            const qint64 n = total < 0 ? block : qMin<qint64>(block, total - put.load());
            staging.clear();
            for (qint64 i = 0; i < n; ++i)
                staging.push_back(FakeProducer::numbered(put.load() + i));
            if (!ring.putBlock(staging.data(), int(n)))
                break;
            put += n;
        }
        return false;
    }
    void connectionLost() override { ++losses; }
    void connectionRestablished() override {}

    const qint64 total;
    const int block;
    std::atomic<qint64> put{0};
    std::atomic<int> closes{0};
    std::atomic<int> losses{0};
};

// Takes the blocks on the manager's thread, slowly, and checks their order.
class SlowProbe : public ContentConsumer<DataPacket>
{
public:
    void receive(DataPacket *packets, int n) override
    {
        for (int i = 0; i < n; ++i) {
            if (FakeProducer::number(packets[i]) != next)
                ++outOfOrder;
            next = FakeProducer::number(packets[i]) + 1;
        }
        // The first block waits until the producer has filled the ring.
        for (int waited = 0; waitForFullRing && blocks.load() == 0 && ring->freeCount() >= 128 && waited < 20000;
             ++waited)
            QThread::msleep(1);
        received += n;
        largest = qMax(largest.load(), n);
        if (ring)
            leastFree = qMin(leastFree.load(), ring->freeCount());
        if (++blocks % 8 == 0)
            QThread::msleep(1);
    }
    void receive(DataPacket *packet) override { receive(packet, 1); }
    void stop() override { ++stops; }
    void start() override {}
    void receiveBuffer(std::vector<DataPacket> *) override {}
    void run() override {}

    const BufferManager<DataPacket> *ring = nullptr;
    bool waitForFullRing = false;
    // The fewest free slots seen: near 0 once the producer had to wait.
    std::atomic<int> leastFree{int(Capacity)};
    qint64 next = 0;
    std::atomic<qint64> received{0};
    std::atomic<int> blocks{0};
    std::atomic<int> largest{0};
    std::atomic<int> outOfOrder{0};
    std::atomic<int> stops{0};
};

std::vector<DataPacket> numbered(qint64 first, int n)
{
    std::vector<DataPacket> block;
    for (int i = 0; i < n; ++i)
        block.push_back(FakeProducer::numbered(first + i));
    return block;
}

} // namespace

class TestLosslessFlow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The producer, the manager and a consumer's worker at once.
        QThreadPool::globalInstance()->setMaxThreadCount(qMax(8, QThreadPool::globalInstance()->maxThreadCount()));
    }

    // The reader takes what is there, at most 128, and never waits.
    void takeWhatIsThere_data()
    {
        QTest::addColumn<int>("filled");
        QTest::addColumn<QVector<int>>("takes");
        QTest::newRow("empty") << 0 << QVector<int>{0};
        QTest::newRow("part of a block") << 50 << QVector<int>{50, 0};
        QTest::newRow("more than a block") << 300 << QVector<int>{128, 128, 44, 0};
    }
    void takeWhatIsThere()
    {
        QFETCH(int, filled);
        QFETCH(QVector<int>, takes);
        FileLikeProducer producer(0, 1);
        if (filled > 0)
            QVERIFY(producer.getBuffer().putBlock(numbered(0, filled).data(), filled));
        std::vector<DataPacket> out(128);
        qint64 expected = 0;
        QElapsedTimer clock;
        clock.start();
        for (int n : takes) {
            QCOMPARE(producer.takeBlock(out.data()), n);
            for (int i = 0; i < n; ++i)
                QCOMPARE(FakeProducer::number(out[std::size_t(i)]), expected++);
        }
        QVERIFY(clock.elapsed() < 1000);
        QCOMPARE(producer.getBuffer().freeCount(), int(Capacity));
    }

    // A put into a full ring waits until the reader makes room: nothing is
    // dropped; a cancel ends the wait, dropping only that block.
    void putWaitsForRoom()
    {
        BufferManager<DataPacket> ring(2048);
        ring.setWaitForRoom(true);
        for (int b = 0; b < 16; ++b)
            QVERIFY(ring.putBlock(numbered(b * 128, 128).data()));
        std::atomic<int> result{-1};
        std::thread writer([&] { result = ring.putBlock(numbered(2048, 100).data(), 100) ? 1 : 0; });
        QTest::qWait(50);
        QCOMPARE(result.load(), -1);
        std::vector<DataPacket> out(128);
        QCOMPARE(ring.takeAvailable(out.data(), 128), 128);
        writer.join();
        QCOMPARE(result.load(), 1);
        QCOMPARE(ring.filledCount(), 2048 - 128 + 100);
        QCOMPARE(ring.droppedCount(), quint64(0));

        std::thread blocked([&] { result = ring.putBlock(numbered(0, 128).data()) ? 1 : 0; });
        QTest::qWait(30);
        ring.cancelWaits();
        blocked.join();
        QCOMPARE(result.load(), 0);
        QCOMPARE(ring.filledCount(), 2048 - 128 + 100);
    }

    // Packets written and read in place reach the other side a quarter of
    // the ring at a time, or when that side is done or about to wait.
    void inPlaceHandOffs()
    {
        BufferManager<DataPacket> ring(2048);
        ring.setWaitForRoom(true);
        const auto put = [&ring](qint64 first, int n) {
            return ring.putInPlace(n, [first](DataPacket &slot, int i) { slot = FakeProducer::numbered(first + i); });
        };
        DataPacket *taken = nullptr;
        QVERIFY(put(0, 511));
        QCOMPARE(ring.takeInPlace(&taken, 128, 0), 0); // less than a quarter: held
        QVERIFY(put(511, 1));
        QCOMPARE(ring.filledCount(), 512);
        QVERIFY(put(512, 100));
        ring.flushPuts();
        QCOMPARE(ring.filledCount(), 612);

        qint64 next = 0;
        for (int n; (n = ring.takeInPlace(&taken, 128, 0)) > 0;) {
            for (int i = 0; i < n; ++i)
                QCOMPARE(FakeProducer::number(taken[i]), next++);
            ring.releaseInPlace(n);
        }
        QCOMPARE(next, qint64(612));
        // The empty take handed the last 100 slots back before it would have
        // waited (the writer took the whole ring's room at its first put).
        QCOMPARE(ring.freeCount(), 612);
    }

    // A writer in place and a reader in place on two threads: every packet
    // arrives once, in order, across many turns of the ring, with neither
    // side waiting for packets or room that the other side holds.
    void inPlaceAcrossTheRing_data()
    {
        QTest::addColumn<int>("block");
        QTest::newRow("blocks of 128") << 128;
        QTest::newRow("odd blocks") << 100;
    }
    void inPlaceAcrossTheRing()
    {
        QFETCH(int, block);
        const qint64 total = 5 * 2048 + 37;
        BufferManager<DataPacket> ring(2048);
        ring.setWaitForRoom(true);
        std::thread writer([&] {
            for (qint64 first = 0; first < total; first += block) {
                const int n = int(qMin<qint64>(block, total - first));
                ring.putInPlace(n, [first](DataPacket &slot, int i) { slot = FakeProducer::numbered(first + i); });
            }
            ring.flushPuts();
        });
        qint64 next = 0;
        int outOfOrder = 0;
        QElapsedTimer clock;
        clock.start();
        while (next < total && clock.elapsed() < 20000) {
            DataPacket *taken = nullptr;
            const int n = ring.takeInPlace(&taken, 128, 10);
            for (int i = 0; i < n; ++i)
                outOfOrder += FakeProducer::number(taken[i]) != next++;
            ring.releaseInPlace(n);
        }
        ring.cancelWaits();
        writer.join();
        QCOMPARE(next, total);
        QCOMPARE(outOfOrder, 0);
    }

    // A block that one consumer alone gets is handed over to it, not copied;
    // with two consumers each gets its own copy. Either way every consumer
    // delivers every packet, in order.
    void soleConsumerTakesTheBlocks_data()
    {
        QTest::addColumn<int>("consumers");
        QTest::newRow("one consumer") << 1;
        QTest::newRow("two consumers") << 2;
    }
    void soleConsumerTakesTheBlocks()
    {
        QFETCH(int, consumers);
        const qint64 total = 5000;
        FileLikeProducer producer(total, 128);
        ProducerConsumerManager<DataPacket> manager(&producer);
        std::vector<RecordingBuffered *> listed;
        for (int k = 0; k < consumers; ++k) {
            auto *consumer = new RecordingBuffered(1000);
            consumer->setDeliverQueuedAtStop(true);
            consumer->start();
            manager.addConsumer(consumer);
            listed.push_back(consumer);
        }
        QVERIFY(manager.start());
        QVERIFY(waitUntil([&] { return !manager.isRunning(); }, 20000));
        for (RecordingBuffered *consumer : listed) {
            consumer->waitForWorker();
            QCOMPARE(consumer->deliveries.packets(), total);
            qint64 next = 0;
            for (int b = 0; b < consumer->deliveries.count(); ++b) {
                for (qint64 number : consumer->deliveries.at(b))
                    QCOMPARE(number, next++);
            }
        }
    }

    // A consumer slower than the source holds the manager, the ring fills and
    // the producer waits: every packet arrives, in order, in blocks of what
    // was there; once the source is done and its ring drained, the manager
    // stops by itself.
    void slowConsumerLosesNothing_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("block");
        QTest::newRow("whole blocks") << qint64(20 * 128) << 128;
        QTest::newRow("odd blocks, short tail") << qint64(30001) << 100;
    }
    void slowConsumerLosesNothing()
    {
        QFETCH(qint64, total);
        QFETCH(int, block);
        MessageLog log;
        FileLikeProducer producer(total, block);
        ProducerConsumerManager<DataPacket> manager(&producer);
        auto *probe = new SlowProbe;
        probe->ring = &producer.getBuffer();
        probe->waitForFullRing = total > qint64(Capacity);
        manager.addConsumer(probe);
        QVERIFY(manager.start());
        // The stop clears the running flag first and stops the consumers last.
        QVERIFY(waitUntil([&] { return !manager.isRunning() && probe->stops.load() > 0; }, 20000));
        QCOMPARE(probe->received.load(), total);
        QCOMPARE(probe->outOfOrder.load(), 0);
        QVERIFY(probe->largest.load() <= 128);
        if (probe->waitForFullRing)
            QVERIFY2(probe->leastFree.load() < 128, "the ring never filled");
        QCOMPARE(probe->stops.load(), 1);
        QCOMPARE(producer.getBuffer().droppedCount(), quint64(0));
        QCOMPARE(producer.packetsPassedOn(), quint64(total));
        QCOMPARE(producer.closes.load(), 1);
        QCOMPARE(producer.losses.load(), 0); // no link recovery
        QCOMPARE(log.count("buffer full"), 0);
        QTRY_COMPARE(log.count("Device manager terminated"), 1);
    }

    // Nobody takes (the consumer's worker is held, its queue full): the ring
    // fills and the producer waits for room. A stop still returns.
    void stopWithFullRingReturns()
    {
        FileLikeProducer producer(-1, 128);
        ProducerConsumerManager<DataPacket> manager(&producer);
        WorkerGate gate;
        gate.close();
        auto *consumer = new RecordingBuffered(1000, &gate);
        consumer->start();
        manager.addConsumer(consumer);
        QVERIFY(manager.start());
        QVERIFY(waitUntil([&] { return producer.getBuffer().freeCount() < 128; }, 20000));
        QElapsedTimer clock;
        clock.start();
        manager.stop();
        QVERIFY(clock.elapsed() < 2000);
        QVERIFY(!producer.isLoopActive());
        QVERIFY(!producer.isRunning());
        gate.openWide();
    }
};

QTEST_GUILESS_MAIN(TestLosslessFlow)
#include "tst_LosslessFlow.moc"
