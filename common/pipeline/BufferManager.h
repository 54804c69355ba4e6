#pragma once

#include "common/pipeline/PipelineSync.h"

#include <QDebug>
#include <QSemaphore>

#include <atomic>
#include <vector>

// The packet ring between one producer and its reader: pre-built slots and a
// free-slot and a filled-slot semaphore. The producer side never waits: a put
// that finds no room drops its packets, counts them and says so in the log
// (rate-limited). Slots are pre-built, so steady-state traffic only assigns
// packets into existing slots.
// How a packet enters a ring slot: plain assignment unless the packet type
// offers a cheaper way with the same result.
template <class T>
void assignSlot(T &slot, const T &packet)
{
    slot = packet;
}

template <class T>
class BufferManager
{
public:
    static constexpr int BlockSize = 128;
    static constexpr unsigned int MinimumCapacity = 2048;
    // Failed puts between two "buffer full" messages.
    static constexpr int FullMessageInterval = 200000;

    explicit BufferManager(unsigned int capacity)
        : cap(capacity < MinimumCapacity ? MinimumCapacity : capacity),
          freeSlots(int(cap)),
          ring(cap)
    {
    }
    virtual ~BufferManager() = default;
    BufferManager(const BufferManager &) = delete;
    BufferManager &operator=(const BufferManager &) = delete;

    // Non-blocking: false (and the packet dropped) when the ring is full.
    virtual bool put(const T &packet)
    {
        if (!pipelinesync::tryAcquire(freeSlots, 1)) {
            failed(1);
            return false;
        }
        assignSlot(ring[writeIndex], packet);
        writeIndex = next(writeIndex, 1);
        puts.fetch_add(1, std::memory_order_relaxed);
        pipelinesync::release(filledSlots, 1);
        return true;
    }

    // Blocking: waits for one filled slot and copies it out.
    virtual void get(T &packet)
    {
        pipelinesync::acquire(filledSlots, 1);
        packet = ring[readIndex];
        readIndex = next(readIndex, 1);
        pipelinesync::release(freeSlots, 1);
    }

    // Wakes a reader blocked in a block take, without writing anything: used
    // at stop, once the writer no longer writes.
    virtual void releaseFilled() { pipelinesync::release(filledSlots, BlockSize); }

    // Empty ring, both indices at 0. Only while nobody reads or writes.
    virtual void reset()
    {
        drain(freeSlots);
        drain(filledSlots);
        pipelinesync::release(freeSlots, int(cap));
        writeIndex = 0;
        readIndex = 0;
        puts.store(0);
    }

    // Non-blocking, one block of 128: either the whole block goes in or the
    // whole block is dropped.
    bool putBlock(const T *block)
    {
        if (!pipelinesync::tryAcquire(freeSlots, BlockSize)) {
            failed(BlockSize);
            return false;
        }
        copyIn(block, BlockSize);
        puts.fetch_add(BlockSize, std::memory_order_relaxed);
        pipelinesync::release(filledSlots, BlockSize);
        return true;
    }

    // Blocking: waits for 128 filled slots and copies them into the block.
    void getBlock(T *block)
    {
        pipelinesync::acquire(filledSlots, BlockSize);
        copyOut(block, BlockSize);
        pipelinesync::release(freeSlots, BlockSize);
    }

    unsigned int capacity() const { return cap; }
    int freeCount() const { return freeSlots.available(); }
    int filledCount() const { return filledSlots.available(); }
    // Packets dropped by failed puts since construction.
    quint64 droppedCount() const { return dropped.load(std::memory_order_relaxed); }
    // Packets put in since the last reset: the sequence number the next one
    // gets, counted in the order a reader takes them.
    quint64 putCount() const { return puts.load(std::memory_order_relaxed); }

protected:
    unsigned int next(unsigned int index, unsigned int n) const
    {
        index += n;
        return index >= cap ? index - cap : index;
    }

    // Copies wrap at the end of the array, so any capacity works and single
    // and block traffic may be mixed.
    void copyIn(const T *src, unsigned int n)
    {
        const unsigned int first = qMin(n, cap - writeIndex);
        for (unsigned int i = 0; i < first; ++i)
            assignSlot(ring[writeIndex + i], src[i]);
        for (unsigned int i = first; i < n; ++i)
            assignSlot(ring[i - first], src[i]);
        writeIndex = next(writeIndex, n);
    }

    void copyOut(T *dst, unsigned int n)
    {
        const unsigned int first = qMin(n, cap - readIndex);
        std::copy(ring.begin() + readIndex, ring.begin() + readIndex + first, dst);
        std::copy(ring.begin(), ring.begin() + (n - first), dst + first);
        readIndex = next(readIndex, n);
    }

    void failed(int packets)
    {
        dropped.fetch_add(quint64(packets), std::memory_order_relaxed);
        if (fullCountdown == 0) {
            qDebug().noquote() << "buffer full";
            fullCountdown = FullMessageInterval - 1;
        } else if (fullCountdown > 0) {
            --fullCountdown;
        }
    }

    static void drain(QSemaphore &semaphore)
    {
        while (int n = semaphore.available())
            pipelinesync::tryAcquire(semaphore, n);
    }

    const unsigned int cap;
    // The write side touches only writeIndex and the countdown, the read side
    // only readIndex; the semaphores order the slot copies between them.
    unsigned int writeIndex = 0;
    unsigned int readIndex = 0;
    QSemaphore freeSlots;
    QSemaphore filledSlots;
    std::vector<T> ring;
    qint32 fullCountdown = 0;
    std::atomic<quint64> dropped{0};
    std::atomic<quint64> puts{0};
};
