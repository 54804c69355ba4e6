#include "analysis/shell/FilterFolder.h"

#include "common/writers/RecordingFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <system_error>

namespace pnq::filterfolder {

namespace {

const QString RunPrefix = QStringLiteral("run-");
const QString LockSuffix = QStringLiteral(".lock");
// More runs than this at once on one home are not expected.
constexpr int MaxNames = 1000;

// Every sub-folder (all of them, or those no running program holds) goes.
void removeSubFolders(const QString &folder, bool onlyUnheld)
{
    // Listed without following links: a link to a folder elsewhere is an
    // entry of this folder, not that folder.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink()) {
            // Removed as a link, whatever it points at.
            if (entry.isDir())
                QFile::remove(entry.absoluteFilePath());
            continue;
        }
        const QString absolute = entry.absoluteFilePath();
        if (entry.isDir()) {
            if (!absolute.contains(".temp"))
                continue;
            HeldLock lock;
            // Only a run known to be gone: one whose lock cannot be taken may live.
            if (onlyUnheld && lock.tryHold(absolute + LockSuffix) != HeldLock::Outcome::Held)
                continue;
            QDir(absolute).removeRecursively();
            lock.removeAndRelease();
        } else if (onlyUnheld && entry.fileName().startsWith(RunPrefix) && entry.fileName().endsWith(LockSuffix)) {
            // The lock of a run that died before its folder was made, or after it went.
            HeldLock lock;
            if (lock.tryHold(absolute) == HeldLock::Outcome::Held) {
                const QString runFolder = absolute.left(absolute.size() - LockSuffix.size());
                if (!utils::isNameTaken(runFolder))
                    lock.removeAndRelease();
            }
        }
    }
}

} // namespace

QString path()
{
    return QDir::homePath() + "/PNQ/.temp/";
}

void empty(const QString &folder)
{
    // QDir("") is the current folder.
    if (!folder.isEmpty())
        removeSubFolders(folder, false);
}

void removeUnheld(const QString &folder)
{
    removeSubFolders(folder, true);
}

RunFolder::RunFolder(const QString &sharedFolder) : shared(sharedFolder)
{
    removeUnheld(shared);
    hold();
}

bool RunFolder::hold()
{
    if (lock.isHeld())
        return true;
    why.clear();
    QDir().mkpath(shared);
    const QString pid = QString::number(QCoreApplication::applicationPid());
    for (int k = 0; k < MaxNames; ++k) {
        const QString candidate = shared + RunPrefix + pid + (k == 0 ? QString() : "-" + QString::number(k));
        const HeldLock::Outcome outcome = lock.tryHold(candidate + LockSuffix);
        if (outcome == HeldLock::Outcome::CannotLock && lock.lockRefused()) {
            // Locks fail for every name here: no more tries.
            why = lock.failure();
            break;
        }
        if (outcome == HeldLock::Outcome::CannotLock) {
            // No lock file can be made at this name (a link or a folder
            // left there): the next one may do. The first reason is kept.
            if (why.isEmpty())
                why = lock.failure();
            continue;
        }
        if (outcome != HeldLock::Outcome::Held)
            continue; // another run's: the next one
        switch (utils::makeNewFolder(candidate)) {
        case utils::NewFolder::Made:
            folder = candidate + "/";
            why.clear();
            return true;
        case utils::NewFolder::Taken:
            // A name some dying run still left behind is passed over.
            lock.release();
            continue;
        case utils::NewFolder::Failed:
            break;
        }
        // The next names would meet the same (a full disk): no more tries.
        const int error = errno;
        why = QStringLiteral("the folder \"%1\" cannot be made (%2)")
                  .arg(candidate, QString::fromStdString(std::generic_category().message(error)));
        lock.removeAndRelease();
        break;
    }
    if (why.isEmpty())
        why = QStringLiteral("every name under \"%1\" is taken").arg(shared);
    folder.clear();
    return false;
}

RunFolder::~RunFolder()
{
    if (lock.isHeld()) {
        QDir(folder).removeRecursively();
        lock.removeAndRelease();
    }
    removeUnheld(shared);
}

} // namespace pnq::filterfolder
