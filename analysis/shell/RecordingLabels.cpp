#include "analysis/shell/RecordingLabels.h"

#include <QDir>
#include <QFileInfo>

namespace pnq::labels {

QString device(const MfrHeader_t &header)
{
    return "Device: " + header.model;
}

QString frequency(const MfrHeader_t &header)
{
    // The shorter of plain and exponent notation, 6 significant digits.
    return "Sample rate: " + QString::number(header.samplingRateHz, 'g', 6) + " Hz";
}

QString date(const MfrHeader_t &header)
{
    return "Acquisition date: " + header.acquisitionTime;
}

QString projectName(const QString &headerPath)
{
    return QFileInfo(headerPath).dir().dirName();
}

} // namespace pnq::labels
