#pragma once

#include "common/pipeline/ContentConsumer.h"
#include "common/pipeline/DataPacket.h"
#include "common/pipeline/ManagerListener.h"
#include "common/pipeline/PipelineSync.h"
#include "common/pipeline/Producer.h"
#include "common/pipeline/RunTracker.h"
#include "common/pipeline/SeamClock.h"

#include <QDebug>
#include <QList>
#include <QRunnable>
#include <QThread>

#include <atomic>
#include <vector>

// Joins one producer to any number of consumers: on a pool thread it takes
// blocks of 128 packets out of the producer's ring and offers each block, under
// its list lock, to every enabled consumer in the order they were added.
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

    // Unlists the consumer (if listed) and stops it; the caller owns it again.
    void removeConsumer(ContentConsumer<T> *consumer)
    {
        {
            pipelinesync::Locker lock(listMutex);
            consumers.removeOne(consumer);
        }
        consumer->stop();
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
        running.store(true);
        tracker.start(this, Priority);
        return true;
    }

    // Stops the producer (closing its link), lets the distribution loop end,
    // stops every listed consumer and then tells the listeners, once.
    void stop()
    {
        if (!running.exchange(false))
            return;
        producer->stop();
        // Nothing writes into the ring any more: wake a take in progress.
        producer->getBuffer().releaseFilled();
        tracker.wait(this); // returns at once on the loop's own thread
        pipelinesync::Locker lock(listMutex);
        const QList<ContentConsumer<T> *> listed = consumers;
        for (ContentConsumer<T> *consumer : listed) {
            if (consumer)
                consumer->stop();
        }
        for (ManagerListener *listener : listeners)
            listener->onManagerDisconnect();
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
        while (running.load()) {
            producer->takeBlock(staging.data());
            if (!running.load() || !producer->isRunning()) {
                stop();
                break;
            }
            pipelinesync::Locker lock(listMutex);
            // A consumer whose worker lags holds the whole stream back, so that
            // the loss (if any) happens at the ring, counted and logged.
            while (running.load() && anyBacklogFull()) {
                lock.unlock();
                SeamClock::instance().waitMs(BackoffMs);
                lock.relock();
            }
            if (!running.load())
                continue;
            for (ContentConsumer<T> *consumer : consumers) {
                if (consumer && consumer->enabled.load())
                    consumer->receive(staging.data(), BlockSize);
            }
        }
        qInfo().noquote() << "Device manager terminated";
    }

private:
    static constexpr int BackoffMs = 1;

    bool anyBacklogFull() const
    {
        for (const ContentConsumer<T> *consumer : consumers) {
            if (consumer && consumer->enabled.load() && consumer->isBacklogFull())
                return true;
        }
        return false;
    }

    Producer<T> *producer;
    std::atomic<bool> running{false};
    QMutex listMutex;
    QList<ContentConsumer<T> *> consumers;
    QList<ManagerListener *> listeners;
    // The block being distributed, pre-built with the default packet shape.
    std::vector<T> staging;
    RunTracker tracker;
};

// The name the acquisition program's signals and slots use.
using DeviceManager = ProducerConsumerManager<DataPacket>;
