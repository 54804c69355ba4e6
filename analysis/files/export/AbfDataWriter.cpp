#include "analysis/files/export/AbfDataWriter.h"

#include <cmath>

namespace pnq {

AbfDataWriter::AbfDataWriter(const MfrHeader_t &header)
    : HeaderDataWriter<::AbfDataWriter>(header, scaleOf(header), creator()), range(float(header.range))
{
}

AbfDataWriter::~AbfDataWriter()
{
    stop();
    waitForWorker();
}

AbfScale_t AbfDataWriter::scaleOf(const MfrHeader_t &header)
{
    AbfScale_t scale;
    scale.rangeMax = float(header.range);
    scale.rangeUnit = header.rangeUnit;
    scale.channelBytes = 2;
    // Codes from -32768 to 32768 at 0.1 mV: 3276.8 mV either way.
    scale.vcLowest = -VoltageCodes;
    scale.vcHighest = VoltageCodes;
    scale.vcMvPerCode = VoltageMvPerCount;
    return scale;
}

AbfCreator_t AbfDataWriter::creator()
{
    return AbfCreator_t{QStringLiteral("PNQ"), QStringLiteral("1.4.6")};
}

bool AbfDataWriter::startSaving(QString header, QVector<QString> infos, QString labBookPath, bool timeColumn)
{
    if (!(std::isfinite(range) && range > 0))
        return false;
    // No time column in ABF files.
    Q_UNUSED(timeColumn)
    return HeaderDataWriter<::AbfDataWriter>::startSaving(std::move(header), std::move(infos), std::move(labBookPath),
                                                          false);
}

} // namespace pnq
