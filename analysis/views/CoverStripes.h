#pragma once

#include <cstddef>
#include <functional>

// Stripes of trace covers worked out on the program's thread pool beside the
// GUI thread. Each stripe is claimed from a shared counter, by the GUI thread
// as well, so a helper that a busy machine starts late (or a pool kept busy by
// jobs, which starts none) costs nothing: the GUI thread does every stripe no
// helper has claimed and waits only for those a helper is working on. A
// helper starts only where the pool has a thread free for it at once; none
// waits in the pool's queue.
class CoverStripes
{
public:
    // work(i) for every i below n, each exactly once; back when all is done.
    static void run(size_t n, const std::function<void(size_t)> &work);
};
