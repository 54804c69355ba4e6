#pragma once

#include <QMap>
#include <QString>
#include <QVector>

// CPU time of this process and of each of its threads, from the system's
// accounts (getrusage and /proc/self/task), between two readings.
class ProcessMeter
{
public:
    struct Thread
    {
        int id = 0;
        QString name;
        double seconds = 0;
    };
    struct Reading
    {
        double wall = 0;         // seconds on a monotonic clock
        double process = 0;      // CPU seconds, user and system, of every thread
        QMap<int, Thread> threads;
    };
    // What happened between two readings; threads sorted by CPU, most first.
    struct Span
    {
        double wall = 0;
        double process = 0;
        QVector<Thread> threads;
    };

    static Reading read();
    static Span between(const Reading &before, const Reading &after);
    // The calling thread's own CPU time in seconds.
    static double threadSeconds();
};
