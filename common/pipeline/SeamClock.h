#pragma once

#include <QtGlobal>

// The clock half of the programs' seam (common/widgets/Seam.h): deliberate
// pauses, waits for the outside world, and the time. It knows no widget, so
// that device and pipeline threads reach it; tests install their own, and an
// installed seam is the clock as well.
class SeamClock
{
public:
    virtual ~SeamClock() = default;

    // A pause the program's behaviour is timed by (a retry pause, a reset
    // pulse): a scripted seam records it and goes on at once.
    virtual void sleepMs(int ms);
    // A wait for something outside to move on before looking again (data to
    // arrive, a queue to drain, a lost link to come back): a real wait unless
    // a test's clock says otherwise.
    virtual void waitMs(int ms);
    // Milliseconds on a monotonic clock.
    virtual qint64 nowMs() const;
    // The real monotonic clock in milliseconds, whichever clock is in force.
    static qint64 steadyMs();

    // The clock in force; the default one really sleeps.
    static SeamClock &instance();
    // Replaces the clock in force (nullptr restores the default). Not owned.
    static void install(SeamClock *clock);
};
