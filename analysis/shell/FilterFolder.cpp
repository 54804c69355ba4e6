#include "analysis/shell/FilterFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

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
            if (onlyUnheld && !lock.tryHold(absolute + LockSuffix))
                continue; // a living run's
            QDir(absolute).removeRecursively();
            lock.removeAndRelease();
        } else if (onlyUnheld && entry.fileName().startsWith(RunPrefix) && entry.fileName().endsWith(LockSuffix)) {
            // The lock of a run that died before its folder was made, or after it went.
            HeldLock lock;
            if (lock.tryHold(absolute)) {
                const QString runFolder = absolute.left(absolute.size() - LockSuffix.size());
                if (!QFileInfo::exists(runFolder))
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
    removeSubFolders(folder, false);
}

void removeUnheld(const QString &folder)
{
    removeSubFolders(folder, true);
}

RunFolder::RunFolder(const QString &sharedFolder) : shared(sharedFolder)
{
    QDir().mkpath(shared);
    removeUnheld(shared);
    const QString pid = QString::number(QCoreApplication::applicationPid());
    for (int k = 0; k < MaxNames; ++k) {
        const QString candidate = shared + RunPrefix + pid + (k == 0 ? QString() : "-" + QString::number(k));
        if (!lock.tryHold(candidate + LockSuffix))
            continue; // another run's, in this process or another
        // A name some dying run still left behind is passed over.
        const QFileInfo there(candidate);
        if (!there.exists() && !there.isSymLink() && QDir().mkdir(candidate)) {
            folder = candidate + "/";
            return;
        }
        lock.release();
    }
    // No folder of its own: the copies fail to be written, as in a folder without rights.
    folder = shared + RunPrefix + pid + "/";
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
