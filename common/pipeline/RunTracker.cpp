#include "common/pipeline/RunTracker.h"

#include "common/pipeline/GlobalPool.h"
#include "common/pipeline/PipelineSync.h"

#include <QRunnable>
#include <QThreadPool>

#include <condition_variable>
#include <mutex>
#include <thread>

struct RunTracker::State
{
    mutable std::mutex mutex;
    std::condition_variable ended;
    bool busy = false;
    std::thread::id runner;
    // Where it was queued: the application's pool may be another by the time it is waited for.
    QThreadPool *pool = nullptr;
};

RunTracker::Scope::Scope(std::shared_ptr<State> s) : state(std::move(s))
{
    std::lock_guard<std::mutex> lock(state->mutex);
    state->runner = std::this_thread::get_id();
}

RunTracker::Scope::~Scope()
{
    std::lock_guard<std::mutex> lock(state->mutex);
    state->runner = std::thread::id();
    state->busy = false;
    state->ended.notify_all();
}

RunTracker::RunTracker() : state(std::make_shared<State>())
{
}

RunTracker::~RunTracker() = default;

void RunTracker::start(QRunnable *runnable, int priority)
{
    QThreadPool *pool = utils::globalPool();
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->busy = true;
        state->pool = pool;
    }
    // The pool hands the runnable over under its own (uninstrumented) lock.
    pipelinesync::releasing(this);
    pool->start(runnable, priority);
}

RunTracker::Scope RunTracker::enter()
{
    pipelinesync::acquired(this);
    return Scope(state);
}

void RunTracker::wait(QRunnable *runnable)
{
    QThreadPool *pool = nullptr;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (!state->busy || state->runner == std::this_thread::get_id())
            return;
        // Busy, so its pool is still there: an application takes its pool down only after its work.
        pool = state->pool;
    }
    if (pool && pool->tryTake(runnable)) {
        // It never ran: nothing else will announce its end.
        std::lock_guard<std::mutex> lock(state->mutex);
        state->busy = false;
        state->ended.notify_all();
        return;
    }
    waitForRun();
}

bool RunTracker::tryWait(QRunnable *runnable)
{
    QThreadPool *pool = nullptr;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (!state->busy || state->runner == std::this_thread::get_id())
            return true;
        pool = state->pool;
    }
    if (!pool || !pool->tryTake(runnable))
        return !isBusy();
    std::lock_guard<std::mutex> lock(state->mutex);
    state->busy = false;
    state->ended.notify_all();
    return true;
}

void RunTracker::waitForRun()
{
    std::unique_lock<std::mutex> lock(state->mutex);
    if (state->runner == std::this_thread::get_id())
        return;
    state->ended.wait(lock, [this] { return !state->busy; });
}

bool RunTracker::isBusy() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->busy;
}

bool RunTracker::isInside() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->runner == std::this_thread::get_id();
}
