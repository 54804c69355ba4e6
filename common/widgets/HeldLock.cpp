#include "common/widgets/HeldLock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Another holder may remove the file between our open and our lock: a few
// fresh tries then.
constexpr int Attempts = 8;

int openNoFollow(const QByteArray &name)
{
    for (;;) {
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

bool lockNow(int fd)
{
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// The path still names the file we hold (not removed, not replaced).
bool stillNamed(int fd, const QByteArray &name)
{
    struct stat held, named;
    return ::fstat(fd, &held) == 0 && ::lstat(name.constData(), &named) == 0 && held.st_dev == named.st_dev
           && held.st_ino == named.st_ino;
}

} // namespace

HeldLock::~HeldLock()
{
    release();
}

bool HeldLock::tryHold(const QString &path)
{
    release();
    const QByteArray name = QFile::encodeName(path);
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        const int candidate = openNoFollow(name);
        if (candidate < 0)
            return false;
        if (!lockNow(candidate)) {
            ::close(candidate);
            return false;
        }
        if (stillNamed(candidate, name)) {
            fd = candidate;
            filePath = path;
            return true;
        }
        ::close(candidate);
    }
    return false;
}

void HeldLock::release()
{
    if (fd >= 0)
        ::close(fd); // the lock goes with the last descriptor
    fd = -1;
    filePath.clear();
}

void HeldLock::removeAndRelease()
{
    if (fd >= 0)
        ::unlink(QFile::encodeName(filePath).constData());
    release();
}
