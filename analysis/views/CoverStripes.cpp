#include "analysis/views/CoverStripes.h"

#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// One run's stripes, claimed by the caller and its helpers.
struct Round
{
    Round(size_t count, const std::function<void(size_t)> &work) : count(count), work(work) {}
    bool unclaimed() const { return next.load(std::memory_order_relaxed) < count; }
    // Claims and works stripes until none is left unclaimed.
    void take()
    {
        for (size_t i; (i = next.fetch_add(1, std::memory_order_acq_rel)) < count;) {
            work(i);
            if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
                std::lock_guard<std::mutex> lock(mutex);
                finished.notify_all();
            }
        }
    }
    void waitDone()
    {
        std::unique_lock<std::mutex> lock(mutex);
        finished.wait(lock, [this] { return done.load(std::memory_order_acquire) == count; });
    }

    const size_t count;
    // Read only after a stripe is claimed, which keeps the caller waiting.
    const std::function<void(size_t)> &work;
    std::atomic<size_t> next{0}, done{0};
    std::mutex mutex;
    std::condition_variable finished;
};

// The round helpers join, handed over under a mutex the thread sanitizer
// sees (the pool's own hand-off is invisible to it).
std::mutex &slot()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<Round> &current()
{
    static std::shared_ptr<Round> round;
    return round;
}

// A helper on a pool thread: joins the round still running, if any.
void help()
{
    std::shared_ptr<Round> round;
    {
        std::lock_guard<std::mutex> lock(slot());
        round = current();
    }
    if (round)
        round->take();
}

} // namespace

void CoverStripes::run(size_t n, const std::function<void(size_t)> &work)
{
    auto round = std::make_shared<Round>(n, work);
    {
        std::lock_guard<std::mutex> lock(slot());
        current() = round;
    }
    QThreadPool *pool = QThreadPool::globalInstance();
    const size_t helpers = std::min(n > 0 ? n - 1 : 0, size_t(std::max(0, QThread::idealThreadCount() - 1)));
    for (size_t k = 0; k < helpers && round->unclaimed(); ++k)
        if (!pool->tryStart(help))
            break;
    round->take();
    round->waitDone();
    std::lock_guard<std::mutex> lock(slot());
    if (current() == round)
        current().reset();
}
