/*
 * Takes snapshots of the process's CPU use and compares two of them. read() stamps a monotonic
 * wall time, sums user and system time from getrusage, and parses each thread's stat file under
 * /proc/self/task. between() subtracts an earlier snapshot from a later one, thread by thread, and
 * sorts the result. threadSeconds() stands apart, reading the calling thread's own CPU clock.
 */
#include "acquisition/shell/driver/ProcessMeter.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

namespace {

double seconds(const timeval &t)
{
    return double(t.tv_sec) + double(t.tv_usec) * 1e-6;
}

// utime and stime of /proc/self/task/<id>/stat, in seconds; the name is
// between the parentheses (it may hold blanks).
bool readTask(const QString &id, ProcessMeter::Thread *out)
{
    QFile stat("/proc/self/task/" + id + "/stat");
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const int open = line.indexOf('(');
    // The last ')' is used, since a thread name may itself contain one.
    const int close = line.lastIndexOf(')');
    if (open < 0 || close < open)
        return false;
    // close + 2 skips the ')' and the blank after it, so fields[0] is the state.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // Fields after the name: state is the first; utime and stime are the 12th and 13th.
    if (fields.size() < 13)
        return false;
    // utime and stime are counted in clock ticks; at 100 ticks per second, 250 + 50 ticks give 3
    // s.
    const double tick = double(sysconf(_SC_CLK_TCK));
    out->id = id.toInt();
    out->name = QString::fromUtf8(line.mid(open + 1, close - open - 1));
    out->seconds = (fields[11].toDouble() + fields[12].toDouble()) / tick;
    return true;
}

} // namespace

ProcessMeter::Reading ProcessMeter::read()
{
    Reading r;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    r.wall = double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    r.process = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    for (const QString &id : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        Thread t;
        if (readTask(id, &t))
            r.threads.insert(t.id, t);
    }
    return r;
}

ProcessMeter::Span ProcessMeter::between(const Reading &before, const Reading &after)
{
    Span s;
    s.wall = after.wall - before.wall;
    s.process = after.process - before.process;
    for (const Thread &t : after.threads) {
        Thread d = t;
        d.seconds -= before.threads.value(t.id).seconds; // a thread born meanwhile counts whole
        // Threads that spent nothing are left out, and so are threads found only in the earlier
        // reading, since only the later one is walked.
        if (d.seconds > 0)
            s.threads.append(d);
    }
    std::sort(s.threads.begin(), s.threads.end(),
              [](const Thread &a, const Thread &b) { return a.seconds > b.seconds; });
    return s;
}

double ProcessMeter::threadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
