#pragma once

#include <QString>

// A lock file that says "a living process uses this": the lock is the
// kernel's, so it goes with the process however that ends (a kill too),
// while the file stays behind. Two opens of one file never hold it at once,
// in one process or in two. Used where several running copies of a program
// share a home folder and each must tell its own files from those of a
// living neighbour or of a run that died.
class HeldLock
{
public:
    HeldLock() = default;
    ~HeldLock(); // lets go; the file stays
    HeldLock(const HeldLock &) = delete;
    HeldLock &operator=(const HeldLock &) = delete;

    // Holds the lock file at path, created when missing (links are not
    // followed). False when another holds it or it cannot be opened.
    bool tryHold(const QString &path);
    bool isHeld() const { return fd >= 0; }
    QString path() const { return filePath; }

    void release();
    // Removes the file while still holding it, then lets go, so that nobody
    // takes the lock of a file on its way out.
    void removeAndRelease();

private:
    int fd = -1;
    QString filePath;
};
