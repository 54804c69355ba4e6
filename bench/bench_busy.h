#pragma once

#include <QByteArray>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// A busy machine for the run: with CORVIDA_BENCH_BUSY set (to anything but
// 0), one process per core spinning for as long as this lives, each in a
// session of its own as another program's work would be (so the scheduler
// does not count it with ours). Made before any thread of the run.
class BusyCores
{
public:
    BusyCores()
    {
        const QByteArray busy = qgetenv("CORVIDA_BENCH_BUSY");
        if (busy.isEmpty() || busy == "0")
            return;
        const long cores = sysconf(_SC_NPROCESSORS_ONLN);
        for (long k = 0; k < cores; ++k) {
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL); // gone with the run, however it ends
                setsid();
                for (volatile unsigned long spin = 0;; spin = spin + 1) {
                }
            }
            if (pid > 0)
                children.push_back(pid);
        }
        std::fprintf(stderr, "Busy processes beside the run: %zu\n", children.size());
    }
    ~BusyCores()
    {
        for (pid_t pid : children)
            kill(pid, SIGKILL);
        for (pid_t pid : children)
            waitpid(pid, nullptr, 0);
    }
    BusyCores(const BusyCores &) = delete;
    BusyCores &operator=(const BusyCores &) = delete;

private:
    std::vector<pid_t> children;
};

