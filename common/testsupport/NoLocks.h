#pragma once

#include <QByteArray>

#include <cerrno>
#include <cstddef>
#include <functional>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// From now on every file lock this process asks for fails with "No locks
// available", as on a file system without locks. For a child process only:
// it cannot be undone. False when the kernel refused the filter.
inline bool refuseLocks()
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_flock, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOLCK & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// What `body` says when run in a child process whose locks fail; "no child"
// or "no filter" when it could not run so.
inline QByteArray saidWithoutLocks(const std::function<QByteArray()> &body)
{
    int reply[2];
    if (::pipe(reply) != 0)
        return "no child";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(reply[0]);
        const QByteArray said = refuseLocks() ? body() : QByteArray("no filter");
        const bool whole = ::write(reply[1], said.constData(), size_t(said.size())) == said.size();
        ::_exit(whole ? 0 : 1);
    }
    ::close(reply[1]);
    QByteArray said;
    char buffer[512];
    for (ssize_t n; child > 0 && (n = ::read(reply[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, int(n));
    ::close(reply[0]);
    if (child < 0)
        return "no child";
    int status = 0;
    ::waitpid(child, &status, 0);
    return said;
}
