#include "common/pipeline/BufferManager.h"
#include "common/pipeline/BufferedConsumer.h"
#include "common/pipeline/DataPacket.h"
#include "common/pipeline/RowBlock.h"

#include "common/testsupport/FakeProducer.h"
#include "common/testsupport/MessageLog.h"

#include <QtTest>

#include <thread>

using Ring = BufferManager<DataPacket>;
constexpr int Block = Ring::BlockSize;

namespace {

std::vector<DataPacket> numberedBlock(qint64 first)
{
    std::vector<DataPacket> block;
    for (int i = 0; i < Block; ++i)
        block.push_back(FakeProducer::numbered(first + i));
    return block;
}

} // namespace

class TestBufferManager : public QObject
{
    Q_OBJECT
private slots:
    void capacityFloor_data()
    {
        QTest::addColumn<uint>("asked");
        QTest::addColumn<uint>("capacity");
        QTest::newRow("100") << 100u << 2048u;
        QTest::newRow("2047") << 2047u << 2048u;
        QTest::newRow("2048") << 2048u << 2048u;
        QTest::newRow("4096") << 4096u << 4096u;
        QTest::newRow("device ring") << (1u << 20) << (1u << 20);
    }
    void capacityFloor()
    {
        QFETCH(uint, asked);
        QFETCH(uint, capacity);
        Ring ring(asked);
        QCOMPARE(ring.capacity(), capacity);
        QCOMPARE(ring.freeCount(), int(capacity));
        QCOMPARE(ring.filledCount(), 0);
    }

    // Floors and bounds count instants: a ring of blocks of 128 instants
    // holds at least 16 of them (2048 instants), a batch at least 8 (1000).
    void blockFloorsCountInstants()
    {
        QCOMPARE(BufferManager<RowBlock>(1).capacity(), 16u);
        QCOMPARE(BufferManager<RowBlock>(40).capacity(), 40u);
        QCOMPARE(BufferedConsumer<RowBlock>::MinimumBatchSize, 8u);
        QCOMPARE(BufferedConsumer<RowBlock>::BacklogPackets, 2048u);
    }

    // Blocks come out whole and in order, also across the end of the array
    // of a capacity that is no multiple of 128. The producer refills one
    // block in place, as a decoder does: the ring holds copies, not the
    // block's arrays.
    void blocksInOrderAcrossTheWrap_data()
    {
        QTest::addColumn<uint>("capacity");
        QTest::newRow("multiple of 128") << 2048u;
        QTest::newRow("no multiple of 128") << 2100u;
    }
    void blocksInOrderAcrossTheWrap()
    {
        QFETCH(uint, capacity);
        Ring ring(capacity);
        std::vector<DataPacket> out(Block);
        std::vector<DataPacket> block(Block, DataPacket(4, 1));
        qint64 next = 0;
        for (int b = 0; b < 40; ++b) { // several times round the ring
            for (int i = 0; i < Block; ++i) {
                const qint64 number = qint64(b) * Block + i;
                block[i].setValue(0, float(number % 65536));
                block[i].setValue(1, float(number / 65536));
            }
            QVERIFY(ring.putBlock(block.data()));
            if (b % 2 == 0)
                continue;
            for (int k = 0; k < 2; ++k) {
                ring.getBlock(out.data());
                for (const DataPacket &p : out)
                    QCOMPARE(FakeProducer::number(p), next++);
            }
        }
        QCOMPARE(next, qint64(40 * Block));
        QCOMPARE(ring.freeCount(), int(capacity));
    }

    void singlePackets()
    {
        Ring ring(100);
        for (int i = 0; i < 2048; ++i)
            QVERIFY(ring.put(FakeProducer::numbered(i)));
        QVERIFY(!ring.put(FakeProducer::numbered(2048)));
        QCOMPARE(ring.droppedCount(), 1u);
        DataPacket p;
        ring.get(p);
        QCOMPARE(FakeProducer::number(p), 0);
        QVERIFY(ring.put(FakeProducer::numbered(2049)));
        for (int i = 1; i < 2048; ++i) {
            ring.get(p);
            QCOMPARE(FakeProducer::number(p), qint64(i));
        }
        ring.get(p);
        QCOMPARE(FakeProducer::number(p), 2049);
    }

    // With 128 free slots left one block goes in and the next is dropped
    // whole; the drop is counted and reported.
    void fullRingDropsWholeBlocks()
    {
        MessageLog log;
        Ring ring(2048);
        const std::vector<DataPacket> block = numberedBlock(0);
        for (int b = 0; b < 15; ++b)
            QVERIFY(ring.putBlock(block.data()));
        QCOMPARE(ring.freeCount(), Block);
        QVERIFY(ring.putBlock(block.data()));
        QVERIFY(!ring.putBlock(block.data()));
        QCOMPARE(ring.freeCount(), 0);
        QCOMPARE(ring.filledCount(), 2048);
        QCOMPARE(ring.droppedCount(), quint64(Block));
        QCOMPARE(log.texts(QtDebugMsg), QStringList{"buffer full"});
    }

    // "buffer full" at the first failure and then once per 200,000 failures.
    void fullMessageIsRateLimited_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("messages");
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("200,000") << 200000 << 1;
        QTest::newRow("200,001") << 200001 << 2;
        QTest::newRow("400,000") << 400000 << 2;
        QTest::newRow("400,001") << 400001 << 3;
    }
    void fullMessageIsRateLimited()
    {
        QFETCH(int, failures);
        QFETCH(int, messages);
        Ring ring(2048);
        const std::vector<DataPacket> block(Block);
        for (int b = 0; b < 16; ++b)
            QVERIFY(ring.putBlock(block.data()));
        MessageLog log;
        for (int i = 0; i < failures; ++i)
            ring.putBlock(block.data());
        QCOMPARE(log.count("buffer full"), messages);
        QCOMPARE(ring.droppedCount(), quint64(failures) * Block);
    }

    // A reader blocked in a block take comes back with the slots' old
    // contents when the filled slots are released.
    void releaseFilledWakesBlockedReader()
    {
        Ring ring(2048);
        QVERIFY(ring.putBlock(numberedBlock(0).data()));
        std::vector<DataPacket> out(Block);
        ring.getBlock(out.data());
        std::atomic<bool> returned{false};
        std::thread reader([&] {
            ring.getBlock(out.data());
            returned = true;
        });
        QTest::qWait(50);
        QVERIFY(!returned.load());
        ring.releaseFilled();
        reader.join();
        QVERIFY(returned.load());
        // The slots after the first block were never written: default packets.
        QCOMPARE(out.front().getCurrentChannelsCount(), 17);
        QCOMPARE(ring.freeCount(), 2048 + Block);
    }

    void resetEmptiesTheRing()
    {
        Ring ring(2048);
        for (int b = 0; b < 16; ++b)
            ring.putBlock(numberedBlock(b * Block).data());
        std::vector<DataPacket> out(Block);
        ring.getBlock(out.data());
        ring.releaseFilled();
        ring.reset();
        QCOMPARE(ring.freeCount(), 2048);
        QCOMPARE(ring.filledCount(), 0);
        // Both indices back at slot 0.
        QVERIFY(ring.putBlock(numberedBlock(5000).data()));
        ring.getBlock(out.data());
        QCOMPARE(FakeProducer::number(out.front()), 5000);
        QCOMPARE(FakeProducer::number(out.back()), 5000 + Block - 1);
    }
};

QTEST_GUILESS_MAIN(TestBufferManager)
#include "tst_BufferManager.moc"
