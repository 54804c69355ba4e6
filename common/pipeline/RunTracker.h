#pragma once

#include <memory>

class QRunnable;

// Tells the owner of a pool runnable when its run() has ended, so that a
// restart or a destruction waits for that one runnable instead of the whole
// global pool (which never drains while a device streams).
class RunTracker
{
    struct State;

public:
    // Held by run() for its whole length; its destruction, the last act of
    // run(), announces the end. It keeps the shared state alive, so the owner
    // may delete the runnable as soon as the end is announced.
    class Scope
    {
    public:
        explicit Scope(std::shared_ptr<State> state);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        std::shared_ptr<State> state;
    };

    RunTracker();
    ~RunTracker();
    RunTracker(const RunTracker &) = delete;
    RunTracker &operator=(const RunTracker &) = delete;

    // Marks the runnable busy and queues it on utils::globalPool().
    void start(QRunnable *runnable, int priority);
    // First act of run().
    Scope enter();
    // Returns once the runnable is neither queued nor running: a queued one
    // is taken back from the pool, a running one is waited for. Returns at
    // once when called from inside the runnable's own run().
    void wait(QRunnable *runnable);
    // As wait(), without waiting: true once the runnable is neither queued
    // (taken back) nor running, false while it runs.
    bool tryWait(QRunnable *runnable);
    // Returns once the runnable has run and ended: a queued one is left to
    // the pool, which must have room to run it. Returns at once when it is
    // neither queued nor running, or when called from inside its run().
    void waitForRun();
    // Queued or running.
    bool isBusy() const;
    // The calling thread is inside the runnable's run().
    bool isInside() const;

private:
    std::shared_ptr<State> state;
};
