#include "common/widgets/HeldLock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Another holder may remove the file between our open and our lock: a few
// fresh tries then.
constexpr int Attempts = 8;

// The file at name, opened without following a link; made says whether this
// open created it. -1 with errno set when it cannot be opened or made.
int openNoFollow(const QByteArray &name, bool &made)
{
    for (;;) {
        made = false;
        int fd = ::open(name.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0)
            return fd;
        if (errno == EINTR)
            continue;
        if (errno != ENOENT)
            return -1;
        fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            made = true;
            return fd;
        }
        // Made meanwhile by another: opened as theirs on the next round.
        if (errno != EEXIST && errno != EINTR)
            return -1;
    }
}

// 0 when locked, else the error (EWOULDBLOCK: another holds it).
int lockNow(int fd)
{
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

QString reason(const QString &path, const char *what, int error)
{
    return QStringLiteral("the lock file \"%1\" cannot be %2 (%3)")
        .arg(path, QLatin1String(what), QString::fromStdString(std::generic_category().message(error)));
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

HeldLock::Outcome HeldLock::tryHold(const QString &path)
{
    release();
    why.clear();
    refused = false;
    const QByteArray name = QFile::encodeName(path);
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        bool made = false;
        const int candidate = openNoFollow(name, made);
        if (candidate < 0) {
            const int error = errno;
            why = reason(path, "made", error);
            return Outcome::CannotLock;
        }
        const int error = lockNow(candidate);
        if (error != 0) {
            // A file that cannot be locked (a file system without locks) is
            // not left behind by the attempt that made it.
            if (error != EWOULDBLOCK && made && stillNamed(candidate, name))
                ::unlink(name.constData());
            ::close(candidate);
            if (error == EWOULDBLOCK)
                return Outcome::HeldElsewhere;
            why = reason(path, "locked", error);
            refused = true;
            return Outcome::CannotLock;
        }
        if (stillNamed(candidate, name)) {
            fd = candidate;
            filePath = path;
            return Outcome::Held;
        }
        ::close(candidate);
    }
    // Replaced each time between the open and the lock: others are at it.
    return Outcome::HeldElsewhere;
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
    const QByteArray name = QFile::encodeName(filePath);
    // Whoever made the file now at the path holds it: only ours goes.
    if (fd >= 0 && stillNamed(fd, name))
        ::unlink(name.constData());
    release();
}
