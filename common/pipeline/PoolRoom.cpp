/*
 * Raises the global pool's thread maximum so that the given number of new long runnables can run
 * beside those already active; it is never lowered.
 */
#include "common/pipeline/PoolRoom.h"

#include "common/pipeline/GlobalPool.h"

#include <QThreadPool>

#include <algorithm>

namespace utils {

void makePoolRoom(int threads)
{
    QThreadPool *pool = globalPool();
    // A negative count adds nothing. For example, with 3 threads active and threads = 2, needed is
    // 5, so a maximum of 4 becomes 5.
    const int needed = pool->activeThreadCount() + std::max(0, threads);
    if (needed > pool->maxThreadCount())
        pool->setMaxThreadCount(needed);
}

} // namespace utils
