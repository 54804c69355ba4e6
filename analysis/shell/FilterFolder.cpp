#include "analysis/shell/FilterFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace pnq::filterfolder {

QString path()
{
    return QDir::homePath() + "/PNQ/.temp/";
}

void initialize(const QString &folder)
{
    QDir().mkpath(folder);
    empty(folder);
}

void empty(const QString &folder)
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
        if (!entry.isDir())
            continue;
        const QString absolute = entry.absoluteFilePath();
        if (absolute.contains(".temp"))
            QDir(absolute).removeRecursively();
    }
}

} // namespace pnq::filterfolder
