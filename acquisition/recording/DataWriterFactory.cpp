/*
 * Builds the recording writer for a save-dialog file type and gathers what an ABF file needs to
 * know about scale. create() wraps the CSV, ABF or binary writer so that it reads its channel
 * counts from the configuration, and only the ABF branch calls abfScale() first.
 */
#include "acquisition/recording/DataWriterFactory.h"

#include "acquisition/recording/DeviceDataWriter.h"
#include "common/writers/BinaryDataWriter.h"
#include "common/writers/CsvDataWriter.h"

DataWriter *DataWriterFactory::create(int fileType, Config *config, double samplingRate, QVector<bool> switchedOff)
{
    if (fileType == Csv)
        return new DeviceDataWriter<CsvDataWriter>(config, samplingRate, std::move(switchedOff));
    if (fileType == Abf)
        return new DeviceDataWriter<AbfDataWriter>(config, samplingRate, std::move(switchedOff), abfScale(config));
    return new DeviceDataWriter<BinaryDataWriter>(config, samplingRate, std::move(switchedOff));
}

AbfScale_t DataWriterFactory::abfScale(const Config *config)
{
    AbfScale_t scale;
    // With no configuration the scale stays default-constructed.
    if (!config)
        return scale;
    const CurrentRange_t range = config->getRange();
    scale.rangeMax = range.max;
    scale.rangeUnit = range.unit;
    scale.channelBytes = config->getActiveProtocol().channelBytes;
    // The voltage codes come from protocol 0, even though the value width comes from the active
    // protocol.
    const ProtocolRecord &first = config->protocols[0];
    scale.vcLowest = first.vcLow;
    scale.vcHighest = first.vcHigh;
    scale.vcMvPerCode = first.vcScale;
    return scale;
}
