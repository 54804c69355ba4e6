/*
 * Gives the default clock, which really sleeps and reads the steady clock; instance() checks an
 * atomic pointer on each call, so an installed test clock takes over at once.
 */
#include "common/pipeline/SeamClock.h"

#include <QThread>

#include <atomic>
#include <chrono>

namespace {
std::atomic<SeamClock *> installed{nullptr};
}

void SeamClock::sleepMs(int ms)
{
    // A negative ms is clamped to 0; otherwise the cast to unsigned would turn it into a huge
    // sleep.
    QThread::msleep(static_cast<unsigned long>(qMax(ms, 0)));
}

void SeamClock::waitMs(int ms)
{
    QThread::msleep(static_cast<unsigned long>(qMax(ms, 0)));
}

qint64 SeamClock::nowMs() const
{
    return steadyMs();
}

qint64 SeamClock::steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

SeamClock &SeamClock::instance()
{
    static SeamClock real;
    SeamClock *clock = installed.load();
    return clock ? *clock : real;
}

void SeamClock::install(SeamClock *clock)
{
    installed.store(clock);
}
