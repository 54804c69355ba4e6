#pragma once

#include <QSemaphore>
#include <QThreadPool>

// The program's thread pool kept busy for as long as this lives, as long jobs
// keep it: every thread it may run waits, so no work offered to it starts.
// Shared by the trace tests and the view benchmarks.
class PoolHeld
{
public:
    PoolHeld() : pool(QThreadPool::globalInstance()), threads(pool->maxThreadCount())
    {
        for (int k = 0; k < threads; ++k)
            pool->start([this] {
                started.release();
                release.acquire();
            });
        started.acquire(threads);
    }
    ~PoolHeld()
    {
        release.release(threads);
        pool->waitForDone();
    }
    PoolHeld(const PoolHeld &) = delete;
    PoolHeld &operator=(const PoolHeld &) = delete;

private:
    QThreadPool *pool;
    const int threads;
    QSemaphore started, release;
};
