#pragma once

#include "common/pipeline/ContentConsumer.h"
#include "common/pipeline/PipelineSync.h"
#include "common/pipeline/RunTracker.h"

#include <QDebug>
#include <QRunnable>

#include <atomic>
#include <functional>

// A consumer that hands over whatever arrived within its time-out, at the
// first block after the time-out has passed. Only the latest batch matters
// (display, rate meter): a batch handed over while the worker is busy waits
// for it, and a newer one replaces a waiting one.
template <class T>
class TimeOutConsumer : public ContentConsumer<T>, public QRunnable
{
public:
    static constexpr qint64 MinimumTimeoutMs = 10;
    static constexpr int Priority = 4;
    // Milliseconds on a monotonic clock.
    using Clock = std::function<qint64()>;

    explicit TimeOutConsumer(unsigned int timeoutMs)
        : requestedTimeout(qMax(qint64(timeoutMs), MinimumTimeoutMs)),
          timeout(requestedTimeout)
    {
        setAutoDelete(false);
    }

    ~TimeOutConsumer() override
    {
        stop();
        waitForWorker();
        qInfo().noquote() << "Consumer deleted";
    }

    // For tests: the clock that times the hand-overs. Set before start().
    void setClock(Clock c) { clock = std::move(c); }

    void start() override
    {
        if (!stopped.load())
            return;
        tracker.wait(this); // the previous worker, if any, is over
        {
            pipelinesync::Locker feed(feedMutex);
            lastHandOver = clock();
            std::vector<T>().swap(batch);
            pipelinesync::Locker lock(mutex);
            pending = false;
            stopped.store(false);
        }
        tracker.start(this, Priority);
    }

    void stop() override
    {
        pipelinesync::Locker lock(mutex);
        stopped.store(true);
        ready.wakeAll();
    }

    void waitForWorker() override { tracker.wait(this); }

    void receive(T *packets, int n) override
    {
        if (stopped.load() || n <= 0)
            return;
        pipelinesync::Locker feed(feedMutex);
        if (stopped.load())
            return;
        batch.insert(batch.end(), packets, packets + n);
        const qint64 now = clock();
        if (now - lastHandOver < timeout.load())
            return;
        {
            pipelinesync::Locker lock(mutex);
            slot.swap(batch); // a batch still waiting is replaced
            pending = true;
            ready.wakeOne();
        }
        batch.clear();
        lastHandOver = now;
    }

    void receive(T *packet) override { receive(packet, 1); }

    void run() override
    {
        const RunTracker::Scope scope = tracker.enter();
        pipelinesync::nameThisThread(threadName);
        std::vector<T> local;
        for (;;) {
            {
                pipelinesync::Locker lock(mutex);
                while (!pending && !stopped.load())
                    lock.wait(ready);
                if (stopped.load())
                    break;
                local.swap(slot);
                pending = false;
            }
            this->receiveBuffer(&local);
            local.clear(); // keeps the storage for a later batch
        }
        qInfo().noquote() << "Timeout consumer thread terminated";
    }

    qint64 getTimeout() const { return timeout.load(); }

protected:
    // The name of the worker's thread while it runs.
    QString threadName = QStringLiteral("Timeout consumer");
    // The time-out asked for, and the one in use (a subclass may change it).
    const qint64 requestedTimeout;
    std::atomic<qint64> timeout;

private:
    Clock clock = &SeamClock::steadyMs;
    std::atomic<bool> stopped{true};

    // The batch being filled and the time of the last hand-over: receive()
    // and start() only, under feedMutex.
    QMutex feedMutex;
    std::vector<T> batch;
    qint64 lastHandOver = 0;

    // The hand-over slot: under mutex.
    QMutex mutex;
    QWaitCondition ready;
    std::vector<T> slot;
    bool pending = false;

    RunTracker tracker;
};
