/*
 * Builds the paths, size checks and user messages for a recording's files and folders, and claims
 * new folder names. Lab-book paths end with LabBookFormat's suffix. longestFileNameBytes measures
 * names in the file system's encoding so that callers can compare them with NameMaxBytes.
 * makeNewFolder is the step that claims a name.
 */
#include "common/writers/RecordingFolder.h"

#include "common/writers/LabBookFormat.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace utils {

QString sessionLabBookPath(const QString &home, const QDateTime &when)
{
    return home + "/TWK/Labbook/labs_" + when.toString("dd-MM-yyyy_hh-mm-ss") + ".txt";
}

QString recordingLabBookPath(const QString &folder, const QString &name)
{
    // Only the last dot ends the base, so "a.b.dat" gives "a.b_lab_book.txt"; a name without a dot
    // is kept whole.
    const int dot = name.lastIndexOf('.');
    return folder + (dot < 0 ? name : name.left(dot)) + LabBookFormat::FileSuffix;
}

int longestFileNameBytes(const QString &name, const QStringList &dataSuffixes)
{
    // An empty folder makes recordingLabBookPath return the bare file name, so only the name's own
    // bytes are counted.
    QStringList names{name + QStringLiteral(".glv"), recordingLabBookPath(QString(), name)};
    for (const QString &suffix : dataSuffixes)
        names << name + suffix;
    int longest = 0;
    for (const QString &file : qAsConst(names))
        longest = qMax(longest, int(QFile::encodeName(file).size()));
    return longest;
}

QString nameTooLongText(int longestBytes)
{
    return QStringLiteral("The name is too long: a file of this recording would have a name of %1 bytes, "
                          "more than the %2 a file name can have.\nPlease choose a shorter name.")
        .arg(longestBytes)
        .arg(NameMaxBytes);
}

QString folderNameTooLongText(int bytes, const QString &suffix)
{
    return QStringLiteral("The name is too long: the folder this recording is written in until it is whole, its name "
                          "followed by \"%1\", would have a name of %2 bytes, more than the %3 a folder name can "
                          "have.\nPlease choose a shorter name.")
        .arg(suffix)
        .arg(bytes)
        .arg(NameMaxBytes);
}

bool isNameTaken(const QString &path)
{
    const QFileInfo there(path);
    // exists() follows links, so it reports false for a link whose target is gone; isSymLink still
    // counts that link.
    return there.exists() || there.isSymLink();
}

NewFolder makeNewFolder(const QString &path)
{
    // mkdir alone decides: it makes nothing where anything is, a link to
    // nothing too, and says "exists" before any want of rights. A look
    // first would only leave the same race behind it.
    if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0)
        return NewFolder::Made;
    // For any error other than EEXIST, errno is left as mkdir set it, for the caller to read.
    return errno == EEXIST ? NewFolder::Taken : NewFolder::Failed;
}

} // namespace utils
