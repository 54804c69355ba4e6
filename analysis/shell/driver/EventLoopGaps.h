#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QVector>

#include <ctime>

// How long the GUI thread's event loop goes without turning: a timer asks
// for a turn every 5 ms, and each gap between two turns is kept with the
// time it ended (ms since start()) and the time the thread worked in it (on
// a busy machine the gap also holds the time other programs took the core).
class EventLoopGaps : public QObject
{
public:
    struct Gap
    {
        double endsAtMs;
        double ms;
        double workedMs;
    };

    EventLoopGaps()
    {
        ping.setTimerType(Qt::PreciseTimer);
        ping.setInterval(5);
        connect(&ping, &QTimer::timeout, this, [this] { turned(); });
    }
    void start()
    {
        gaps.clear();
        clock.start();
        last = 0;
        lastWorked = workedMs();
        ping.start();
    }
    void stop()
    {
        turned();
        ping.stop();
    }
    double nowMs() const { return double(clock.nsecsElapsed()) / 1e6; }
    // The longest gap that overlaps [fromMs, toMs].
    Gap longest(double fromMs, double toMs) const
    {
        Gap worst{0, 0, 0};
        for (const Gap &g : gaps)
            if (g.endsAtMs >= fromMs && g.endsAtMs - g.ms <= toMs && g.ms > worst.ms)
                worst = g;
        return worst;
    }
    const QVector<Gap> &all() const { return gaps; }

private:
    static double workedMs()
    {
        timespec t;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }
    void turned()
    {
        const double now = nowMs(), worked = workedMs();
        gaps.append({now, now - last, worked - lastWorked});
        last = now;
        lastWorked = worked;
    }

    QTimer ping;
    QElapsedTimer clock;
    double last = 0;
    double lastWorked = 0;
    QVector<Gap> gaps;
};
