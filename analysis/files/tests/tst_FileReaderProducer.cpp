// The file producer: progress, the merged packet layout, finish(), and the
// end announced only once every packet is with the consumers; the job's
// manager waiting for a slow writer by its deliveries.
#include "helper_MemoryReader.h"

#include "analysis/files/export/BinaryDataWriter.h"
#include "common/pipeline/SeamClock.h"

#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

namespace {

// Instants of this many currents and the voltage fill the ring's least
// number of blocks.
constexpr int WideChannels = int(FileReaderProducer::RingBytes / (RowBlock::Capacity * 4 * FileReaderProducer::MinimumRingBlocks)) - 1;

// Records the progress reports as they come, on the producer's thread.
struct Progress
{
    explicit Progress(FileReaderProducer *producer)
    {
        QObject::connect(producer, &FileReaderProducer::onProgress, producer,
                         [this](int p) {
                             std::lock_guard<std::mutex> lock(mutex);
                             values.append(p);
                         },
                         Qt::DirectConnection);
    }
    QVector<int> all() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return values;
    }
    mutable std::mutex mutex;
    QVector<int> values;
};

// The real clock, counting the waits made through it.
class CountingClock : public SeamClock
{
public:
    CountingClock() { SeamClock::install(this); }
    ~CountingClock() override { SeamClock::install(nullptr); }
    void waitMs(int ms) override
    {
        ++waits;
        SeamClock::waitMs(ms);
    }
    std::atomic<int> waits{0};
};

} // namespace

class TestFileReaderProducer : public QObject
{
    Q_OBJECT
private slots:
    // Whole percent per block of 128; below 100 samples, 100 once at the end.
    void progress_data()
    {
        QTest::addColumn<long long>("samples");
        QTest::addColumn<QVector<int>>("reports");
        QTest::newRow("1000 samples") << 1000LL << QVector<int>{12, 25, 38, 51, 64, 76, 89, 100};
        QTest::newRow("150 samples") << 150LL << QVector<int>{128, 150};
        QTest::newRow("50 samples") << 50LL << QVector<int>{100};
    }
    void progress()
    {
        QFETCH(long long, samples);
        QFETCH(QVector<int>, reports);
        MemoryReader reader(2, samples);
        Job job(std::make_unique<FileReaderProducer>(&reader));
        auto *collector = new Collector;
        job.manager.addConsumer(collector);
        Progress progress(job.producer.get());
        QVERIFY(job.run());
        QCOMPARE(progress.all(), reports);
        QCOMPARE(collector->count(), std::size_t(samples));
        QVERIFY(job.producer->producedAll());
        const std::vector<DataPacket> packets = collector->packets();
        for (long long s = 0; s < samples; ++s) {
            const DataPacket &p = packets[std::size_t(s)];
            QCOMPARE(p.getCurrentChannelsCount(), 2);
            QCOMPARE(p.getValue(1), MemoryReader::current(0, s, 1));
            QCOMPARE(p.vc, MemoryReader::voltage(s));
        }
    }

    // Packet s: A's currents at 10 + s, B's at 20 + s, V's at s, V's voltage at s.
    void mergeLayout()
    {
        MemoryReader a(2, 100, 1), b(1, 100, 2), v(3, 100, 3);
        Job job(std::make_unique<FileReaderProducer>(&v, std::vector<IMultiFileReader *>{&a, &b},
                                                     std::vector<long long>{10, 20, 0}, 5));
        QCOMPARE(job.producer->getPacketWidth(), 6);
        auto *collector = new Collector;
        job.manager.addConsumer(collector);
        QVERIFY(job.run());
        const std::vector<DataPacket> packets = collector->packets();
        QCOMPARE(packets.size(), std::size_t(5));
        for (int s = 0; s < 5; ++s) {
            const DataPacket &p = packets[std::size_t(s)];
            const QVector<float> expected{MemoryReader::current(1, 10 + s, 0), MemoryReader::current(1, 10 + s, 1),
                                          MemoryReader::current(2, 20 + s, 0), MemoryReader::current(3, s, 0),
                                          MemoryReader::current(3, s, 1),      MemoryReader::current(3, s, 2)};
            for (int k = 0; k < 6; ++k)
                QCOMPARE(p.getValue(k), expected[k]);
            QCOMPARE(p.vc, MemoryReader::voltage(s));
        }
    }

    // finish() at the first progress report: exactly the first block gets
    // through, and the end is still announced.
    void finishAfterTheFirstBlock()
    {
        MemoryReader reader(3, 1000);
        Job job(std::make_unique<FileReaderProducer>(&reader));
        FileReaderProducer *producer = job.producer.get();
        connect(producer, &FileReaderProducer::onProgress, producer, [producer] { producer->finish(); },
                Qt::DirectConnection);
        auto *collector = new Collector;
        job.manager.addConsumer(collector);
        std::atomic<int> produced{0};
        connect(producer, &FileReaderProducer::finishedProducing, producer, [&produced] { ++produced; },
                Qt::DirectConnection);
        QVERIFY(job.run());
        QCOMPARE(produced.load(), 1);
        QCOMPARE(collector->count(), std::size_t(128));
        QVERIFY(!producer->producedAll());
    }

    // A consumer slower than the disk: the ring fills and the producer waits;
    // when finishedProducing() comes every packet is already with it, though
    // the full ring takes long to drain after the last put. (Instants this
    // wide give the ring its least number of blocks, 4096 instants.)
    void endComesAfterTheLastPacket()
    {
        const long long samples = 6000;
        MemoryReader reader(WideChannels, samples);
        Job job(std::make_unique<FileReaderProducer>(&reader));
        QCOMPARE(job.producer->getBuffer().capacity(), FileReaderProducer::MinimumRingBlocks);
        struct Slow : Collector
        {
            void receive(RowBlock *blocks, int n) override
            {
                // The first blocks are held until the producer has filled the ring.
                for (int waited = 0; !filled && waited < 20000; ++waited) {
                    filled = ring->putCount() == ring->capacity();
                    QThread::msleep(1);
                }
                QThread::msleep(25 * unsigned(n)); // per block of 128
                Collector::receive(blocks, n);
            }
            using Collector::receive;
            const BufferManager<RowBlock> *ring = nullptr;
            std::atomic<bool> filled{false};
        };
        auto *slow = new Slow;
        slow->ring = &job.producer->getBuffer();
        job.manager.addConsumer(slow);
        std::atomic<long long> atEnd{-1};
        connect(job.producer.get(), &FileReaderProducer::finishedProducing, job.producer.get(),
                [&] { atEnd = (long long)slow->count(); }, Qt::DirectConnection);
        QVERIFY(job.run());
        QVERIFY(slow->filled.load());
        QCOMPARE(atEnd.load(), samples);
        QCOMPARE(job.producer->getBuffer().droppedCount(), quint64(0));
    }

    // A writer slower than the reader keeps the queue before it full: the
    // manager goes on as soon as the writer has taken a batch, with no wait
    // on the clock, and the export is whole.
    void managerWaitsForTheWriter()
    {
        QTemporaryDir dir;
        MemoryReader reader(16, 200000);
        struct SlowWriter : pnq::BinaryDataWriter
        {
            using pnq::BinaryDataWriter::BinaryDataWriter;
            ~SlowWriter() override
            {
                stop();
                waitForWorker();
            }
            void saveRows(const RowBlock *blocks, int n) override
            {
                QThread::usleep(300);
                pnq::BinaryDataWriter::saveRows(blocks, n);
            }
        };
        auto *writer = new SlowWriter(reader.getHeader(), 0);
        writer->setFileDir(dir.path() + "/");
        writer->setFileName("Data");
        QVERIFY(writer->startSaving("GLV Version: 2.0\n", {}, QString(), false));
        CountingClock clock;
        ExportJob job(std::make_unique<FileReaderProducer>(&reader), writer);
        QCOMPARE(runToTheEnd(job), 0);
        QVERIFY(job.isWhole());
        QCOMPARE(writer->getWrittenSamples(), quint64(200000));
        // The producer's end may poll its last blocks' hand-over once or twice.
        QVERIFY2(clock.waits.load() <= 3, qPrintable(QString("%1 clock waits").arg(clock.waits.load())));
    }

    // Stopping the manager while the producer waits for room returns, and
    // the producer's loop is over.
    void stopWhileWaitingForRoom()
    {
        MemoryReader reader(WideChannels, 100000);
        Job job(std::make_unique<FileReaderProducer>(&reader));
        struct Stuck : Collector
        {
            void receive(RowBlock *, int) override
            {
                while (!released.load())
                    QThread::msleep(1);
            }
            using Collector::receive;
            std::atomic<bool> released{false};
        };
        auto *stuck = new Stuck;
        job.manager.addConsumer(stuck);
        QVERIFY(job.manager.start());
        // Every slot written and none given back: the producer waits for room.
        QTRY_COMPARE(job.producer->getBuffer().putCount(), quint64(job.producer->getBuffer().capacity()));
        std::thread release([stuck] {
            QThread::msleep(300);
            stuck->released = true;
        });
        QElapsedTimer clock;
        clock.start();
        job.manager.stop();
        QVERIFY(clock.elapsed() < 3000);
        QVERIFY(!job.producer->isLoopActive());
        release.join();
    }
};

QTEST_MAIN(TestFileReaderProducer)
#include "tst_FileReaderProducer.moc"
