#pragma once

#include "common/widgets/HeldLock.h"

#include <QString>

// The folder that receives the FIR-filtered copies: home + "/PNQ/.temp/".
// Programs running at once on one home each write their copies in a run
// folder of their own there ("run-<pid>", held by a lock file beside it,
// "run-<pid>.lock", that goes with the process). A start and an end remove
// every sub-folder no running program holds: the copies of a run that died
// go at the next start, those of a living one stay.
namespace pnq::filterfolder {

QString path();

// Removes every sub-folder of the folder with its contents. Plain files stay,
// and a link is removed as a link: nothing outside the folder is touched. An
// empty name names no folder: nothing is removed.
void empty(const QString &folder);

// Removes the sub-folders of the shared folder that no running program
// holds, and the lock files of runs that died; the rest as empty() does.
void removeUnheld(const QString &folder);

// This run's folder under the shared one, held while the object lives.
// Copies go only into a folder this run holds: one it does not hold, any
// other start may remove while the copies are written.
class RunFolder
{
public:
    // Creates the shared folder with its parents (a failure is not reported),
    // removes what no running program holds, then holds a new run folder.
    explicit RunFolder(const QString &shared);
    // Removes this run's folder, lets it go and removes what no running program holds.
    ~RunFolder();
    RunFolder(const RunFolder &) = delete;
    RunFolder &operator=(const RunFolder &) = delete;

    // Whether a run folder is held; when none is, tries again (a disk that
    // was full may have room now).
    bool hold();
    bool isHeld() const { return lock.isHeld(); }
    // Why no run folder is held; empty while one is.
    QString failure() const { return why; }
    // The run folder, ending in "/"; where the copies go. Empty while none is held.
    QString path() const { return folder; }

private:
    QString shared;
    QString folder;
    QString why;
    HeldLock lock;
};

} // namespace pnq::filterfolder
