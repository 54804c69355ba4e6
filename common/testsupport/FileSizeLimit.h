#pragma once

// A disk that fills, without mounting one: while it lives, no file of the
// process (nor of a program it starts, which inherits both settings) grows
// past the limit. A write that would pass it writes what fits and fails with
// EFBIG, as on a full disk; the signal that would end the process is ignored.
#include <sys/resource.h>

#include <csignal>

class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        ok = getrlimit(RLIMIT_FSIZE, &previous) == 0;
        rlimit lowered = previous;
        lowered.rlim_cur = bytes;
        ok = ok && setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isSet() const { return ok; }

private:
    rlimit previous{};
    void (*previousHandler)(int) = SIG_DFL;
    bool ok = false;
};
