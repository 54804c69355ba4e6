#pragma once

#include "common/pipeline/BufferManager.h"
#include "common/pipeline/RunTracker.h"
#include "common/pipeline/SeamClock.h"
#include "common/pipeline/StopWait.h"

#include <QDebug>
#include <QMutex>
#include <QRunnable>
#include <QThread>

#include <atomic>

// Base of everything that makes packets (the amplifier link in the acquisition
// program, a recording read back in the analysis program). It owns the packet
// ring, runs the producing loop on the global thread pool and lets its reader
// take packets in blocks of at most 128.
//
// Two flows:
// - Live (an amplifier): a full ring drops blocks rather than stall the link,
//   the reader waits for whole blocks of 128, and a failed addData() is a lost
//   link, closed and reopened.
// - Lossless (a recording on disk): a put waits for room, so nothing is lost
//   however slow the reader; the reader takes what is there, in place
//   (takeInPlace, then passOn), waiting for it only a moment; a failed
//   addData() ends the loop (the source is done).
//
// A concrete producer calls stop() in its own destructor: the loop calls its
// addData(), which must not outlive it.
template <class T>
class Producer : public QRunnable
{
public:
    enum class Flow { Live, Lossless };

    static constexpr unsigned int DefaultCapacity = 1u << 20;
    static constexpr int BlockSize = BufferManager<T>::BlockSize;
    static constexpr int Priority = 5;
    // Pause after a failed close or a failed reopen during link recovery.
    static constexpr int RecoveryPauseMs = 300;

    explicit Producer(unsigned int capacity = DefaultCapacity, Flow flow = Flow::Live)
        : buffer(capacity), flow(flow)
    {
        setAutoDelete(false);
        buffer.setWaitForRoom(flow == Flow::Lossless);
    }

    // Opens the link (without writing the configuration) and queues the
    // producing loop. True when already running; false, with nothing left
    // running, when the link does not open.
    bool start()
    {
        if (running.load())
            return true;
        tracker.wait(this); // a previous loop must be over before the ring is reset
        buffer.reset();
        taken = 0;
        passedOn.store(0);
        if (!openConnection(false)) {
            qDebug().noquote() << "Error connecting a producer";
            return false;
        }
        running.store(true);
        tracker.start(this, Priority);
        return true;
    }

    // Clears the running flag, closes the link when it was running (or when
    // stopWithin() left it open), ends a put waiting for room and waits for
    // the loop to end. The ring is left as it is: a reader blocked in
    // takeBlock() is woken with getBuffer().releaseFilled(), which is safe
    // once this returns because nothing writes into the ring any more.
    void stop()
    {
        const bool wasRunning = running.exchange(false);
        if (linkLeftOpen.exchange(false) || wasRunning) {
            pipelinesync::Locker link(linkMutex);
            closeConnection();
        }
        buffer.cancelWaits();
        tracker.wait(this);
    }

    // As stop(), for a thread that must keep answering: the link is closed
    // only once the loop's pass has returned (a read held up in the driver,
    // a starved thread, holds the link until then), and the loop is waited
    // for in `wait`'s steps (see StopWait), at most ms. False when it still
    // runs then: it ends after that pass, and the link stays open until
    // stop() closes it.
    bool stopWithin(int ms, const StopWait &wait)
    {
        if (running.exchange(false))
            linkLeftOpen.store(true);
        buffer.cancelWaits();
        const qint64 from = SeamClock::steadyMs();
        while (!tracker.tryWait(this)) {
            if (SeamClock::steadyMs() - from >= ms)
                return false;
            if (wait)
                wait();
            else
                SeamClock::instance().waitMs(1);
        }
        if (linkLeftOpen.exchange(false)) {
            pipelinesync::Locker link(linkMutex);
            closeConnection();
        }
        return true;
    }

    bool isRunning() const { return running.load(); }
    // Queued or inside run().
    bool isLoopActive() const { return tracker.isBusy(); }

    void run() override
    {
        const RunTracker::Scope scope = tracker.enter();
        pipelinesync::nameThisThread(QStringLiteral("Producer"));
        if (flow == Flow::Lossless) {
            while (running.load() && addData(buffer)) {
            }
            // Not running first: a reader that sees it takes nothing more as data.
            if (running.exchange(false)) {
                pipelinesync::Locker link(linkMutex);
                closeConnection();
            }
            qInfo().noquote() << "Producer terminated";
            return;
        }
        while (running.load()) {
            if (addData(buffer))
                continue;
            // The link failed. A stop under way closes it itself.
            if (!running.load())
                break;
            connectionLost();
            qDebug().noquote() << "Connestion lost";
            if (!recover())
                break;
        }
        qInfo().noquote() << "Producer terminated";
    }

    ~Producer() override
    {
        running.store(false);
        tracker.wait(this);
    }

    // The next packets of the ring into block (room for 128); returns how
    // many. Live: waits for 128. Lossless: what is there, at most 128, 0 at
    // once on an empty ring.
    virtual int takeBlock(T *block)
    {
        if (flow == Flow::Live) {
            buffer.getBlock(block);
            return BlockSize;
        }
        // The reader comes back for more: whatever it took before is passed on.
        passedOn.store(taken);
        const int n = buffer.takeAvailable(block, BlockSize);
        taken += quint64(n);
        return n;
    }
    // Lossless: the next packets where they lie in the ring, at most max,
    // waiting at most waitMs for the first (0 when none came). They stay the
    // reader's, unchanged, until it passes them on.
    int takeInPlace(T **first, int max, int waitMs) { return buffer.takeInPlace(first, max, waitMs); }
    // The reader's consumers have the n packets of the last takeInPlace():
    // their slots go back to the producer.
    void passOn(int n)
    {
        buffer.releaseInPlace(n);
        taken += quint64(qMax(n, 0));
        passedOn.store(taken);
    }
    // Blocking: the next packet of the ring.
    virtual T take()
    {
        T packet;
        buffer.get(packet);
        return packet;
    }
    virtual void take(T &packet) { packet = take(); }

    virtual bool openConnection(bool writeConfiguration) = 0;
    virtual bool closeConnection() = 0;
    // Reads what the source has and puts complete packets into the ring;
    // false only when the link failed. It must return soon after
    // closeConnection() has been called from another thread.
    virtual bool addData(BufferManager<T> &buffer) = 0;
    virtual void connectionLost() = 0;
    virtual void connectionRestablished() = 0;
    // Whether there is an open link to close. A failed reopen leaves none, and
    // the next recovery then goes straight to the reopen. A producer that
    // cannot tell keeps this default.
    virtual bool hasOpenLink() const { return true; }

    BufferManager<T> &getBuffer() { return buffer; }
    const BufferManager<T> &getBuffer() const { return buffer; }
    Flow getFlow() const { return flow; }
    // Lossless: packets the reader took and then came back for more, so has
    // passed on (its consumers have them), since start().
    quint64 packetsPassedOn() const { return passedOn.load(); }

protected:
    BufferManager<T> buffer;
    std::atomic<bool> running{false};
    const Flow flow;

private:
    // Close and reopen under the link lock, so that a stop arriving meanwhile
    // either finds the link reopened and closes it, or is seen here before the
    // reopen. False when a stop has ended the producer.
    bool recover()
    {
        {
            pipelinesync::Locker link(linkMutex);
            if (!running.load())
                return false;
            if (!hasOpenLink()) {
                // Nothing to close: neither a message nor a pause.
            } else if (closeConnection()) {
                qDebug().noquote() << "Connection closed";
            } else {
                qDebug().noquote() << "Failed closing connection";
                link.unlock();
                SeamClock::instance().waitMs(RecoveryPauseMs);
            }
        }
        pipelinesync::Locker link(linkMutex);
        if (!running.load())
            return false;
        if (openConnection(true)) {
            if (!running.load())
                return false; // a stop is waiting for the link lock and closes it again
            connectionRestablished();
            qDebug().noquote() << "Connection re-established";
        } else {
            qDebug().noquote() << "Failed re-establishing connection";
            link.unlock();
            SeamClock::instance().waitMs(RecoveryPauseMs);
        }
        return true;
    }

    QMutex linkMutex;
    RunTracker tracker;
    // Stopped without closing the link (stopWithin()): the next stop closes it.
    std::atomic<bool> linkLeftOpen{false};
    // The reader's thread only, away from what the producing loop reads.
    alignas(BufferManager<T>::CacheLine) quint64 taken = 0;
    std::atomic<quint64> passedOn{0};
};
