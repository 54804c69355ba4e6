#pragma once

#include "common/pipeline/ContentConsumer.h"
#include "common/pipeline/DataPacket.h"
#include "common/pipeline/ManagerListener.h"
#include "common/pipeline/OfferedHistory.h"
#include "common/pipeline/PipelineSync.h"
#include "common/pipeline/Producer.h"
#include "common/pipeline/RunTracker.h"
#include "common/pipeline/SeamClock.h"
#include "common/pipeline/StopWait.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QRunnable>
#include <QThread>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

// Joins one producer to any number of consumers: on a pool thread it takes
// blocks of packets (128 from a live producer, up to 128 from a lossless one)
// out of the producer's ring and offers each block, under its list lock, to
// every enabled consumer in the order they were added. A lossless block is
// offered where it lies in the ring, and handed over whole (receiveTaking) to
// a consumer that alone gets it.
//
// Packets are numbered in ring order from the producer's start (see
// BufferManager::putCount). A consumer may be given a window of those numbers
// (a recording: from the packets made after its start up to those made before
// its stop), and the packets outside it are not offered to it.
template <class T>
class ProducerConsumerManager : public QRunnable
{
public:
    static constexpr int BlockSize = BufferManager<T>::BlockSize;
    static constexpr int Priority = 4;

    explicit ProducerConsumerManager(Producer<T> *source) : producer(source), staging(BlockSize)
    {
        setAutoDelete(false);
    }

    // Stops a running manager, then deletes the consumers still listed, each
    // after its worker has ended.
    ~ProducerConsumerManager() override
    {
        stop();
        tracker.wait(this);
        pipelinesync::Locker lock(listMutex);
        for (ContentConsumer<T> *consumer : consumers) {
            if (!consumer)
                continue;
            consumer->stop();
            consumer->waitForWorker();
            delete consumer;
        }
        consumers.clear();
    }

    // The caller starts the consumer first. From then on the manager owns it
    // while it is listed.
    void addConsumer(ContentConsumer<T> *consumer)
    {
        pipelinesync::Locker lock(listMutex);
        consumers.append(consumer);
    }

    // As addConsumer(), offering only the packets numbered `from` on.
    void addConsumerFrom(ContentConsumer<T> *consumer, quint64 from)
    {
        pipelinesync::Locker lock(listMutex);
        consumers.append(consumer);
        windows.insert(consumer, Window{from, NoEnd});
    }

    // As addConsumerFrom(), from the packets put after this call, and
    // returns the number of the first. Taken under the list lock, while no
    // block is offered: a block put meanwhile cannot go out before the
    // consumer is listed (a number read before would let it).
    quint64 addConsumerFromNow(ContentConsumer<T> *consumer)
    {
        pipelinesync::Locker lock(listMutex);
        const quint64 from = producer->getBuffer().putCount();
        consumers.append(consumer);
        windows.insert(consumer, Window{from, NoEnd});
        return from;
    }

    // As addConsumerFrom(), from the first block the manager takes after
    // this call, without the list lock: a manager held up while it offers
    // (starved, or a consumer slow to take a block) does not hold the caller
    // back, so the call marks the moment it is made. No packet put after
    // the call goes out before the consumer is listed: the manager lists it
    // between taking a block and offering it. arrivalFrom() then tells the
    // number of its first packet. One consumer arrives at a time: false
    // while another still waits.
    // With `sinceMs` (on the seam's clock) and a history kept, the consumer
    // is first given what was offered from that moment on.
    bool addConsumerArriving(ContentConsumer<T> *consumer, qint64 sinceMs = NoTime)
    {
        pipelinesync::Locker lock(arrivalMutex);
        if (arriving.load())
            return false;
        arrivingFrom.store(NoNumber);
        arrivalWhole.store(false);
        arrivingSince = sinceMs;
        arriving.store(consumer);
        return true;
    }

    // No packet's number (a consumer not listed yet), no moment.
    static constexpr quint64 NoNumber = std::numeric_limits<quint64>::max();
    static constexpr qint64 NoTime = std::numeric_limits<qint64>::min();

    // The number of the first packet offered to the consumer that arrived
    // last; NoNumber while it waits to be listed.
    quint64 arrivalFrom() const { return arrivingFrom.load(); }
    // Once listed: it was given every packet offered from its moment on
    // (false when the history had let some go, or none was kept).
    bool arrivedWhole() const { return arrivalWhole.load(); }

    // Keeps what it offers (see OfferedHistory). Set before start().
    void keepHistory(std::unique_ptr<OfferedHistory<T>> kept) { history = std::move(kept); }
    // The least number the next consumer arriving may be given first: the
    // oldest packet kept, else the next to be offered (any thread).
    quint64 lowestArrival() const { return history ? std::min(history->oldest(), offered.load()) : offered.load(); }

    // Takes back a consumer that has not been listed yet; true when it was
    // still waiting (else it is listed: removeConsumer() unlists it).
    bool withdrawArrival(ContentConsumer<T> *consumer)
    {
        pipelinesync::Locker lock(arrivalMutex);
        ContentConsumer<T> *expected = consumer;
        return arriving.compare_exchange_strong(expected, nullptr);
    }

    // No packet put from now on is offered to the consumer; returns the
    // number of the first such packet. Taken under the list lock, which the
    // manager holds while it offers: read before, a block put and offered
    // in between would reach the consumer though it came after. Not while
    // the manager tells its listeners.
    quint64 closeConsumerNow(ContentConsumer<T> *consumer)
    {
        pipelinesync::Locker lock(listMutex);
        const quint64 until = producer->getBuffer().putCount();
        windows[consumer].until = until;
        return until;
    }

    // No packet numbered `until` or later is offered to the consumer. Not
    // while the manager tells its listeners (it holds the list lock then).
    // With `wait`, the list lock is waited for in its steps.
    void closeConsumerAt(ContentConsumer<T> *consumer, quint64 until, const StopWait &wait = StopWait())
    {
        pipelinesync::Locker lock(listMutex, pipelinesync::Locker::Deferred);
        lockList(lock, wait);
        Window &w = windows[consumer];
        w.until = until;
    }

    // Unlists the consumer (if listed, or arriving) and stops it; the caller
    // owns it again. With `wait`, the list lock is waited for in its steps
    // (the manager holds it while a block is offered).
    void removeConsumer(ContentConsumer<T> *consumer, const StopWait &wait = StopWait())
    {
        withdrawArrival(consumer);
        {
            pipelinesync::Locker lock(listMutex, pipelinesync::Locker::Deferred);
            lockList(lock, wait);
            consumers.removeOne(consumer);
            windows.remove(consumer);
        }
        consumer->stop();
    }

    // Packets the producer has put into the ring since the start.
    quint64 producedPackets() { return producer->getBuffer().putCount(); }
    // Packets taken out of the ring and offered since the start.
    quint64 offeredPackets() const { return offered.load(); }

    // Packets the producer dropped at a full ring since its construction.
    quint64 droppedPackets() { return producer->getBuffer().droppedCount(); }

    // Waits until the packets numbered below `mark` have been offered, while
    // the manager runs and keeps offering (it gives up once no block has gone
    // out for stallMs). Returns how many of them have not been offered. Takes
    // no list lock, so it may wait while a consumer holds the manager back.
    // With `wait`, the waiting is that function's (see StopWait).
    quint64 waitForOffered(quint64 mark, int stallMs, const StopWait &wait = StopWait())
    {
        QElapsedTimer stall;
        stall.start();
        quint64 seen = offered.load();
        while (seen < mark && running.load()) {
            const qint64 left = stallMs - stall.elapsed();
            if (left <= 0)
                break;
            if (wait) {
                wait();
            } else {
                // Tested under the lock the manager stores under: no wake-up is missed.
                pipelinesync::Locker lock(progressMutex);
                if (offered.load() == seen && running.load())
                    lock.wait(progress, std::min<qint64>(left, ProgressPollMs));
            }
            const quint64 now = offered.load();
            if (now != seen) {
                seen = now;
                stall.restart();
            }
        }
        return seen < mark ? mark - seen : 0;
    }

    void addListener(ManagerListener *listener)
    {
        pipelinesync::Locker lock(listMutex);
        listeners.append(listener);
    }

    bool start()
    {
        if (running.load())
            return true;
        tracker.wait(this); // the loop of a previous run is over
        if (!producer->start())
            return false;
        offered.store(0);
        running.store(true);
        tracker.start(this, Priority);
        return true;
    }

    // Stops the producer (closing its link), lets the distribution loop end,
    // stops every listed consumer and then tells the listeners, once.
    void stop()
    {
        // A stop begun by stopProducerWithin() is its caller's to finish,
        // not the loop's.
        if (!running.exchange(false) && (tracker.isInside() || !producerStopped.exchange(false)))
            return;
        producer->stop();
        // Nothing writes into the ring any more: wake a take in progress (a
        // lossless take never waits).
        if (producer->getFlow() == Producer<T>::Flow::Live)
            producer->getBuffer().releaseFilled();
        tracker.wait(this); // returns at once on the loop's own thread
        {
            // A wait for the packets offered ends now.
            pipelinesync::Locker progressLock(progressMutex);
            progress.wakeAll();
        }
        pipelinesync::Locker lock(listMutex);
        const QList<ContentConsumer<T> *> listed = consumers;
        for (ContentConsumer<T> *consumer : listed) {
            if (consumer)
                consumer->stop();
        }
        for (ManagerListener *listener : listeners)
            listener->onManagerDisconnect();
    }

    // The first part of stop(), for a caller that must keep answering: no
    // block goes out from now on, and the producer is stopped by
    // Producer::stopWithin(ms, wait). False when its read pass has not
    // returned by then. stop() does the rest (the listeners told on its
    // caller's thread), and the producer's stop too after false.
    bool stopProducerWithin(int ms, const StopWait &wait)
    {
        if (running.exchange(false))
            producerStopped.store(true);
        return producer->stopWithin(ms, wait);
    }

    bool isRunning() const { return running.load(); }

    // Listed consumers (takes the list lock).
    int consumersCount()
    {
        pipelinesync::Locker lock(listMutex);
        return consumers.size();
    }

    void run() override
    {
        const RunTracker::Scope scope = tracker.enter();
        pipelinesync::nameThisThread(QStringLiteral("Device manager"));
        const bool live = producer->getFlow() == Producer<T>::Flow::Live;
        while (running.load()) {
            // Seen before the take: a lossless producer's last puts come before
            // it stops, so an empty take after its stop means nothing is left.
            const bool sourceDone = !live && !producer->isRunning();
            // A lossless block is offered where it lies in the ring (the
            // consumers copy what they keep) and its slots go back once it
            // has been offered; an empty ring is waited on for a moment.
            T *block = staging.data();
            const int n = live ? producer->takeBlock(block) : producer->takeInPlace(&block, BlockSize, EmptyRingWaitMs);
            // A live producer that stopped leaves stale slots; a lossless one
            // put everything still in its ring before it stopped: passed on.
            const bool ended = live ? !producer->isRunning() : sourceDone && n <= 0;
            if (!running.load() || ended) {
                if (!live)
                    producer->passOn(n);
                stop();
                break;
            }
            if (n <= 0)
                continue;
            pipelinesync::Locker lock(listMutex);
            // A consumer whose worker lags holds the whole stream back, so that
            // the loss (if any) happens at the ring, counted and logged.
            while (running.load() && anyBacklogFull()) {
                // A lossless stream goes on as soon as the lagging worker has
                // taken a batch, not at the next tick of the clock.
                if (ContentConsumer<T> *full = live ? nullptr : firstFull()) {
                    full->waitForRoom(BackoffMs);
                    continue;
                }
                lock.unlock();
                SeamClock::instance().waitMs(BackoffMs);
                lock.relock();
            }
            if (!running.load()) {
                lock.unlock();
                if (!live)
                    producer->passOn(n);
                continue;
            }
            const quint64 first = offered.load();
            // Taken after the block: a consumer that arrived before the take
            // gets it, one that arrives after gets the next (whose packets
            // were put after it arrived).
            if (arriving.load())
                listArrival(first);
            // A lossless block that one consumer alone gets is handed over
            // rather than copied: the producer rewrites its slots whole.
            if (ContentConsumer<T> *alone = live ? nullptr : soleReceiver())
                alone->receiveTaking(block, n);
            else
                offer(block, n, first);
            if (history)
                history->record(block, n, first, SeamClock::instance().nowMs());
            lock.unlock();
            if (!live)
                producer->passOn(n);
            pipelinesync::Locker progressLock(progressMutex);
            offered.store(first + quint64(n));
            progress.wakeAll();
        }
        qInfo().noquote() << "Device manager terminated";
    }

private:
    // Lists the consumer that arrived: its first packet is numbered `first`,
    // or earlier when it is given what was offered since its moment. Under
    // the list lock.
    void listArrival(quint64 first)
    {
        pipelinesync::Locker lock(arrivalMutex);
        ContentConsumer<T> *arrived = arriving.exchange(nullptr);
        if (!arrived)
            return;
        quint64 from = first;
        bool whole = arrivingSince == NoTime;
        if (history && arrivingSince != NoTime)
            from = history->replay(arrivingSince, first, arrived, &whole);
        consumers.append(arrived);
        windows.insert(arrived, Window{from, NoEnd});
        arrivalWhole.store(whole);
        arrivingFrom.store(from);
    }

    // Takes the list lock, waiting in `wait`'s steps when given.
    void lockList(pipelinesync::Locker &lock, const StopWait &wait)
    {
        if (!wait) {
            lock.relock();
            return;
        }
        while (!lock.tryLock())
            wait();
    }

    static constexpr int BackoffMs = 1;
    // How long a take from an empty lossless ring waits for a packet.
    static constexpr int EmptyRingWaitMs = 10;
    static constexpr int ProgressPollMs = 50;
    static constexpr quint64 NoEnd = std::numeric_limits<quint64>::max();

    // The numbers of the packets a consumer is offered: from <= n < until.
    struct Window
    {
        quint64 from = 0;
        quint64 until = NoEnd;
    };

    // The block numbered from `first` to every enabled consumer, within its
    // window. Under the list lock.
    void offer(T *block, int n, quint64 first)
    {
        for (ContentConsumer<T> *consumer : consumers) {
            if (!consumer || !consumer->enabled.load())
                continue;
            const auto w = windows.constFind(consumer);
            if (w == windows.constEnd()) {
                consumer->receive(block, n);
                continue;
            }
            const quint64 from = std::max(first, w->from);
            const quint64 until = std::min(first + quint64(n), w->until);
            if (from < until)
                consumer->receive(block + (from - first), int(until - from));
        }
    }

    // The one enabled consumer, when it is the only one and takes every
    // packet (no window); else none. Under the list lock.
    ContentConsumer<T> *soleReceiver() const
    {
        ContentConsumer<T> *found = nullptr;
        for (ContentConsumer<T> *consumer : consumers) {
            if (!consumer || !consumer->enabled.load())
                continue;
            if (found || windows.contains(consumer))
                return nullptr;
            found = consumer;
        }
        return found;
    }

    bool anyBacklogFull() const { return firstFull() != nullptr; }

    // The first enabled consumer whose backlog is full. Under the list lock.
    ContentConsumer<T> *firstFull() const
    {
        for (ContentConsumer<T> *consumer : consumers) {
            if (consumer && consumer->enabled.load() && consumer->isBacklogFull())
                return consumer;
        }
        return nullptr;
    }

    Producer<T> *producer;
    std::atomic<bool> running{false};
    // stopProducerWithin() began a stop that stop() has not finished.
    std::atomic<bool> producerStopped{false};
    QMutex listMutex;
    QList<ContentConsumer<T> *> consumers;
    QHash<const ContentConsumer<T> *, Window> windows;
    // A consumer waiting to be listed, and the number of its first packet.
    // Guards the arrival's moment, and its consumer against a withdrawal
    // while it is listed.
    QMutex arrivalMutex;
    std::atomic<ContentConsumer<T> *> arriving{nullptr};
    qint64 arrivingSince = NoTime;
    std::atomic<bool> arrivalWhole{false};
    std::atomic<quint64> arrivingFrom{NoNumber};
    std::unique_ptr<OfferedHistory<T>> history;
    QList<ManagerListener *> listeners;
    // Packets offered since the start, and its wake-up for waitForOffered().
    std::atomic<quint64> offered{0};
    QMutex progressMutex;
    QWaitCondition progress;
    // The block being distributed, pre-built with the default packet shape.
    std::vector<T> staging;
    RunTracker tracker;
};

// The name the acquisition program's signals and slots use.
using DeviceManager = ProducerConsumerManager<DataPacket>;
