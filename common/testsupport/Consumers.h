#pragma once

#include "common/pipeline/BufferedConsumer.h"
#include "common/pipeline/TimeOutConsumer.h"

#include "common/testsupport/FakeProducer.h"

#include <QSemaphore>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Holds a worker inside receiveBuffer() until the test opens it.
struct WorkerGate
{
    QSemaphore entered;
    QSemaphore open;
    std::atomic<bool> closed{false};
    void pass()
    {
        if (!closed.load())
            return;
        entered.release();
        open.acquire();
    }
    void close() { closed = true; }
    // Lets every held and later worker through.
    void openWide()
    {
        closed = false;
        open.release(1000);
    }
};

// Opens the gate wide when it goes: a failed check does not leave a worker
// held, so what holds it can end.
struct OpenAtExit
{
    WorkerGate &gate;
    ~OpenAtExit() { gate.openWide(); }
};

// Keeps the packet numbers of every delivered batch.
class Deliveries
{
public:
    void add(const std::vector<DataPacket> &batch)
    {
        std::vector<qint64> numbers;
        numbers.reserve(batch.size());
        for (const DataPacket &p : batch)
            numbers.push_back(FakeProducer::number(p));
        std::lock_guard<std::mutex> lock(mutex);
        batches.push_back(std::move(numbers));
    }
    int count() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return int(batches.size());
    }
    std::vector<qint64> at(int i) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return batches.at(std::size_t(i));
    }
    qint64 packets() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        qint64 n = 0;
        for (const auto &b : batches)
            n += qint64(b.size());
        return n;
    }

private:
    mutable std::mutex mutex;
    std::vector<std::vector<qint64>> batches;
};

class RecordingBuffered : public BufferedConsumer<DataPacket>
{
public:
    explicit RecordingBuffered(unsigned int size, WorkerGate *g = nullptr)
        : BufferedConsumer<DataPacket>(size), gate(g)
    {
    }
    // Its receiveBuffer() uses its own members: the worker must be over first.
    ~RecordingBuffered() override
    {
        stop();
        waitForWorker();
    }
    void receiveBuffer(std::vector<DataPacket> *batch) override
    {
        if (gate)
            gate->pass();
        if (delayMs.load() > 0)
            QThread::msleep(ulong(delayMs.load()));
        lastThread.store(std::this_thread::get_id());
        deliveries.add(*batch);
    }
    unsigned int pending() const { return count; }
    void setName(const QString &n) { name = n; }
    using BufferedConsumer<DataPacket>::setDeliverQueuedAtStop;
    using BufferedConsumer<DataPacket>::setReplaceNewestWhenFull;
    using BufferedConsumer<DataPacket>::setMaxBatchAge;

    Deliveries deliveries;
    WorkerGate *gate;
    // The thread of the latest delivery.
    std::atomic<std::thread::id> lastThread{};
    // A slow worker.
    std::atomic<int> delayMs{0};
};

class RecordingTimeOut : public TimeOutConsumer<DataPacket>
{
public:
    explicit RecordingTimeOut(unsigned int timeoutMs, WorkerGate *g = nullptr)
        : TimeOutConsumer<DataPacket>(timeoutMs), gate(g)
    {
    }
    ~RecordingTimeOut() override
    {
        stop();
        waitForWorker();
    }
    void receiveBuffer(std::vector<DataPacket> *batch) override
    {
        if (gate)
            gate->pass();
        deliveries.add(*batch);
    }

    Deliveries deliveries;
    WorkerGate *gate;
};

// Numbered packets, handed out block by block.
class PacketSource
{
public:
    std::vector<DataPacket> next(int n)
    {
        std::vector<DataPacket> block;
        for (int i = 0; i < n; ++i)
            block.push_back(FakeProducer::numbered(number++));
        return block;
    }
    template <class Consumer>
    void feed(Consumer &consumer, int n)
    {
        std::vector<DataPacket> block = next(n);
        consumer.receive(block.data(), n);
    }
    qint64 number = 0;
};

// Another consumer of the stream: while closed, the block it is offered is
// held in receive(), where the manager holds its list lock.
class LockHolder : public ContentConsumer<DataPacket>
{
public:
    void receive(DataPacket *, int) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!closed)
            return;
        holding = true;
        changed.notify_all();
        changed.wait(lock, [this] { return !closed; });
        holding = false;
    }
    void receive(DataPacket *) override {}
    void stop() override {}
    void start() override {}
    void receiveBuffer(std::vector<DataPacket> *) override {}
    void run() override {}

    void close()
    {
        std::lock_guard<std::mutex> lock(mutex);
        closed = true;
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        closed = false;
        changed.notify_all();
    }
    bool waitUntilHolding()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [this] { return holding; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
    bool holding = false;
};

// Polls every millisecond: for loops that wait many times (QTRY steps are 50 ms).
template <class Predicate>
bool waitUntil(Predicate done, int timeoutMs = 5000)
{
    for (int waited = 0; !done(); ++waited) {
        if (waited >= timeoutMs)
            return false;
        QThread::msleep(1);
    }
    return true;
}

inline std::vector<qint64> range(qint64 first, qint64 n)
{
    std::vector<qint64> r;
    for (qint64 i = 0; i < n; ++i)
        r.push_back(first + i);
    return r;
}
