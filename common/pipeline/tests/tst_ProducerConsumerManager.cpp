#include "common/pipeline/ProducerConsumerManager.h"
#include "common/pipeline/PacketHistory.h"

#include "common/testsupport/Consumers.h"
#include "common/testsupport/FakeProducer.h"
#include "common/testsupport/MessageLog.h"

#include <QElapsedTimer>
#include <QtTest>

#include <thread>

#include <functional>
#include <limits>

#include <QThreadPool>

namespace {

// Shared record of what the consumers and listeners saw, in order.
struct Journal
{
    void add(const QString &line)
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines << line;
    }
    QStringList all() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }
    mutable std::mutex mutex;
    QStringList lines;
};

// A consumer without a worker: it notes each block (the first ones in the
// journal) and counts what it is offered.
class Probe : public ContentConsumer<DataPacket>
{
public:
    Probe(const QString &id, Journal &journal, std::atomic<int> *deletions = nullptr)
        : id(id), journal(journal), deletions(deletions)
    {
    }
    ~Probe() override
    {
        journal.add("delete " + id);
        if (deletions)
            ++*deletions;
    }
    void receive(DataPacket *packets, int n) override
    {
        if (!started.load())
            return;
        if (blocks.load() < 4)
            journal.add("block " + id);
        for (int i = 0; i < n; ++i) {
            if (FakeProducer::number(packets[i]) != nextNumber)
                ++outOfOrder;
            nextNumber = FakeProducer::number(packets[i]) + 1;
        }
        ++blocks;
        received += n;
    }
    void receive(DataPacket *packet) override { receive(packet, 1); }
    void stop() override
    {
        if (onStop)
            onStop();
        started = false;
        ++stops;
        journal.add("stop " + id);
    }
    void start() override { started = true; }
    void receiveBuffer(std::vector<DataPacket> *) override {}
    void run() override {}
    void waitForWorker() override { journal.add("wait " + id); }

    const QString id;
    Journal &journal;
    std::atomic<int> *deletions;
    // Called as the probe is stopped, on the stopping thread.
    std::function<void()> onStop;
    std::atomic<bool> started{false};
    std::atomic<int> blocks{0};
    std::atomic<int> stops{0};
    std::atomic<qint64> received{0};
    // Numbers that did not follow the previous packet (whole dropped blocks).
    std::atomic<int> outOfOrder{0};
    qint64 nextNumber = 0;
};

class Listener : public ManagerListener
{
public:
    Listener(const QString &id, Journal &journal) : id(id), journal(journal) {}
    void onManagerDisconnect() override
    {
        told = std::this_thread::get_id();
        ++calls;
        journal.add("disconnect " + id);
    }
    const QString id;
    Journal &journal;
    std::atomic<int> calls{0};
    // The thread it was told on, last.
    std::thread::id told;
};

using Manager = ProducerConsumerManager<DataPacket>;

Probe *startedProbe(const QString &id, Journal &journal, std::atomic<int> *deletions = nullptr)
{
    auto *probe = new Probe(id, journal, deletions);
    probe->start();
    return probe;
}

} // namespace

class TestProducerConsumerManager : public QObject
{
    Q_OBJECT
private slots:
    void startTwiceStartsOnce()
    {
        FakeProducer producer;
        Manager manager(&producer);
        QVERIFY(!manager.isRunning());
        QVERIFY(manager.start());
        QVERIFY(manager.start());
        QVERIFY(manager.isRunning());
        QCOMPARE(producer.events(), QStringList{"open"});
        manager.stop();
        QVERIFY(!manager.isRunning());
    }

    void startFailsWhenTheProducerFails()
    {
        MessageLog log;
        Journal journal;
        Listener listener("L", journal);
        FakeProducer producer;
        producer.openSucceeds = false;
        {
            Manager manager(&producer);
            manager.addListener(&listener);
            QVERIFY(!manager.start());
            QVERIFY(!manager.isRunning());
            manager.stop();
        }
        QCOMPARE(listener.calls.load(), 0);
        QCOMPARE(log.texts(QtDebugMsg), QStringList{"Error connecting a producer"});
        QCOMPARE(log.count("Device manager terminated"), 0);
    }

    // Every block goes to each enabled consumer in the order they were added;
    // a disabled one stays listed and gets nothing.
    void blocksInListOrder()
    {
        Journal journal;
        FakeProducer producer;
        Manager manager(&producer);
        Probe *a = startedProbe("A", journal);
        Probe *b = startedProbe("B", journal);
        Probe *c = startedProbe("C", journal);
        b->enabled = false;
        manager.addConsumer(a);
        manager.addConsumer(b);
        manager.addConsumer(c);
        producer.packetsToSend = 10 * 128;
        QVERIFY(manager.start());
        QTRY_COMPARE(c->blocks.load(), 10);
        QCOMPARE(a->blocks.load(), 10);
        QCOMPARE(b->blocks.load(), 0);
        QCOMPARE(a->outOfOrder.load(), 0);
        QCOMPARE(a->received.load(), 1280);
        QCOMPARE(journal.all().mid(0, 4), (QStringList{"block A", "block C", "block A", "block C"}));
        manager.stop();
        QCOMPARE(b->stops.load(), 1);
    }

    // A removed consumer is stopped, gets no further block and is not deleted
    // by the manager; removing one that is not listed still stops it.
    void removeConsumer()
    {
        Journal journal;
        std::atomic<int> deletions{0};
        FakeProducer producer;
        Probe *a = startedProbe("A", journal, &deletions);
        Probe *b = startedProbe("B", journal, &deletions);
        {
            Manager manager(&producer);
            manager.addConsumer(a);
            manager.addConsumer(b);
            producer.packetsToSend = 2 * 128;
            QVERIFY(manager.start());
            QTRY_COMPARE(a->blocks.load(), 2);
            manager.removeConsumer(a);
            QCOMPARE(a->stops.load(), 1);
            a->start(); // even started again, it is no longer offered blocks
            // Added, not set: the producer may not yet have counted the block A saw.
            producer.packetsToSend += 3 * 128;
            QTRY_COMPARE(b->blocks.load(), 5);
            QCOMPARE(a->blocks.load(), 2);
            Probe unlisted("U", journal);
            manager.removeConsumer(&unlisted);
            QCOMPARE(unlisted.stops.load(), 1);
        }
        QCOMPARE(deletions.load(), 1); // b only
        QCOMPARE(a->stops.load(), 1);
        delete a;
    }

    // Stop: the producer's and the distribution loops end (each says so
    // once) before the consumers are stopped, in list order, then listeners
    // in the order they were added, once; a second stop does nothing. The
    // two loops end on their own threads, the distribution loop as soon as it
    // sees the stop: the order of their two lines is not the stop's.
    void stopOrderAndOnce()
    {
        MessageLog log;
        // What the log held each time the first consumer was stopped.
        QList<QStringList> endedAtStops;
        Journal journal;
        Listener first("1", journal), second("2", journal);
        FakeProducer producer;
        Manager manager(&producer);
        Probe *a = startedProbe("A", journal);
        Probe *b = startedProbe("B", journal);
        a->onStop = [&] {
            QStringList ended = log.texts(QtInfoMsg);
            ended.sort();
            endedAtStops << ended;
        };
        manager.addConsumer(a);
        manager.addConsumer(b);
        manager.addListener(&first);
        manager.addListener(&second);
        producer.packetsToSend = 128;
        QVERIFY(manager.start());
        QTRY_COMPARE(b->blocks.load(), 1);
        manager.stop();
        manager.stop();
        QCOMPARE(journal.all(), (QStringList{"block A", "block B", "stop A", "stop B", "disconnect 1", "disconnect 2"}));
        QVERIFY(!producer.linkOpen.load());
        QVERIFY(!producer.isLoopActive());
        const QStringList ended{"Device manager terminated", "Producer terminated"};
        QCOMPARE(endedAtStops.size(), 1);
        QCOMPARE(endedAtStops.first(), ended);
        QStringList all = log.texts(QtInfoMsg);
        all.sort();
        QCOMPARE(all, ended);
    }

    // Destroying a running manager stops it, tells the listeners, and deletes
    // the consumers still listed, each after its worker is over.
    void destructionOfARunningManager()
    {
        Journal journal;
        Listener listener("L", journal);
        std::atomic<int> deletions{0};
        FakeProducer producer;
        auto *manager = new Manager(&producer);
        manager->addConsumer(startedProbe("A", journal, &deletions));
        manager->addConsumer(nullptr);
        auto *buffered = new RecordingBuffered(1000);
        buffered->start();
        manager->addConsumer(buffered);
        manager->addListener(&listener);
        producer.packetsToSend = 20 * 128;
        QVERIFY(manager->start());
        QTRY_COMPARE(buffered->deliveries.count(), 2);
        delete manager;
        QCOMPARE(listener.calls.load(), 1);
        QCOMPARE(deletions.load(), 1);
        QCOMPARE(journal.all(), (QStringList{"block A", "block A", "block A", "block A", "stop A",
                                             "disconnect L", "stop A", "wait A", "delete A"}));
        QVERIFY(!producer.linkOpen.load());
    }

    // A producer that ends by itself ends the distribution loop through the
    // ordinary stop: consumers stopped, listeners told.
    void producerEndingByItself()
    {
        MessageLog log;
        Journal journal;
        Listener listener("L", journal);
        FakeProducer producer;
        Manager manager(&producer);
        Probe *a = startedProbe("A", journal);
        manager.addConsumer(a);
        manager.addListener(&listener);
        QVERIFY(manager.start());
        producer.stop();
        producer.getBuffer().releaseFilled();
        QTRY_COMPARE(listener.calls.load(), 1);
        QTRY_VERIFY(!manager.isRunning());
        QTRY_COMPARE(log.count("Device manager terminated"), 1);
        QCOMPARE(a->stops.load(), 1);
        manager.stop();
        QCOMPARE(listener.calls.load(), 1);
    }

    // A stop begun by stopProducerWithin() is stop()'s to finish, on its
    // caller's thread, though the distribution loop sees it first (it takes
    // the block of the producer's last pass): the consumers are stopped and
    // the listeners told once, there. A pass held past the bound leaves the
    // producer's link open until then.
    void stopBegunWithinABound_data()
    {
        QTest::addColumn<bool>("inTime");
        QTest::newRow("the pass returns during the wait") << true;
        QTest::newRow("the pass held past the bound") << false;
    }
    void stopBegunWithinABound()
    {
        QFETCH(bool, inTime);
        MessageLog log;
        Journal journal;
        Listener listener("L", journal);
        FakeProducer producer;
        // A pass held at its start, as by a read held up in the driver.
        WorkerGate gate;
        const OpenAtExit opened{gate};
        producer.onPass = [&] { gate.pass(); };
        Manager manager(&producer);
        Probe *a = startedProbe("A", journal);
        manager.addConsumer(a);
        manager.addListener(&listener);
        producer.packetsToSend = std::numeric_limits<qint64>::max();
        QVERIFY(manager.start());
        QTRY_VERIFY(a->blocks.load() > 0);
        gate.close();
        QVERIFY(gate.entered.tryAcquire(1, 5000));
        int steps = 0;
        const bool stopped = manager.stopProducerWithin(inTime ? 60000 : 200, [&] {
            if (++steps == 1 && inTime)
                gate.openWide();
            QThread::msleep(10);
        });
        QCOMPARE(stopped, inTime);
        QCOMPARE(producer.linkOpen.load(), !inTime);
        if (!inTime)
            gate.openWide();
        QTRY_COMPARE(log.count("Producer terminated"), 1);
        QTRY_COMPARE(log.count("Device manager terminated"), 1);
        QCOMPARE(listener.calls.load(), 0);
        QCOMPARE(a->stops.load(), 0);

        manager.stop();
        QCOMPARE(listener.calls.load(), 1);
        QVERIFY(listener.told == std::this_thread::get_id());
        QCOMPARE(a->stops.load(), 1);
        QVERIFY(!producer.linkOpen.load());
        manager.stop();
        QCOMPARE(listener.calls.load(), 1);
    }

    // A consumer given a window of packet numbers is offered exactly those,
    // wherever the window's ends fall in the blocks of 128; the others get all.
    void consumerWindow_data()
    {
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("until"); // -1: never closed
        QTest::newRow("open") << qint64(0) << qint64(-1);
        QTest::newRow("from mid-block, open") << qint64(300) << qint64(-1);
        QTest::newRow("inside one block") << qint64(130) << qint64(200);
        QTest::newRow("across blocks") << qint64(100) << qint64(700);
        QTest::newRow("on block edges") << qint64(256) << qint64(512);
        QTest::newRow("empty") << qint64(300) << qint64(300);
        QTest::newRow("past the stream") << qint64(1200) << qint64(5000);
    }
    void consumerWindow()
    {
        QFETCH(qint64, from);
        QFETCH(qint64, until);
        const qint64 sent = 10 * 128;
        Journal journal;
        FakeProducer producer(1u << 14);
        Manager manager(&producer);
        Probe *windowed = startedProbe("windowed", journal);
        Probe *whole = startedProbe("whole", journal);
        manager.addConsumerFrom(windowed, quint64(from));
        if (until >= 0)
            manager.closeConsumerAt(windowed, quint64(until));
        manager.addConsumer(whole);
        producer.packetsToSend = sent;
        QVERIFY(manager.start());
        QCOMPARE(manager.waitForOffered(quint64(sent), 10000), 0u);
        QCOMPARE(manager.producedPackets(), quint64(sent));
        QCOMPARE(manager.offeredPackets(), quint64(sent));

        const qint64 end = until < 0 ? sent : std::min(until, sent);
        QCOMPARE(windowed->received.load(), std::max<qint64>(0, end - from));
        if (end > from) {
            QCOMPARE(windowed->nextNumber, end);
            QCOMPARE(windowed->outOfOrder.load(), from > 0 ? 1 : 0); // only its first packet
        }
        QCOMPARE(whole->received.load(), sent);
        manager.stop();
    }

    // A consumer added from now, again and again while the stream flows:
    // it is offered every packet put after the call, whatever the manager
    // offered meanwhile (a number taken before it is listed misses those).
    void consumerFromNowMissesNothing()
    {
        Journal journal;
        FakeProducer producer(1u << 16);
        Manager manager(&producer);
        producer.packetsToSend = std::numeric_limits<qint64>::max();
        QVERIFY(manager.start());
        QTRY_VERIFY(manager.offeredPackets() > 0);
        for (int round = 0; round < 200; ++round) {
            Probe probe(QString("probe %1").arg(round), journal);
            probe.start();
            const quint64 from = manager.addConsumerFromNow(&probe);
            QThread::yieldCurrentThread();
            const quint64 until = manager.closeConsumerNow(&probe);
            QCOMPARE(manager.waitForOffered(until, 10000), 0u);
            manager.removeConsumer(&probe);
            QVERIFY(until >= from);
            QCOMPARE(quint64(probe.received.load()), until - from);
        }
        manager.stop();
    }

    // A consumer that arrives while the stream flows is offered every packet
    // put after the call (its first is the one arrivalFrom() names), also
    // while the manager holds its list lock long (another consumer does not
    // let go of a block): the call does not wait for it. Withdrawn before
    // it is listed, it is offered nothing.
    void consumerArrivingMissesNothing_data()
    {
        QTest::addColumn<bool>("held");
        QTest::newRow("the stream flowing") << false;
        QTest::newRow("the manager held in its list lock") << true;
    }
    void consumerArrivingMissesNothing()
    {
        QFETCH(bool, held);
        Journal journal;
        FakeProducer producer(1u << 16);
        Manager manager(&producer);
        LockHolder holder;
        manager.addConsumer(&holder);
        producer.packetsToSend = std::numeric_limits<qint64>::max();
        QVERIFY(manager.start());
        QTRY_VERIFY(manager.offeredPackets() > 0);
        for (int round = 0; round < (held ? 5 : 200); ++round) {
            if (held) {
                holder.close();
                QVERIFY(holder.waitUntilHolding());
            }
            Probe probe(QString("probe %1").arg(round), journal);
            probe.start();
            std::atomic<bool> returned{false};
            quint64 put = 0;
            std::thread caller([&] {
                QVERIFY(manager.addConsumerArriving(&probe));
                put = manager.producedPackets();
                returned = true;
            });
            QVERIFY(waitUntil([&] { return returned.load(); }, 10000));
            caller.join();
            if (held) {
                QThread::msleep(20); // blocks put meanwhile
                holder.open();
            }
            const bool listed = waitUntil([&] { return manager.arrivalFrom() != Manager::NoNumber; }, 10000);
            const quint64 from = manager.arrivalFrom();
            const quint64 until = manager.closeConsumerNow(&probe);
            const quint64 notOffered = manager.waitForOffered(until, 10000);
            manager.removeConsumer(&probe);
            QVERIFY(listed);
            QVERIFY2(from <= put, qPrintable(QString("from %1, put %2").arg(from).arg(put)));
            QCOMPARE(notOffered, 0u);
            // (The stream's own numbers skip where the full ring dropped blocks.)
            QCOMPARE(quint64(probe.received.load()), until - from);
        }
        // Withdrawn while the manager is held: never listed, offered nothing.
        holder.close();
        QVERIFY(holder.waitUntilHolding());
        Probe late("late", journal);
        late.start();
        QVERIFY(manager.addConsumerArriving(&late));
        QVERIFY(manager.withdrawArrival(&late));
        const quint64 before = manager.offeredPackets();
        holder.open();
        QTRY_VERIFY(manager.offeredPackets() > before + 10 * 128);
        QCOMPARE(late.received.load(), 0);
        manager.removeConsumer(&holder);
        manager.stop();
    }

    // A consumer that arrives late with the moment of its act (a recording
    // whose start the window came to late) is first given, in order, what
    // the manager offered from that moment on, while its history keeps it;
    // what the history let go it is not given, and it is told so.
    void consumerArrivingLateGetsWhatWasOffered_data()
    {
        QTest::addColumn<bool>("kept");
        QTest::newRow("kept") << true;
        QTest::newRow("let go") << false;
    }
    void consumerArrivingLateGetsWhatWasOffered()
    {
        QFETCH(bool, kept);
        Journal journal;
        FakeProducer producer(1u << 14);
        Manager manager(&producer);
        manager.keepHistory(std::make_unique<PacketHistory>(kept ? 60000 : 0));
        QVERIFY(manager.start());
        producer.packetsToSend = 10 * 128;
        QCOMPARE(manager.waitForOffered(10 * 128, 10000), 0u);
        QThread::msleep(5);
        const qint64 act = SeamClock::instance().nowMs();
        // Offered after the act, in two parts some ms apart (a history of
        // no length lets the first go as the second comes).
        for (int part = 1; part <= 2; ++part) {
            QThread::msleep(5);
            producer.packetsToSend = 5 * 128;
            QCOMPARE(manager.waitForOffered(quint64(10 + 5 * part) * 128, 10000), 0u);
        }
        QThread::msleep(5);
        Probe probe("late", journal);
        probe.start();
        QVERIFY(manager.addConsumerArriving(&probe, act));
        producer.packetsToSend = 10 * 128;
        QCOMPARE(manager.waitForOffered(30 * 128, 10000), 0u);
        QVERIFY(manager.arrivalFrom() != Manager::NoNumber);
        QCOMPARE(manager.arrivedWhole(), kept);
        if (kept)
            QCOMPARE(manager.arrivalFrom(), quint64(10 * 128));
        else
            QVERIFY(manager.arrivalFrom() > quint64(10 * 128));
        // From its first on, every packet in order.
        QCOMPARE(quint64(probe.received.load()), 30 * 128 - manager.arrivalFrom());
        QCOMPARE(probe.outOfOrder.load(), 1); // its first
        manager.removeConsumer(&probe);
        manager.stop();
    }

    // A consumer removed before the manager listed it (a start that failed
    // before the stream reached it) is never listed: its owner deletes it.
    void removedBeforeItIsListed()
    {
        Journal journal;
        FakeProducer producer(1u << 14);
        Manager manager(&producer);
        QVERIFY(manager.start());
        Probe *gone = startedProbe("gone", journal);
        QVERIFY(manager.addConsumerArriving(gone));
        manager.removeConsumer(gone);
        producer.packetsToSend = 4 * 128;
        QCOMPARE(manager.waitForOffered(4 * 128, 10000), 0u);
        // (Listed all the same, it is the manager's to delete.)
        QCOMPARE(manager.consumersCount(), 0);
        delete gone;
        manager.stop();
    }

    // A window closed while the manager offers a block (another consumer
    // holds it there) waits for the list lock, in the wait's steps: no
    // window changes under a block on its way.
    void closingWaitsForTheBlockOnItsWay()
    {
        Journal journal;
        FakeProducer producer(1u << 16);
        Manager manager(&producer);
        LockHolder holder;
        manager.addConsumer(&holder);
        // However the test ends: the manager deletes what it lists.
        struct Unlist {
            Manager &manager;
            LockHolder &holder;
            ~Unlist()
            {
                holder.open();
                manager.removeConsumer(&holder);
            }
        } unlist{manager, holder};
        Probe *windowed = startedProbe("windowed", journal);
        manager.addConsumerFrom(windowed, 0);
        holder.close();
        producer.packetsToSend = 4 * 128;
        QVERIFY(manager.start());
        QVERIFY(holder.waitUntilHolding());
        int steps = 0;
        manager.closeConsumerAt(windowed, 128, [&] {
            if (++steps == 1)
                holder.open();
            QThread::yieldCurrentThread();
        });
        QVERIFY(steps > 0);
        QCOMPARE(manager.waitForOffered(4 * 128, 10000), 0u);
        manager.stop();
    }

    // A wait for packets that never come ends once nothing has moved for the
    // stall time, telling how many are missing; a stopped manager ends it at once.
    void waitForOfferedGivesUp()
    {
        FakeProducer producer(1u << 14);
        Manager manager(&producer);
        producer.packetsToSend = 2 * 128;
        QVERIFY(manager.start());
        QCOMPARE(manager.waitForOffered(256, 10000), 0u);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(manager.waitForOffered(256 + 128, 200), quint64(128));
        QVERIFY(clock.elapsed() >= 200);
        manager.stop();
        clock.restart();
        QCOMPARE(manager.waitForOffered(1000, 10000), quint64(1000 - 256));
        QVERIFY(clock.elapsed() < 1000);
    }

    // Every packet through to a batch consumer and a time-out consumer, in
    // order, with nothing dropped.
    void endToEnd()
    {
        FakeProducer producer(1u << 16);
        Manager manager(&producer);
        auto *buffered = new RecordingBuffered(1000);
        auto *timed = new RecordingTimeOut(10);
        std::atomic<qint64> now{0};
        timed->setClock([&] { return now += 4; }); // a hand-over every few blocks
        buffered->start();
        timed->start();
        manager.addConsumer(buffered);
        manager.addConsumer(timed);
        producer.packetsToSend = 100 * 128;
        QVERIFY(manager.start());
        QTRY_COMPARE(buffered->deliveries.count(), 12);
        for (int i = 0; i < 12; ++i)
            QCOMPARE(buffered->deliveries.at(i), range(1000 * i, 1000));
        QTRY_VERIFY(timed->deliveries.count() > 0);
        // Only the latest batch matters to a time-out consumer: it may skip
        // one, never reorder.
        qint64 last = -1;
        for (int i = 0; i < timed->deliveries.count(); ++i) {
            const std::vector<qint64> batch = timed->deliveries.at(i);
            QVERIFY(!batch.empty());
            QVERIFY(batch.front() > last);
            QCOMPARE(batch.back() - batch.front(), qint64(batch.size()) - 1);
            last = batch.back();
        }
        QCOMPARE(producer.getBuffer().droppedCount(), 0u);
        manager.stop();
    }

    // Start and stop many times on a small pool: each start delivers, each
    // stop ends both loops and tells the listener once.
    void startStopRace()
    {
        MessageLog log;
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(2);
        {
            Journal journal;
            Listener listener("L", journal);
            FakeProducer producer;
            Manager manager(&producer);
            Probe *a = startedProbe("A", journal);
            manager.addConsumer(a);
            manager.addListener(&listener);
            for (int i = 0; i < 50; ++i) {
                a->start();
                const int before = a->blocks.load();
                producer.packetsToSend = 128;
                QVERIFY(manager.start());
                QVERIFY(waitUntil([&] { return a->blocks.load() > before; }));
                manager.stop();
                QCOMPARE(listener.calls.load(), i + 1);
                QVERIFY(!producer.isLoopActive());
            }
        }
        pool->setMaxThreadCount(threads);
        QCOMPARE(log.count("Producer terminated"), 50);
        QCOMPARE(log.count("Device manager terminated"), 50);
    }

    // A consumer whose worker cannot keep up holds the stream back: the ring
    // drops whole blocks, counted and logged, nothing hangs, and every batch
    // the consumer accepted is delivered.
    void overload()
    {
        MessageLog log;
        FakeProducer producer(2048);
        Journal journal;
        // Stuck at first, then slow; it queues at most 4 batches.
        WorkerGate gate;
        gate.close();
        auto *slow = new RecordingBuffered(65536, &gate);
        slow->delayMs = 20;
        slow->start();
        Probe *offered = startedProbe("offered", journal);
        Manager manager(&producer);
        manager.addConsumer(slow);
        manager.addConsumer(offered);
        producer.packetsToSend = 1000000000;
        QVERIFY(manager.start());
        QVERIFY(waitUntil([&] { return log.count("Undefined: Buffered consumer backlog 4") == 1; }, 60000));
        QVERIFY(waitUntil([&] { return producer.getBuffer().droppedCount() > 0; }, 60000));
        gate.openWide();
        QTest::qWait(100);
        producer.packetsToSend = 0;

        // Every packet sent was either offered to the consumers or counted
        // as dropped, and the consumer catches up with what it accepted.
        QVERIFY(waitUntil([&] {
            return offered->received.load() + qint64(producer.getBuffer().droppedCount()) == producer.sent.load();
        }, 60000));
        const qint64 accepted = offered->received.load() / 65536;
        QVERIFY(waitUntil([&] { return slow->deliveries.count() == accepted; }, 60000));
        manager.stop();

        const quint64 dropped = producer.getBuffer().droppedCount();
        QCOMPARE(dropped % 128, 0u);
        const int failures = int(dropped / 128);
        QCOMPARE(log.count("buffer full"), 1 + (failures - 1) / 200000);
        QVERIFY(offered->outOfOrder.load() > 0);
        // Batches in stream order; gaps only where whole blocks were dropped.
        qint64 last = -1;
        for (int i = 0; i < slow->deliveries.count(); ++i) {
            for (qint64 n : slow->deliveries.at(i)) {
                QVERIFY(n > last);
                if (n != last + 1)
                    QCOMPARE((n - last - 1) % 128, 0);
                last = n;
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestProducerConsumerManager)
#include "tst_ProducerConsumerManager.moc"
