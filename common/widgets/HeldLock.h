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
    // What an attempt found. Only Held says anything about the others: a
    // lock that cannot be taken tells nothing of whether another holds it.
    enum class Outcome {
        Held,
        HeldElsewhere, // another open holds it, in this process or another
        CannotLock,    // the file cannot be made or locked: failure() says why
    };

    HeldLock() = default;
    ~HeldLock(); // lets go; the file stays
    HeldLock(const HeldLock &) = delete;
    HeldLock &operator=(const HeldLock &) = delete;

    // Holds the lock file at path, created when missing (links are not
    // followed). A file this attempt made and could not lock is removed again.
    Outcome tryHold(const QString &path);
    bool isHeld() const { return fd >= 0; }
    QString path() const { return filePath; }
    // Why the last attempt could not lock ("... cannot be made (No space left
    // on device)"); empty after any other outcome.
    QString failure() const { return why; }
    // After CannotLock: the file was there to lock, but the system refused
    // the lock itself (a file system without locks), as it would for any
    // file beside it. False when the file could not be made or opened at
    // this path (a link there, a folder, a full disk).
    bool lockRefused() const { return refused; }

    void release();
    // Removes the file while still holding it, then lets go, so that nobody
    // takes the lock of a file on its way out. A path that no longer names the
    // held file (removed, or replaced by another's) is left alone.
    void removeAndRelease();

private:
    int fd = -1;
    QString filePath;
    QString why;
    bool refused = false;
};
