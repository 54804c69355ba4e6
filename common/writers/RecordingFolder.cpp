#include "common/writers/RecordingFolder.h"

#include "common/writers/LabBookFormat.h"

namespace utils {

QString sessionLabBookPath(const QString &home, const QDateTime &when)
{
    return home + "/TWK/Labbook/labs_" + when.toString("dd-MM-yyyy_hh-mm-ss") + ".txt";
}

QString recordingLabBookPath(const QString &folder, const QString &name)
{
    const int dot = name.lastIndexOf('.');
    return folder + (dot < 0 ? name : name.left(dot)) + LabBookFormat::FileSuffix;
}

} // namespace utils
