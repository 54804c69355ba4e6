#pragma once

#include <atomic>
#include <functional>
#include <thread>

// Runs a step over and over on a thread of its own, as an analysis worker
// does, until it goes out of scope (also when a check fails on the way).
class BusyWorker
{
public:
    explicit BusyWorker(std::function<void()> step)
        : thread([this, step] {
              while (!done.load()) {
                  step();
                  ++steps;
              }
          })
    {
    }
    ~BusyWorker()
    {
        done = true;
        thread.join();
    }
    BusyWorker(const BusyWorker &) = delete;
    BusyWorker &operator=(const BusyWorker &) = delete;

    int count() const { return steps.load(); }

private:
    std::atomic<bool> done{false};
    std::atomic<int> steps{0};
    // Last: it starts once the flags exist.
    std::thread thread;
};
