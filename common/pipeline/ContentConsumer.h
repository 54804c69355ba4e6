#pragma once

#include "common/pipeline/SeamClock.h"

#include <atomic>
#include <vector>

// Anything that receives the packet stream from a packet manager. receive()
// runs on the manager's thread while it holds its list lock, so it only copies
// and hands batches over to the consumer's own worker, which calls
// receiveBuffer() at leisure.
template <class T>
class ContentConsumer
{
public:
    virtual ~ContentConsumer() = default;

    // A block of n packets.
    virtual void receive(T *packets, int n) = 0;
    // The same, from a manager that offers the block to this consumer alone:
    // the packets may be taken rather than copied (what they hold afterwards
    // is unspecified, the source rewrites them whole).
    virtual void receiveTaking(T *packets, int n) { receive(packets, n); }
    // One packet.
    virtual void receive(T *packet) = 0;
    virtual void stop() = 0;
    virtual void start() = 0;
    // The subclass's batch handler, on the worker thread, one batch at a time.
    virtual void receiveBuffer(std::vector<T> *batch) = 0;
    // The worker loop.
    virtual void run() = 0;
    // Returns once the worker has ended (call stop() first). Owners call it
    // before deleting a consumer; a subclass whose receiveBuffer() uses its
    // own members calls stop() and this in its destructor.
    virtual void waitForWorker() {}
    // True while the consumer holds as many batches as it may queue: the
    // manager then waits before offering the next block.
    virtual bool isBacklogFull() const { return false; }
    // While the backlog is full: waits at most ms for room. A consumer that
    // can tell ends the wait as soon as its worker has taken a batch.
    virtual void waitForRoom(int ms) { SeamClock::instance().waitMs(ms); }

    // Written on the GUI thread, read on the manager's thread: the manager
    // offers blocks only while it is set.
    std::atomic<bool> enabled{true};
};
