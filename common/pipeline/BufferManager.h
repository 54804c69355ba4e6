#pragma once

#include "common/pipeline/InstantsPer.h"
#include "common/pipeline/PipelineSync.h"

#include <QDebug>
#include <QSemaphore>

#include <atomic>
#include <functional>
#include <vector>

// The packet ring between one producer and its reader: pre-built slots and a
// free-slot and a filled-slot semaphore. A live source never waits: a put that
// finds no room drops its packets, counts them and says so in the log
// (rate-limited). A ring set to wait for room (a recording read back from
// disk) loses nothing: its puts wait until the reader has made room or the
// waits are cancelled (a stop). Slots are pre-built, so steady-state traffic
// only assigns packets into existing slots; such a ring may also be written
// and read in place (putInPlace, takeInPlace), nothing copied in between.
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
    // 2048 packets, or as many blocks as hold that many instants.
    static constexpr unsigned int MinimumCapacity = elementsFor<T>(2048);
    // Failed puts between two "buffer full" messages.
    static constexpr int FullMessageInterval = 200000;
    static constexpr std::size_t CacheLine = 64;
    // How often a put waiting for room looks for a cancel.
    static constexpr int WaitSliceMs = 10;
    // Packets written or read in place are handed to the other side in parts
    // of this share of the ring (see putInPlace, releaseInPlace).
    static constexpr unsigned int HandOffShare = 4;

    explicit BufferManager(unsigned int capacity)
        : cap(capacity < MinimumCapacity ? MinimumCapacity : capacity), ring(cap), freeSlots(int(cap))
    {
    }
    virtual ~BufferManager() = default;
    BufferManager(const BufferManager &) = delete;
    BufferManager &operator=(const BufferManager &) = delete;

    // False (and the packet dropped) when the ring is full, or, for a ring
    // that waits for room, when the wait was cancelled.
    virtual bool put(const T &packet)
    {
        if (!acquireRoom(1))
            return false;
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
        heldPuts = 0;
        heldRoom = 0;
        heldTakes = 0;
        waitsCancelled.store(false);
        puts.store(0);
    }

    // One block of 128: either the whole block goes in or the whole block is
    // dropped.
    bool putBlock(const T *block) { return putBlock(block, BlockSize); }

    // n consecutive packets (at most the capacity), all or none.
    bool putBlock(const T *block, int n)
    {
        if (n <= 0)
            return true;
        if (!acquireRoom(n))
            return false;
        copyIn(block, unsigned(n));
        puts.fetch_add(quint64(n), std::memory_order_relaxed);
        pipelinesync::release(filledSlots, n);
        return true;
    }

    // n consecutive slots written in place by write(slot, i) for i from 0 to
    // n - 1, all or none, as putBlock() without a block to copy from: a
    // source that makes its packets straight in the ring copies them once.
    // The slots hold whatever they held before; the reader must not keep
    // references into them (a shared value array is copied by its first
    // write). The packets reach the reader a quarter of the ring at a time,
    // before this waits for room, or at flushPuts(): a reader waiting for
    // packets is woken once per part, not for every block.
    template <class Write>
    bool putInPlace(int n, Write write)
    {
        if (n <= 0)
            return true;
        if (heldRoom < n) {
            // Every free slot at once: one operation on the semaphore for
            // many blocks.
            const int available = freeSlots.available();
            if (available >= n - heldRoom && pipelinesync::tryAcquire(freeSlots, available)) {
                heldRoom += available;
            } else {
                flushPuts(); // the reader needs them to make room
                if (!acquireRoom(n - heldRoom))
                    return false;
                heldRoom = n;
            }
        }
        heldRoom -= n;
        const unsigned int first = qMin(unsigned(n), cap - writeIndex);
        for (unsigned int i = 0; i < first; ++i)
            write(ring[writeIndex + i], int(i));
        for (unsigned int i = first; i < unsigned(n); ++i)
            write(ring[i - first], int(i));
        writeIndex = next(writeIndex, unsigned(n));
        heldPuts += n;
        if (unsigned(heldPuts) >= cap / HandOffShare)
            flushPuts();
        return true;
    }
    // The packets written in place and not yet handed over go to the reader.
    void flushPuts()
    {
        if (heldPuts <= 0)
            return;
        puts.fetch_add(quint64(heldPuts), std::memory_order_relaxed);
        pipelinesync::release(filledSlots, heldPuts);
        heldPuts = 0;
    }

    // The writer's side, once it puts no more (after flushPuts()): waits at
    // most waitMs until the reader has given every slot back, that is, has
    // passed on all that was put. True when it has.
    bool waitUntilDrained(int waitMs)
    {
        const int all = int(cap) - heldRoom;
        if (!pipelinesync::tryAcquire(freeSlots, all, waitMs))
            return false;
        pipelinesync::release(freeSlots, all);
        return true;
    }

    // Waiting for room: puts wait until the reader frees slots, and nothing is
    // dropped. Set before the producer starts.
    void setWaitForRoom(bool on) { waitForRoom = on; }
    bool waitsForRoom() const { return waitForRoom; }
    // Ends a put waiting for room (its packets are dropped) and makes later
    // puts that find no room fail at once, until reset().
    void cancelWaits() { waitsCancelled.store(true); }

    // Non-blocking: copies the packets that are there, at most max, and
    // returns how many (0 on an empty ring). For the one reader only.
    int takeAvailable(T *block, int max)
    {
        const int n = qMin(filledSlots.available(), max);
        if (n <= 0 || !pipelinesync::tryAcquire(filledSlots, n))
            return 0;
        copyOut(block, unsigned(n));
        pipelinesync::release(freeSlots, n);
        return n;
    }

    // The reader's view of the filled slots in place, without copying: up to
    // max consecutive ones from the read index (none past the end of the
    // array), waiting at most waitMs for the first. Returns how many, and
    // where they begin in *first. They stay the reader's until
    // releaseInPlace(n): the writer cannot reuse them meanwhile.
    int takeInPlace(T **first, int max, int waitMs)
    {
        const int contiguous = int(qMin(unsigned(qMax(max, 0)), cap - readIndex));
        if (contiguous <= 0)
            return 0;
        int n = qMin(filledSlots.available(), contiguous);
        if (n <= 0) {
            flushTakes(); // the writer needs them to go on
            if (!pipelinesync::tryAcquire(filledSlots, 1, waitMs))
                return 0;
            // More may have come meanwhile: take them with the first.
            const int more = qMin(filledSlots.available(), contiguous - 1);
            n = 1 + (more > 0 && pipelinesync::tryAcquire(filledSlots, more) ? more : 0);
        } else if (!pipelinesync::tryAcquire(filledSlots, n)) {
            return 0;
        }
        *first = ring.data() + readIndex;
        return n;
    }
    // The reader is done with the n slots of the last takeInPlace(). They go
    // back to the writer a quarter of the ring at a time, or before the
    // reader waits for packets: a writer waiting for room is woken once per
    // part.
    void releaseInPlace(int n)
    {
        if (n <= 0)
            return;
        readIndex = next(readIndex, unsigned(n));
        heldTakes += n;
        if (unsigned(heldTakes) >= cap / HandOffShare)
            flushTakes();
    }
    void flushTakes()
    {
        if (heldTakes <= 0)
            return;
        pipelinesync::release(freeSlots, heldTakes);
        heldTakes = 0;
    }

    // Blocking: waits for 128 filled slots and copies them into the block.
    void getBlock(T *block)
    {
        pipelinesync::acquire(filledSlots, BlockSize);
        copyOut(block, BlockSize);
        pipelinesync::release(freeSlots, BlockSize);
    }

    // Told of every failed put, on the putting thread: the number the next
    // packet put gets, and the packets dropped. Set while nobody puts.
    void setDropObserver(std::function<void(quint64 position, int packets)> observer)
    {
        dropObserver = std::move(observer);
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
            fill(ring[writeIndex + i], src[i]);
        for (unsigned int i = first; i < n; ++i)
            fill(ring[i - first], src[i]);
        writeIndex = next(writeIndex, n);
    }

    // A ring that waits for room is read in blocks of what is there, so its
    // reader keeps slots' values past their release: a slot then takes the
    // packet as it is, never overwriting values in place.
    void fill(T &slot, const T &packet) const
    {
        if (waitForRoom)
            slot = packet;
        else
            assignSlot(slot, packet);
    }

    void copyOut(T *dst, unsigned int n)
    {
        const unsigned int first = qMin(n, cap - readIndex);
        std::copy(ring.begin() + readIndex, ring.begin() + readIndex + first, dst);
        std::copy(ring.begin(), ring.begin() + (n - first), dst + first);
        readIndex = next(readIndex, n);
    }

    bool acquireRoom(int n)
    {
        if (!waitForRoom) {
            if (pipelinesync::tryAcquire(freeSlots, n))
                return true;
            failed(n);
            return false;
        }
        if (unsigned(n) > cap)
            return false; // would never fit
        while (!pipelinesync::tryAcquire(freeSlots, n, WaitSliceMs)) {
            if (waitsCancelled.load())
                return false;
        }
        return true;
    }

    void failed(int packets)
    {
        dropped.fetch_add(quint64(packets), std::memory_order_relaxed);
        if (dropObserver)
            dropObserver(puts.load(std::memory_order_relaxed), packets);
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
    std::vector<T> ring;
    bool waitForRoom = false;
    std::atomic<bool> waitsCancelled{false};
    // Each side's state on cache lines of its own, so that the two threads do
    // not slow each other down at every block. The write side touches only
    // writeIndex, heldPuts, heldRoom and the countdown, the read side only
    // readIndex and heldTakes; the semaphores order the slot copies between
    // them.
    alignas(CacheLine) QSemaphore freeSlots;
    alignas(CacheLine) QSemaphore filledSlots;
    alignas(CacheLine) unsigned int writeIndex = 0;
    int heldPuts = 0; // slots written in place, not yet handed over
    int heldRoom = 0; // free slots taken for putInPlace(), not yet written
    qint32 fullCountdown = 0;
    std::function<void(quint64, int)> dropObserver;
    std::atomic<quint64> dropped{0};
    std::atomic<quint64> puts{0};
    alignas(CacheLine) unsigned int readIndex = 0;
    int heldTakes = 0; // slots read in place, not yet handed back
};
