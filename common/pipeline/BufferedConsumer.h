#pragma once

#include "common/pipeline/ContentConsumer.h"
#include "common/pipeline/InstantsPer.h"
#include "common/pipeline/PipelineSync.h"
#include "common/pipeline/RunTracker.h"

#include <QDebug>
#include <QRunnable>
#include <QString>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <limits>

// A consumer that hands its packets over in full batches of a fixed size.
// Full batches queue up for the worker and are delivered once each, in stream
// order; a partial batch is delivered only when flush() hands it over, and
// batches still queued when the consumer stops are dropped unless the consumer
// delivers them first (setDeliverQueuedAtStop). The manager holds back while
// the queue is full (isBacklogFull()), so a worker that cannot keep up slows
// the manager and the ring's "buffer full" rule drops whole blocks at the
// producer, counted and logged, instead of memory growing without end. A
// consumer that must never hold the stream back replaces its newest waiting
// batch at the bound instead (setReplaceNewestWhenFull). A consumer whose
// batches must not wait long (a recording, which a kill would cut) bounds
// them in time as well (setMaxBatchAge).
template <class T>
class BufferedConsumer : public ContentConsumer<T>, public QRunnable
{
public:
    // 1000 packets, or as many blocks as hold that many instants.
    static constexpr unsigned int MinimumBatchSize = elementsFor<T>(1000);
    static constexpr int Priority = 4;
    // Packets (or blocks) the queued batches may hold: 2^18 instants, and at
    // least MinimumBacklog batches.
    static constexpr unsigned int BacklogPackets = elementsFor<T>(1u << 18);
    static constexpr unsigned int MinimumBacklog = 4;
    // Delivered batches kept for reuse, so that steady state allocates nothing.
    static constexpr std::size_t SpareBatches = 2;
    // Milliseconds on a monotonic clock.
    using Clock = std::function<qint64()>;

    explicit BufferedConsumer(unsigned int size)
        : batchSize(size <= MinimumBatchSize ? MinimumBatchSize : size),
          maxBacklog(std::max(MinimumBacklog, BacklogPackets / batchSize))
    {
        setAutoDelete(false);
    }

    ~BufferedConsumer() override
    {
        stop();
        waitForWorker();
        qInfo().noquote() << name + ": Buffered consumer deleted";
    }

    // Fresh empty batch, stopped flag cleared, then the worker queued: a
    // worker that starts at once must not see the flag still set.
    void start() override
    {
        if (!stopped.load())
            return;
        tracker.wait(this); // the previous worker, if any, is over
        {
            pipelinesync::Locker feed(feedMutex);
            count = 0;
            firstTaken.store(NoBatch);
            batch.assign(batchSize, T());
            pipelinesync::Locker lock(mutex);
            queue.clear();
            backlogLogged = 0;
            handedOver = 0;
            delivered = 0;
            handedElements = 0;
            deliveredElements = 0;
            replaced = 0;
            stopped.store(false);
        }
        tracker.start(this, Priority);
    }

    void stop() override
    {
        pipelinesync::Locker lock(mutex);
        stopped.store(true);
        batchReady.wakeAll();
        batchDone.wakeAll();
    }

    void waitForWorker() override { tracker.wait(this); }

    void receive(T *packets, int n) override { store(packets, n, false); }
    // The packets change places with the batch's, no copy made.
    void receiveTaking(T *packets, int n) override { store(packets, n, true); }

    void receive(T *packet) override { receive(packet, 1); }

    // Hands the batch being filled over now, cut to its packets (nothing when
    // it is empty). After stop() it is still queued, for deliverQueued().
    // Returns the number of batches handed over since start(), this one
    // included: the number waitForDelivery() waits for.
    quint64 flush()
    {
        pipelinesync::Locker feed(feedMutex);
        if (count > 0) {
            batch.resize(count);
            {
                pipelinesync::Locker lock(mutex);
                enqueue();
            }
            refill();
        }
        pipelinesync::Locker lock(mutex);
        return handedOver;
    }

    // Returns true once the worker has delivered `batches` batches (a number
    // flush() returned), or false as soon as the consumer is stopped before
    // that: whatever is still queued then is for deliverQueued().
    bool waitForDelivery(quint64 batches)
    {
        pipelinesync::Locker lock(mutex);
        while (delivered < batches && !stopped.load())
            lock.wait(batchDone);
        return delivered >= batches;
    }

    // Whether a wait for `batches` delivered batches (a number flush()
    // returned) would still wait: they are not all delivered, and the worker
    // still delivers (a stopped consumer's worker goes on while it delivers
    // its queue). Lets a caller wait in steps, its own thread answering
    // between them.
    bool awaitsDelivery(quint64 batches) const
    {
        pipelinesync::Locker lock(mutex);
        return delivered < batches && (!stopped.load() || tracker.isBusy());
    }

    // Elements handed over to the worker and not yet delivered.
    quint64 undeliveredElements() const
    {
        pipelinesync::Locker lock(mutex);
        return handedElements - deliveredElements;
    }

    // Hands the partial batch over, then returns once every batch handed
    // over has been delivered: by the worker, or, when the consumer is
    // stopped first, on the calling thread once the worker has ended.
    void deliverAll()
    {
        if (!waitForDelivery(flush()))
            deliverQueued();
    }

    // Once stopped: waits for the worker to end, then delivers the batches
    // still queued (flushed after the stop, or left by a worker that never
    // ran) on the calling thread, in order. Returns how many; none while the
    // consumer runs, as the worker delivers then.
    int deliverQueued()
    {
        if (!stopped.load())
            return 0;
        tracker.wait(this);
        int n = 0;
        for (std::vector<T> local;; ++n) {
            {
                pipelinesync::Locker lock(mutex);
                if (queue.empty())
                    break;
                local.swap(queue.front());
                queue.pop_front();
            }
            const std::size_t size = local.size();
            this->receiveBuffer(&local);
            pipelinesync::Locker lock(mutex);
            ++delivered;
            deliveredElements += size;
            batchDone.wakeAll();
        }
        return n;
    }

    void run() override
    {
        const RunTracker::Scope scope = tracker.enter();
        pipelinesync::nameThisThread(name);
        std::vector<T> local;
        std::size_t undelivered = 0;
        for (;;) {
            {
                pipelinesync::Locker lock(mutex);
                while (queue.empty() && !stopped.load()) {
                    const qint64 age = maxAge.load();
                    if (age <= 0) {
                        lock.wait(batchReady);
                        continue;
                    }
                    // No block may come for a while: the batch's age is
                    // watched from here too.
                    const qint64 began = firstTaken.load();
                    const qint64 left = began == NoBatch ? age : began + age - clock();
                    if (left > 0 && lock.wait(batchReady, qMin(left, age)))
                        continue;
                    lock.unlock();
                    handOverIfAged();
                    lock.relock();
                }
                if (stopped.load() && (queue.empty() || !deliverAtStop.load())) {
                    undelivered = queue.size();
                    for (const std::vector<T> &dropped : queue)
                        deliveredElements += dropped.size();
                    queue.clear();
                    break;
                }
                local.swap(queue.front());
                queue.pop_front();
                if (queue.empty())
                    backlogLogged = 0;
            }
            const std::size_t size = local.size();
            this->receiveBuffer(&local);
            {
                pipelinesync::Locker lock(mutex);
                ++delivered;
                deliveredElements += size;
                batchDone.wakeAll();
                if (spare.size() < spareBatches.load())
                    spare.push_back(std::move(local));
            }
            local = std::vector<T>();
        }
        if (undelivered > 0)
            qDebug().noquote() << name + ": Buffered consumer batches dropped at stop" << undelivered;
        qInfo().noquote() << name + ": Buffered consumer thread terminated";
    }

    bool isBacklogFull() const override
    {
        if (replaceNewest.load())
            return false;
        pipelinesync::Locker lock(mutex);
        return queue.size() >= maxBacklog;
    }

    unsigned int getBatchSize() const { return batchSize; }
    // For tests: the clock that times the batches' age. Set before start().
    void setBatchClock(Clock c) { clock = std::move(c); }
    // Batches that made way for a newer one since start() (see setReplaceNewestWhenFull).
    quint64 replacedBatches() const
    {
        pipelinesync::Locker lock(mutex);
        return replaced;
    }

protected:
    // A consumer whose every batch matters (a recording) delivers the batches
    // still queued at stop() before its worker ends. Set before start().
    void setDeliverQueuedAtStop(bool on) { deliverAtStop.store(on); }
    // A consumer that must never hold the stream back (a live analysis): at
    // the queue's bound a new batch replaces the newest waiting one, counted
    // in the log, and the manager never waits for it. Set before start().
    void setReplaceNewestWhenFull(bool on) { replaceNewest.store(on); }
    // A queue of at most n batches (at least one) instead of the bound in
    // instants: a consumer whose source waits for it rather than drop
    // anything gains nothing from a longer one. Set before start().
    void setMaxBacklog(std::size_t n)
    {
        pipelinesync::Locker lock(mutex);
        maxBacklog = std::max<std::size_t>(n, 1);
    }
    // Delivered batches kept for reuse (SpareBatches unless set): a consumer
    // whose batches hold values of their own keeps as many as its queue may
    // hold, so that a queue that fills and drains allocates nothing. Set
    // before start().
    void setSpareBatches(std::size_t n) { spareBatches.store(n); }
    // A batch is handed over, full or not, once its first packet was taken
    // ms ago (0: only full batches): at the next block, or by the worker when
    // none comes. Set before start().
    void setMaxBatchAge(qint64 ms) { maxAge.store(qMax(qint64(0), ms)); }

    // Prefix of the log lines; the subclass names itself.
    QString name = QStringLiteral("Undefined");
    const unsigned int batchSize;
    // Packets in the batch being filled (the manager's thread only).
    unsigned int count = 0;

private:
    // The packets into the batch, copied or taken; full batches handed over.
    void store(T *packets, int n, bool taking)
    {
        if (stopped.load() || n <= 0)
            return;
        pipelinesync::Locker feed(feedMutex);
        // Checked under feedMutex: once an owner has disabled the consumer and
        // flushed, a block the manager offered just before is not taken either.
        if (!this->enabled.load())
            return;
        const qint64 age = maxAge.load();
        const qint64 now = age > 0 ? clock() : 0;
        int i = 0;
        while (i < n && !stopped.load()) {
            if (count == 0 && age > 0)
                firstTaken.store(now);
            const unsigned int take = std::min(batchSize - count, unsigned(n - i));
            if (taking)
                std::swap_ranges(packets + i, packets + i + take, batch.begin() + count);
            else
                std::copy(packets + i, packets + i + take, batch.begin() + count);
            count += take;
            i += int(take);
            if (count == batchSize && !handOver())
                return;
        }
        if (age > 0 && count > 0 && now - firstTaken.load() >= age)
            handOverPart();
    }

    // The batch being filled, cut to its packets, goes to the worker when
    // its first packet has waited long enough (worker thread).
    void handOverIfAged()
    {
        pipelinesync::Locker feed(feedMutex);
        if (count > 0 && clock() - firstTaken.load() >= maxAge.load())
            handOverPart();
    }

    // Hands the partial batch over unless a stop has come (it then stays
    // for flush()). Under feedMutex.
    void handOverPart()
    {
        {
            pipelinesync::Locker lock(mutex);
            if (stopped.load())
                return;
            batch.resize(count);
            enqueue();
        }
        refill();
    }

    // Queues the full batch for the worker and starts a new one. False when a
    // stop has come meanwhile: the batch goes with the stop.
    bool handOver()
    {
        {
            pipelinesync::Locker lock(mutex);
            if (stopped.load())
                return false;
            enqueue();
        }
        refill();
        return true;
    }

    // Queues the batch and takes a spare one in its place. Under mutex.
    void enqueue()
    {
        if (replaceNewest.load() && queue.size() >= maxBacklog) {
            // The replaced batch's storage takes the next packets.
            std::swap(queue.back(), batch);
            ++replaced;
            if ((replaced & (replaced - 1)) == 0)
                qDebug().noquote() << name + ": Buffered consumer batches replaced" << replaced;
            return;
        }
        handedElements += batch.size();
        queue.push_back(std::move(batch));
        ++handedOver;
        const std::size_t waiting = queue.size();
        if (waiting >= MinimumBacklog && waiting > backlogLogged && (waiting & (waiting - 1)) == 0) {
            backlogLogged = waiting;
            qDebug().noquote() << name + ": Buffered consumer backlog" << waiting;
        }
        batchReady.wakeOne();
        if (!spare.empty()) {
            batch = std::move(spare.back());
            spare.pop_back();
        } else {
            batch = std::vector<T>();
        }
    }

    // A spare may have been a cut batch. Under feedMutex.
    void refill()
    {
        if (batch.size() != batchSize)
            batch.resize(batchSize);
        count = 0;
        firstTaken.store(NoBatch);
    }

    std::size_t maxBacklog; // under mutex
    // Set under mutex (so the worker cannot miss it between test and wait),
    // read without it on the manager's fast path.
    std::atomic<bool> stopped{true};
    std::atomic<bool> deliverAtStop{false};
    std::atomic<bool> replaceNewest{false};
    std::atomic<std::size_t> spareBatches{SpareBatches};
    std::atomic<qint64> maxAge{0};
    Clock clock = &SeamClock::steadyMs;
    // When the first packet of the batch being filled was taken (written
    // under feedMutex, read by the worker to time its wait).
    static constexpr qint64 NoBatch = std::numeric_limits<qint64>::min();
    std::atomic<qint64> firstTaken{NoBatch};

    // batch and count: receive() and start() only, under feedMutex.
    QMutex feedMutex;
    std::vector<T> batch;

    // The rest: under mutex.
    mutable QMutex mutex;
    QWaitCondition batchReady;
    QWaitCondition batchDone;
    std::deque<std::vector<T>> queue;
    // Batches queued and delivered since start().
    quint64 handedOver = 0;
    quint64 delivered = 0;
    // The elements of those batches (dropped ones count as delivered).
    quint64 handedElements = 0;
    quint64 deliveredElements = 0;
    // Batches that made way for a newer one since start().
    quint64 replaced = 0;
    std::vector<std::vector<T>> spare;
    std::size_t backlogLogged = 0;

    RunTracker tracker;
};
