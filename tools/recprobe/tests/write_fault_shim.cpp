// A disk that fails one file (or the renames of one path), for a program
// this library is preloaded into (LD_PRELOAD), set by its environment:
//   WRITE_FAULT_FILE  the end of the file's path
//   WRITE_FAULT_AT    the size the file cannot pass: the write that would pass
//                     it writes what fits (a short write) and the next write to
//                     the file fails with ENOSPC
//   WRITE_FAULT_MODE  "once": room comes back after that; "full": the size
//                     stays the bound; "cut": as "once", and every cut of the
//                     file (ftruncate) after the fault fails with EIO;
//                     "rewrite": no bound, but every write beginning at
//                     WRITE_FAULT_AT after the first one fails with EIO (a
//                     block that cannot be written again)
//   RENAME_FAULT_FROM the end of a path whose every rename fails (EACCES)
// Other files, and the file before the fault, are written as usual.
#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

using WriteFn = ssize_t (*)(int, const void *, size_t);
using TruncateFn = int (*)(int, off_t);

enum class State { Armed, NoSpace, Room };

std::mutex mutex;
State state = State::Armed;
int writesAtBound = 0;

const char *setting(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value ? value : nullptr;
}

bool isFaultyFile(int fd)
{
    const char *suffix = setting("WRITE_FAULT_FILE");
    if (!suffix || fd <= 2)
        return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    const ssize_t n = readlink(link, path, sizeof path - 1);
    const size_t length = std::strlen(suffix);
    return n > 0 && size_t(n) >= length && std::memcmp(path + n - length, suffix, length) == 0;
}

// A rename the settings make fail: errno set, true.
bool renameFails(const char *from)
{
    const char *suffix = setting("RENAME_FAULT_FROM");
    if (!suffix || !from)
        return false;
    const size_t length = std::strlen(suffix);
    const size_t n = std::strlen(from);
    if (n < length || std::memcmp(from + n - length, suffix, length) != 0)
        return false;
    errno = EACCES;
    return true;
}

bool mode(const char *name)
{
    const char *m = setting("WRITE_FAULT_MODE");
    return m && std::strcmp(m, name) == 0;
}

WriteFn realWrite()
{
    static const WriteFn fn = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
    return fn;
}

int truncated(const char *name, int fd, off_t length)
{
    const TruncateFn real = reinterpret_cast<TruncateFn>(dlsym(RTLD_NEXT, name));
    if (mode("cut") && isFaultyFile(fd)) {
        std::lock_guard<std::mutex> lock(mutex);
        if (state != State::Armed) {
            errno = EIO;
            return -1;
        }
    }
    return real(fd, length);
}

} // namespace

extern "C" ssize_t write(int fd, const void *data, size_t count)
{
    const WriteFn real = realWrite();
    const char *at = setting("WRITE_FAULT_AT");
    if (!at || !isFaultyFile(fd))
        return real(fd, data, count);
    std::lock_guard<std::mutex> lock(mutex);
    const off_t bound = off_t(std::strtoll(at, nullptr, 10));
    const off_t position = lseek(fd, 0, SEEK_CUR);
    if (mode("rewrite")) {
        if (position == bound && writesAtBound++ > 0) {
            errno = EIO;
            return -1;
        }
        return real(fd, data, count);
    }
    if (state == State::Room)
        return real(fd, data, count);
    if (state == State::NoSpace) {
        state = mode("full") ? State::Armed : State::Room;
        errno = ENOSPC;
        return -1;
    }
    if (position < 0 || position + off_t(count) <= bound)
        return real(fd, data, count);
    const off_t fits = bound > position ? bound - position : 0;
    if (fits == 0) {
        state = mode("full") ? State::Armed : State::Room;
        errno = ENOSPC;
        return -1;
    }
    state = State::NoSpace;
    return real(fd, data, size_t(fits));
}

extern "C" int ftruncate(int fd, off_t length)
{
    return truncated("ftruncate", fd, length);
}

extern "C" int ftruncate64(int fd, off64_t length)
{
    return truncated("ftruncate64", fd, length);
}

extern "C" int rename(const char *from, const char *to)
{
    using Fn = int (*)(const char *, const char *);
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "rename"));
    return renameFails(from) ? -1 : real(from, to);
}

extern "C" int renameat(int fromDir, const char *from, int toDir, const char *to)
{
    using Fn = int (*)(int, const char *, int, const char *);
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "renameat"));
    return renameFails(from) ? -1 : real(fromDir, from, toDir, to);
}

extern "C" int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned int flags)
{
    using Fn = int (*)(int, const char *, int, const char *, unsigned int);
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "renameat2"));
    return renameFails(from) ? -1 : real(fromDir, from, toDir, to, flags);
}
